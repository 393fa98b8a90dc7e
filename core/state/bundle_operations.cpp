// The prekey bundle operations: the own bundle from the state, a fresh unrelated one for
// diagnostics, the check of a bundle's prekey signatures, and a bundle with one-time keys taken
// from a pool post.

#include <sodium.h>

#include "core/pq/xeddsa.h"
#include "core/state/operation_args.h"
#include "core/state/operation_families.h"
#include "core/state/prekey_bundle_record.h"
#include "core/state/prekey_lifecycle.h"
#include "core/state/state_operations.h"

namespace kx::corestate {

namespace {

using Args = std::vector<core::CoreValue>;
using core::Bytes;

// Largest value a uint32_t holds; prekey ids are read against this bound before being narrowed to
// 32 bits.
constexpr uint64_t kMaxBundlePrekeyId = 0xFFFFFFFF;

// Does not assign oneTime: freshBundle adds one afterwards, while probe_state_bundle serializes
// the result as it stands.
PrekeyBundleRecord bundleOf(const CoreState& state) {
  const PrekeyStore& p = state.prekeys();
  PrekeyBundleRecord b;
  b.leading = p.registrationId;
  b.identityKey = state.identityKey();
  b.signedPrekeyId = p.signedPrekey.id;
  // The X25519 key goes through typedPublicKey() while the Kyber key is copied as stored;
  // verifyBundle expects a leading type byte on both.
  b.signedPrekeyPublic = p.signedPrekey.typedPublicKey();
  b.signedPrekeySignature.assign(p.signedPrekey.signature.begin(), p.signedPrekey.signature.end());
  b.kyberPrekeyId = p.kyberPrekey.id;
  b.kyberPrekeyPublic = p.kyberPrekey.publicKey;
  b.kyberPrekeySignature.assign(p.kyberPrekey.signature.begin(), p.kyberPrekey.signature.end());
  return b;
}

// XEdDSA under a 33-byte identity key (0x05 ‖ X25519).
bool signedByIdentity(const Bytes& identityKey, const Bytes& message, const Bytes& signature) {
  // The size tests must stay ahead of the index and the verifier call, because xeddsaVerify takes
  // bare pointers to the key and signature and cannot check their lengths. The + 1 skips the type
  // byte, leaving the 32-byte u coordinate.
  return identityKey.size() == kIdentityKeySize && identityKey[0] == kX25519KeyType &&
         signature.size() == kPrekeySignatureSize &&
         pq::xeddsaVerify(identityKey.data() + 1, message.data(), message.size(), signature.data());
}

// Arguments in order: identity key, signed prekey, its signature, Kyber prekey, its signature.
bool verifyBundle(const Args& args) {
  // Once all five are known to be present and to hold bytes, the std::get calls below cannot
  // throw.
  for (size_t i = 0; i < 5; ++i)
    if (i >= args.size() || !std::holds_alternative<Bytes>(args[i])) return false;
  const Bytes& identity = std::get<Bytes>(args[0]);
  const Bytes& signedPublic = std::get<Bytes>(args[1]);
  const Bytes& kyberPublic = std::get<Bytes>(args[3]);
  if (signedPublic.size() != kTypedKeySize || signedPublic[0] != kX25519KeyType ||
      kyberPublic.size() != kTypedKyberKeySize || kyberPublic[0] != kKyberKeyType)
    return false;
  // The signed message is the whole typed key, type byte included, so stripping that byte before
  // this call would make good signatures fail.
  return signedByIdentity(identity, signedPublic, std::get<Bytes>(args[2])) &&
         signedByIdentity(identity, kyberPublic, std::get<Bytes>(args[4]));
}

// Read-only handle over one generated bundle, offering its fields one by one and the serialized
// record as a whole; an unknown getter name throws.
class ProbeBundle final : public core::Handle {
 public:
  ProbeBundle(PrekeyBundleRecord bundle, Bytes record) : bundle_(std::move(bundle)), record_(std::move(record)) {}
  core::CoreValue get(const std::string& getter) const override {
    if (getter == "identity_key") return bundle_.identityKey;
    // Dereferenced without a test, so whoever constructs a ProbeBundle must set oneTime first, as
    // freshBundle does.
    if (getter == "pre_key_public") return bundle_.oneTime->publicKey;
    if (getter == "signed_pre_key_public") return bundle_.signedPrekeyPublic;
    if (getter == "signed_pre_key_signature") return bundle_.signedPrekeySignature;
    if (getter == "kyber_pre_key_public") return bundle_.kyberPrekeyPublic;
    if (getter == "kyber_pre_key_signature") return bundle_.kyberPrekeySignature;
    if (getter == "bundle") return record_;  // the kind-4 record itself
    throw core::CoreError(kBundleFailed);
  }

 private:
  PrekeyBundleRecord bundle_;  // always with a one-time prekey
  Bytes record_;
};

// Builds a throwaway device state and drops it on return; the handle keeps only what bundleOf
// copied plus the one-time prekey's id and public key.
core::CoreValue freshBundle(const core::RandomFill& random) {
  return guarded(kBundleFailed, [&]() -> core::CoreValue {
    const CoreState device = newCoreState("probe", 0, random);
    PrekeyBundleRecord b = bundleOf(device);
    const OneTimePrekey oneTime = makeOneTimePrekey(1, 0, random);
    b.oneTime = BundleOneTimePrekey{oneTime.id, oneTime.typedPublicKey()};
    // Must be serialized before b is moved into the handle on the next line.
    Bytes record = writePrekeyBundle(b);
    return std::shared_ptr<const core::Handle>(std::make_shared<ProbeBundle>(std::move(b), std::move(record)));
  });
}

// Arguments in order: bundle record, one-time id and key, then Kyber id, key and signature. Empty
// key bytes mean "keep what the record has", so the result may carry either replacement, both or
// neither.
core::CoreValue bundleWithOneTimeKeys(const Args& args) {
  return guarded(kBundleFailed, [&]() -> core::CoreValue {
    const Bytes& record = args::sized(args, 0, 1, kMaxPrekeyBundleSize, kBundleFailed);
    auto bundle = parsePrekeyBundle(record.data(), record.size());
    if (!bundle) throw core::CoreError(kBundleFailed);

    // Both ids are read before the keys are looked at; an id whose key turns out empty is simply
    // not used.
    const auto oneTimeId = static_cast<uint32_t>(args::integer(args, 1, kMaxBundlePrekeyId, kBundleFailed));
    const Bytes& oneTimePublic = args::bytes(args, 2, kBundleFailed);
    const auto kyberId = static_cast<uint32_t>(args::integer(args, 3, kMaxBundlePrekeyId, kBundleFailed));
    const Bytes& kyberPublic = args::bytes(args, 4, kBundleFailed);
    const Bytes& kyberSignature = args::bytes(args, 5, kBundleFailed);

    // A one-time key comes without a signature, so only its length and type byte are checked here.
    if (!oneTimePublic.empty()) {
      if (oneTimePublic.size() != kTypedKeySize || oneTimePublic[0] != kX25519KeyType)
        throw core::CoreError(kBundleFailed);
      bundle->oneTime = BundleOneTimePrekey{oneTimeId, oneTimePublic};
    }
    // Either part being non-empty demands both: a signature with an empty key fails the size test,
    // and a key with an empty signature fails in signedByIdentity.
    if (!kyberPublic.empty() || !kyberSignature.empty()) {
      // A Kyber key from a pool post is trusted only as far as the bundle's identity key vouches.
      if (kyberPublic.size() != kTypedKyberKeySize || kyberPublic[0] != kKyberKeyType ||
          !signedByIdentity(bundle->identityKey, kyberPublic, kyberSignature))
        throw core::CoreError(kBundleFailed);
      // Id, key and signature are replaced together, so the signature stays paired with the key it
      // was just checked against.
      bundle->kyberPrekeyId = kyberId;
      bundle->kyberPrekeyPublic = kyberPublic;
      bundle->kyberPrekeySignature = kyberSignature;
    }
    // Adding a one-time key to a record that had none makes it longer, so the limit applied to the
    // input is checked again on the output.
    Bytes out = writePrekeyBundle(*bundle);
    if (out.size() > kMaxPrekeyBundleSize) throw core::CoreError(kBundleFailed);
    return out;
  });
}

}  // namespace

void addBundleOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  ops["probe_state_bundle"] = [](const Args& args) -> core::CoreValue {
    return guarded(kStateFailed, [&]() -> core::CoreValue {
      const CoreState state = CoreState::parse(args::bytes(args, 0, kStateFailed));
      return writePrekeyBundle(bundleOf(state));
    });
  };
  // Captures random by value, since the stored operation runs after this function has returned.
  ops["probe_bundle"] = [random](const Args&) { return freshBundle(random); };
  ops["probe_verify_bundle"] = [](const Args& args) -> core::CoreValue {
    // Any exception becomes the same false as a bad signature, so callers get a yes or no and need
    // no error handling.
    try {
      return verifyBundle(args);
    } catch (...) {
      return false;
    }
  };
  ops["probe_bundle_with_otk"] = [](const Args& args) { return bundleWithOneTimeKeys(args); };
}

}  // namespace kx::corestate
