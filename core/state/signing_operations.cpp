// The device's signatures over what it publishes: its part of a directory entry (Ed25519), its
// bundle set and its one-time-key pool posts (hybrid Ed25519 + ML-DSA-65). The seeds come out of
// the state for one signature and are wiped with it.

#include <sodium.h>

#include "core/identity/signed_messages.h"
#include "core/pq/hybrid_signature.h"
#include "core/state/operation_args.h"
#include "core/state/operation_families.h"
#include "core/state/otk_pool_post.h"
#include "core/state/prekey_bundle_record.h"

namespace kx::corestate {

namespace {

using Args = std::vector<core::CoreValue>;
using core::Bytes;

// An X-Wing public key is an ML-KEM-768 key (1184 bytes) followed by an X25519 key (32).
constexpr size_t kXwingKeySize = 1216;
constexpr size_t kMaxListSize = 65536;
constexpr size_t kEd25519SignatureSize = 64;
constexpr size_t kMlDsaRandomSize = 32;
// The highest part number, 1 with two parts; it follows kPoolParts if the split changes.
constexpr uint64_t kMaxPart = kPoolParts - 1;

// Signs with both of the device's signing seeds and returns one buffer, the Ed25519 signature
// first and the ML-DSA-65 signature after it. The domain string differs between bundle sets and
// pool posts, which keeps a signature for one from serving as the other.
Bytes hybridSignature(const CoreState& state, const char* domain, const Bytes& message,
                      const core::RandomFill& random) {
  SecretArray<kSeedSize> ed25519;
  SecretArray<kSeedSize> mldsa;
  SecretArray<kMlDsaRandomSize> rnd;
  state.ed25519Seed(ed25519.data());
  state.mldsaSeed(mldsa.data());
  // Fresh randomness for the ML-DSA half, drawn anew for each signature.
  random(rnd.data(), rnd.size());
  Bytes signature(pq::kHybridSignatureSize);
  pq::hybridSign(ed25519.data(), mldsa.data(), domain, message.data(), message.size(), rnd.data(), signature.data());
  return signature;
}

// Plain Ed25519 is deterministic, so this takes no random source: the same state and message give
// the same signature.
Bytes ed25519Signature(const CoreState& state, const Bytes& message) {
  SecretArray<kSeedSize> seed;
  SecretArray<crypto_sign_SECRETKEYBYTES> secret;
  uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
  state.ed25519Seed(seed.data());
  // libsodium signs with a 64-byte secret key, not the 32-byte seed, so the pair is expanded from
  // the seed each time. The public key is a by-product that is not used further.
  if (crypto_sign_seed_keypair(publicKey, secret.data(), seed.data()) != 0) throw core::CoreError(kStateFailed);
  Bytes signature(crypto_sign_BYTES);
  if (crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data()) != 0)
    throw core::CoreError(kStateFailed);
  return signature;
}

// Part 0 carries the first kOneTimePerPart X25519 and kOneTimeKyberPerPart Kyber keys in pool
// order, part 1 the next ones (see prekeys.h).
OtkPoolPost poolPart(const PrekeyStore& p, size_t part) {
  // The two pools are cut independently and a short pool just ends early. With 60 X25519 and 10
  // Kyber keys, part 0 gets 50 and 10, while part 1 gets the last 10 X25519 keys and no Kyber key.
  OtkPoolPost post;
  for (size_t i = part * kOneTimePerPart; i < p.oneTime.size() && i < (part + 1) * kOneTimePerPart; ++i)
    post.x25519.push_back({p.oneTime[i].id, p.oneTime[i].typedPublicKey()});
  for (size_t i = part * kOneTimeKyberPerPart; i < p.oneTimeKyber.size() && i < (part + 1) * kOneTimeKyberPerPart;
       ++i) {
    const KyberPrekey& k = p.oneTimeKyber[i];
    // A Kyber entry brings its own identity-key signature, made when the key was; its public key
    // is stored with the type byte already in front. X25519 entries have no signature of their own
    // and get the type byte on the way out.
    post.kyber.push_back({k.id, k.publicKey, Bytes(k.signature.begin(), k.signature.end())});
  }
  return post;
}

}  // namespace

void addStateSigningOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  // The random source is captured by value because the operation is called after this function has
  // returned.
  ops["probe_state_bundle_set_device_sign"] = [random](const Args& args) -> core::CoreValue {
    return guarded(kStateFailed, [&]() -> core::CoreValue {
      const Bytes& account = args::account(args, 1, kStateFailed);
      const uint8_t device = args::device(args, 2, kStateFailed);
      const Bytes& mailbox = args::mailbox(args, 3, kStateFailed);
      const Bytes& bundle = args::sized(args, 4, 1, kMaxPrekeyBundleSize, kStateFailed);
      const uint64_t expires = args::safeInteger(args, 5, kStateFailed);
      // The state is parsed last, so an argument that is refused ends the call before any secret
      // is unpacked.
      const CoreState state = CoreState::parse(args::bytes(args, 0, kStateFailed));
      return hybridSignature(state, coreid::kBundleSetDomain,
                             coreid::bundleSetMessage(account, device, mailbox, bundle, expires), random);
    });
  };

  ops["probe_state_dir_v3_device_sign"] = [](const Args& args) -> core::CoreValue {
    return guarded(kStateFailed, [&]() -> core::CoreValue {
      const Bytes& account = args::account(args, 1, kStateFailed);
      const uint8_t device = args::device(args, 2, kStateFailed);
      const Bytes& publicKey = args::exact(args, 3, kXwingKeySize, kStateFailed);
      const Bytes& mailbox = args::mailbox(args, 4, kStateFailed);
      const Bytes& list = args::sized(args, 5, 1, kMaxListSize, kStateFailed);
      // The account's signature is part of what the device signs, so the account has to sign its
      // side of the entry first.
      const Bytes& accountSig = args::exact(args, 6, kEd25519SignatureSize, kStateFailed);
      const CoreState state = CoreState::parse(args::bytes(args, 0, kStateFailed));
      return ed25519Signature(state,
                              coreid::directoryDeviceMessage(account, device, publicKey, mailbox, list, accountSig));
    });
  };

  ops["probe_state_otk_post"] = [random](const Args& args) -> core::CoreValue {
    return guarded(kStateFailed, [&]() -> core::CoreValue {
      const Bytes& account = args::account(args, 1, kStateFailed);
      const uint8_t device = args::device(args, 2, kStateFailed);
      const Bytes& mailbox = args::mailbox(args, 3, kStateFailed);
      // The value is at most kMaxPart, so narrowing it to one byte loses nothing.
      const auto part = static_cast<uint8_t>(args::integer(args, 4, kMaxPart, kStateFailed));
      const uint64_t expires = args::safeInteger(args, 5, kStateFailed);
      const CoreState state = CoreState::parse(args::bytes(args, 0, kStateFailed));

      // Posting only reads the pools: the keys stay in the state, and asking for the same part
      // again selects the same keys until the pools change.
      OtkPoolPost post = poolPart(state.prekeys(), part);
      // Throws for a part without any key: an empty post is invalid to every reader.
      const Bytes body = writeOtkPoolPostUnsigned(post);
      const Bytes message = coreid::otkPoolMessage(account, device, mailbox, state.identityKey(), part, expires,
                                                   body.data(), body.size());
      // The signature covers the body written without signatures, so the entries must not change
      // after that point. The two signature fields are filled in afterwards and the post is then
      // written a second time in full.
      const Bytes signature = hybridSignature(state, coreid::kOtkPoolDomain, message, random);
      // Splits the joined signature where the Ed25519 half ends: the first 64 bytes go to one
      // field and the remaining 3309 to the other.
      post.ed25519Signature.assign(signature.begin(), signature.begin() + kPoolEd25519SignatureSize);
      post.mldsaSignature.assign(signature.begin() + kPoolEd25519SignatureSize, signature.end());
      return writeOtkPoolPost(post);
    });
  };
}

}  // namespace kx::corestate
