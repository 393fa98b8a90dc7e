/*
 * Derives the symbols from a hash over both public keys and caches them per pair.
 * ContactSymbolCache::lookup never computes within the call: it queues the work on the event loop,
 * answers nothing, and calls `ready_` once the result can be looked up.
 */
#include "kernel/contacts/contact_symbols.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "kernel/kernel_error.h"
#include "kernel/net/base64.h"
#include "kernel/text/ascii.h"

namespace kx {

Value ContactSymbols::toJson() const {
  return Value{{"symbols", Value::array({symbols[0], symbols[1], symbols[2], symbols[3]})}, {"digit", digit}};
}

ContactSymbols contactSymbols(const Bytes& ownKey, const Bytes& peerKey) {
  if (ownKey.size() != 32 || peerKey.size() != 32) throw KernelError(texts::kSymbolKeySize);
  if (ownKey == peerKey) throw KernelError(texts::kSymbolKeysEqual);
  // The keys are hashed in byte order, not as own and peer, so both sides get the same symbols.
  const bool ownFirst = std::lexicographical_compare(ownKey.begin(), ownKey.end(), peerKey.begin(), peerKey.end());
  const Bytes& smaller = ownFirst ? ownKey : peerKey;
  const Bytes& larger = ownFirst ? peerKey : ownKey;
  const std::string label = "kestrix-contact-v1";
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const uint8_t*>(label.data()), label.size());
  const uint8_t zero = 0;
  crypto_hash_sha256_update(&state, &zero, 1);
  crypto_hash_sha256_update(&state, smaller.data(), smaller.size());
  crypto_hash_sha256_update(&state, larger.data(), larger.size());
  uint8_t hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, hash);
  ContactSymbols out;
  std::copy(hash, hash + 4, out.symbols.begin());
  // The remainder gives 0 to 9; a byte of 255 gives 5.
  out.digit = static_cast<uint8_t>(hash[4] % 10);
  return out;
}

std::optional<ContactSymbols> ContactSymbolCache::lookup(const std::string& ownKeyHex, const std::string& peerKeyHex) {
  const std::string own = asciiLower(ownKeyHex);
  const std::string peer = asciiLower(peerKeyHex);
  const std::string key = own + ":" + peer;
  auto found = entries_.find(key);
  // May be empty for a pair that failed, which the caller cannot tell from one still being worked
  // on.
  if (found != entries_.end()) return found->second;
  // Already queued, so repeated lookups before the loop runs add no second job.
  if (pending_.count(key)) return std::nullopt;
  pending_[key] = true;
  std::weak_ptr<bool> alive = alive_;
  loop_.post([this, alive, key, own, peer] {
    // Must come before any use of a member, since the cache may be gone by now.
    if (alive.expired()) return;
    std::optional<ContactSymbols> result;
    try {
      const auto a = fromHex(own, 32);
      const auto b = fromHex(peer, 32);
      if (a && b) result = contactSymbols(*a, *b);
    } catch (const KernelError&) {
      result.reset();  // remembered as absent, so a bad pair is not computed again and again
    }
    pending_.erase(key);
    // A full cache is emptied whole; pairs still in use are computed again when next asked for.
    if (entries_.size() >= kCapacity) entries_.clear();
    entries_[key] = result;
    // Runs last, so a lookup made from the callback finds the new entry.
    if (ready_) ready_();
  });
  return std::nullopt;
}

}  // namespace kx
