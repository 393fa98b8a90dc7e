#pragma once
// The keys that open frames sent to one own prekey, derived from its X-Wing seed, kept for the
// few prekeys used last. A poll brings many frames to the same current prekey, and deriving these
// keys for each (SHAKE256, an X25519 base multiplication, and the ML-KEM-768 key generation that
// decapsulating from the seed form repeats) was a quarter to a third of what opening one cost.
//
// An entry answers only for its key id together with a digest of the exact seed it was derived
// from, compared in constant time: a record whose seed changed under the same key id is derived
// afresh. The cache never decides whether a prekey may still be used: the opener finds the
// record in the account's own keys first, so a pruned or forgotten prekey opens nothing even
// while its keys are still held here. Secrets are wiped when their entry falls out, and every
// entry goes when the signed-in account is closed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/crypto/mlkem768_key.h"
#include "kernel/crypto/secret_bytes.h"
#include "kernel/net/prekey_bundle.h"

namespace kx {

// The current prekey and the few before it whose frames may still be arriving.
inline constexpr size_t kRememberedOpeningKeys = 4;

struct PrekeyOpeningKeys {
  MlKem768DecapsulationKey mlkem;
  SecretBytes x25519Secret;  // 32
  std::array<uint8_t, 32> x25519Public{};
};

class OpeningKeyCache {
 public:
  explicit OpeningKeyCache(size_t capacity);

  // The opening keys of own prekey `keyId` with X-Wing seed `seed`: those remembered for this key
  // id with exactly this seed, otherwise newly derived and remembered (the least recently used
  // entry making room when full). Throws FrameError for a seed of another size.
  // Threads may share the cache; a holder keeps its keys usable even if they fall out meanwhile.
  [[nodiscard]] std::shared_ptr<const PrekeyOpeningKeys> keysFor(const uint8_t keyId[kKeyIdSize],
                                                                 const SecretBytes& seed);
  // Drops every entry; keys an open in progress still holds are wiped when it ends.
  void clear();
  [[nodiscard]] size_t size() const;

 private:
  struct Entry {
    SecretBytes tag;  // digest of the key id and the seed
    std::shared_ptr<const PrekeyOpeningKeys> keys;
  };

  // The entry named `tag`, made the most recently used; null when there is none. The caller holds
  // the lock.
  std::shared_ptr<const PrekeyOpeningKeys> rememberedLocked(const SecretBytes& tag);

  size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // most recently used first
};

// The one the kernel's frame opening shares.
OpeningKeyCache& openingKeyCache();
// Empties it, for when the signed-in account goes.
void forgetOpeningKeys();

}  // namespace kx
