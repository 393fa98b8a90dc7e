/*
 * Generates the device's key pairs and moves them through the slots of the PrekeyStore inside a
 * CoreState. Signed and Kyber prekeys are signed with the identity secret read from the state, so
 * the state must hold its identity before either is made. For that reason a new device gets its
 * state object first and its prekeys after. Filling and rotating draw IDs from the store's
 * counters through allocatePrekeyId, which advances the counter on each draw, and the key bytes
 * come from the caller's RandomFill.
 */
#include "core/state/prekey_lifecycle.h"

#include <sodium.h>

#include "core/pq/mlkem1024.h"
#include "core/pq/xeddsa.h"

namespace kx::corestate {

namespace {

// Signal's registration IDs are 14-bit and never 0.
constexpr uint32_t kMaxRegistrationId = 16380;
constexpr size_t kXeddsaRandomSize = 64;

// Gives 0 to bound - 1, so bound must not be 0. Callers add 1 to stay clear of ID 0: a bound of
// 16380 yields registration IDs 1 to 16380.
uint32_t randomBelow(uint32_t bound, const core::RandomFill& random) {
  uint32_t r = 0;
  random(reinterpret_cast<uint8_t*>(&r), sizeof r);
  // The bias of a plain modulo is below 2^-8 for these bounds and affects only which ID comes first.
  return r % bound;
}

void newX25519(SecretArray<kX25519KeySize>& secret, std::array<uint8_t, kX25519KeySize>& publicKey,
               const core::RandomFill& random) {
  random(secret.data(), kX25519KeySize);
  // X25519 clamping: the low three bits are cleared, bit 255 is cleared and bit 254 is set. A last
  // byte of 0x00 becomes 0x40 and 0xFF becomes 0x7F. The stored secret is thus already the scalar
  // that the multiplication uses.
  secret.bytes[0] &= 248;
  secret.bytes[31] &= 127;
  secret.bytes[31] |= 64;
  if (crypto_scalarmult_base(publicKey.data(), secret.data()) != 0) throw core::CoreError(kStateFailed);
}

// The identity key's XEdDSA signature over a typed public key.
void signWithIdentity(const CoreState& state, const uint8_t* message, size_t size, uint8_t signature[64],
                      const core::RandomFill& random) {
  SecretArray<kX25519KeySize> identity;
  state.identitySecret(identity.data());
  // XEdDSA mixes these random bytes into the signature, so each call draws its own.
  SecretArray<kXeddsaRandomSize> nonce;
  random(nonce.data(), nonce.size());
  pq::xeddsaSign(identity.data(), message, size, nonce.data(), signature);
}

SignedPrekey makeSignedPrekey(const CoreState& state, uint32_t id, uint64_t nowMs, const core::RandomFill& random) {
  SignedPrekey key;
  key.id = id;
  key.createdAtMs = nowMs;
  newX25519(key.secret, key.publicKey, random);
  const Bytes typed = key.typedPublicKey();
  signWithIdentity(state, typed.data(), typed.size(), key.signature.data(), random);
  return key;
}

KyberPrekey makeKyberPrekey(const CoreState& state, uint32_t id, uint64_t nowMs, const core::RandomFill& random) {
  KyberPrekey key;
  key.id = id;
  key.createdAtMs = nowMs;
  // Only the seed is stored as the secret; the public key is derived from it. The buffer is sized
  // first because the key is written in place behind the type byte.
  random(key.seed.data(), key.seed.size());
  key.publicKey.assign(kTypedKyberKeySize, 0);
  key.publicKey[0] = kKyberKeyType;
  pq::mlkem1024PublicKeyFromSeed(key.seed.data(), key.publicKey.data() + 1);
  signWithIdentity(state, key.publicKey.data(), key.publicKey.size(), key.signature.data(), random);
  return key;
}

bool signedIdInUse(const PrekeyStore& p, uint32_t id) {
  return p.signedPrekey.id == id || (p.previousSigned && p.previousSigned->id == id);
}

}  // namespace

CoreState newCoreState(const std::string& ownName, uint64_t nowMs, const core::RandomFill& random) {
  CoreState::IdentityKeyPair identity;
  newX25519(identity.secret, identity.publicKey, random);
  CoreState::SignerSeeds signer;
  random(signer.ed25519.data(), kSeedSize);
  random(signer.mldsa.data(), kSeedSize);
  SecretArray<kSeedSize> inbox;
  random(inbox.data(), kSeedSize);

  // Counters start at random IDs, so a reinstalled device does not reuse the IDs its peers may
  // still hold for its old keys.
  PrekeyStore prekeys;
  prekeys.registrationId = randomBelow(kMaxRegistrationId, random) + 1;
  prekeys.ownName = ownName;
  prekeys.nextSignedId = randomBelow(kMaxPrekeyId, random) + 1;
  prekeys.nextOneTimeId = randomBelow(kMaxPrekeyId, random) + 1;
  prekeys.nextKyberId = randomBelow(kMaxPrekeyId, random) + 1;

  // The parts are moved into the state here, so from now on the prekeys are reached through p and
  // not through the local store.
  CoreState state(std::move(identity), std::move(signer), std::move(inbox), std::move(prekeys));
  PrekeyStore& p = state.prekeys();
  // No ID is taken yet, so the first candidate is accepted. The call still matters because it
  // moves the counter on: a start of 0xFFFFFF is handed out and leaves the counter at 1.
  const uint32_t signedId = allocatePrekeyId(p.nextSignedId, [](uint32_t) { return false; });
  p.signedPrekey = makeSignedPrekey(state, signedId, nowMs, random);
  const uint32_t kyberId = allocatePrekeyId(p.nextKyberId, [](uint32_t) { return false; });
  p.kyberPrekey = makeKyberPrekey(state, kyberId, nowMs, random);
  return state;
}

OneTimePrekey makeOneTimePrekey(uint32_t id, uint64_t nowMs, const core::RandomFill& random) {
  OneTimePrekey key;
  key.id = id;
  key.createdAtMs = nowMs;
  newX25519(key.secret, key.publicKey, random);
  return key;
}

void fillOneTimePools(CoreState& state, uint64_t nowMs, const core::RandomFill& random) {
  PrekeyStore& p = state.prekeys();
  p.oneTime.reserve(kOneTimePoolSize);
  // Tops up only what is missing: 37 keys left means 63 new ones, and a full pool gets none.
  // Appending keeps the pool in oldest-first order.
  while (p.oneTime.size() < kOneTimePoolSize) {
    const uint32_t id = allocatePrekeyId(p.nextOneTimeId, [&p](uint32_t k) { return p.oneTimeIdInUse(k); });
    p.oneTime.push_back(makeOneTimePrekey(id, nowMs, random));
  }
  p.oneTimeKyber.reserve(kOneTimeKyberPoolSize);
  while (p.oneTimeKyber.size() < kOneTimeKyberPoolSize) {
    // The check also covers the current and previous Kyber prekeys, which draw from the same
    // counter.
    const uint32_t id = allocatePrekeyId(p.nextKyberId, [&p](uint32_t k) { return p.kyberIdInUse(k); });
    p.oneTimeKyber.push_back(makeKyberPrekey(state, id, nowMs, random));
  }
}

void rotateSignedPrekey(CoreState& state, uint64_t nowMs, const core::RandomFill& random) {
  PrekeyStore& p = state.prekeys();
  const uint32_t id = allocatePrekeyId(p.nextSignedId, [&p](uint32_t k) { return signedIdInUse(p, k); });
  // The new key is complete before either slot changes, so a throw while making it leaves both
  // prekeys in place, with only the counter advanced.
  SignedPrekey next = makeSignedPrekey(state, id, nowMs, random);
  p.previousSigned = p.signedPrekey;
  p.signedPrekey = next;
}

void rotateKyberPrekey(CoreState& state, uint64_t nowMs, const core::RandomFill& random) {
  PrekeyStore& p = state.prekeys();
  const uint32_t id = allocatePrekeyId(p.nextKyberId, [&p](uint32_t k) { return p.kyberIdInUse(k); });
  KyberPrekey next = makeKyberPrekey(state, id, nowMs, random);
  // The current key must be saved before it is overwritten. With current 8 and previous 7, a new
  // key 9 leaves current 9 and previous 8, and 7 is gone.
  p.previousKyber = p.kyberPrekey;
  p.kyberPrekey = next;
}

// Destroying the previous key wipes its secret and frees its ID for later allocation.
void retireSignedPrekey(CoreState& state) { state.prekeys().previousSigned.reset(); }
void retireKyberPrekey(CoreState& state) { state.prekeys().previousKyber.reset(); }

}  // namespace kx::corestate
