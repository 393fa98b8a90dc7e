#include "kernel/net/prekey_opening_keys.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "kernel/net/frame_error.h"

namespace kx {

namespace {

constexpr size_t kTagSize = crypto_generichash_BYTES;

// BLAKE2b of the key id and the seed: the entry's name, holding nothing of the seed a reader of
// the cache's memory could use.
SecretBytes tagOf(const uint8_t keyId[kKeyIdSize], const SecretBytes& seed) {
  SecretBytes tag(kTagSize);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kTagSize);
  crypto_generichash_update(&state, keyId, kKeyIdSize);
  crypto_generichash_update(&state, seed.data(), seed.size());
  crypto_generichash_final(&state, tag.data(), tag.size());
  sodium_memzero(&state, sizeof state);
  return tag;
}

PrekeyOpeningKeys deriveOpeningKeys(const SecretBytes& seed) {
  PrekeyKeys derived = prekeyOpeningKeysFromSeed(seed);
  return PrekeyOpeningKeys{MlKem768DecapsulationKey::fromSeed(derived.mlkemSeed.data()),
                           std::move(derived.x25519Secret), derived.x25519Public};
}

}  // namespace

OpeningKeyCache::OpeningKeyCache(size_t capacity) : capacity_(capacity) { entries_.reserve(capacity); }

std::shared_ptr<const PrekeyOpeningKeys> OpeningKeyCache::keysFor(const uint8_t keyId[kKeyIdSize],
                                                                  const SecretBytes& seed) {
  if (seed.size() != kXwingSeedSize) throw FrameError(texts::kBadXwingSeed);
  SecretBytes tag = tagOf(keyId, seed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto keys = rememberedLocked(tag)) return keys;
  }
  // Derived outside the lock: two threads meeting a new prekey at once both derive, which is
  // rare and harmless, and no thread waits behind a key generation for keys it already has.
  auto keys = std::make_shared<const PrekeyOpeningKeys>(deriveOpeningKeys(seed));
  if (capacity_ == 0) return keys;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto first = rememberedLocked(tag)) return first;
  if (entries_.size() == capacity_) entries_.pop_back();
  entries_.insert(entries_.begin(), Entry{std::move(tag), keys});
  return keys;
}

std::shared_ptr<const PrekeyOpeningKeys> OpeningKeyCache::rememberedLocked(const SecretBytes& tag) {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.tag.equals(tag); });
  if (found == entries_.end()) return nullptr;
  std::rotate(entries_.begin(), found, found + 1);
  return entries_.front().keys;
}

void OpeningKeyCache::clear() {
  std::vector<Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(entries_);
    entries_.reserve(capacity_);
  }
}

size_t OpeningKeyCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

OpeningKeyCache& openingKeyCache() {
  static OpeningKeyCache cache(kRememberedOpeningKeys);
  return cache;
}

void forgetOpeningKeys() { openingKeyCache().clear(); }

}  // namespace kx
