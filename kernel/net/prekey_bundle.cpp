/*
 * Derives the key pairs of a prekey from its seed and carries the public half between the own
 * record, the signed JSON and the decoded form a sender encrypts to. Signing and checking both
 * build their message with prekeyBundleSignedBytes, so a signature verifies only while both sides
 * share that one layout. Checking goes from cheap to costly: shape, expiry, account and hex first,
 * then the curve conversion and the signature. The last two are skipped when the shared store of
 * verified bundles already holds the same bytes with the same signature; expiry is tested on every
 * call, outside that store.
 */
#include "kernel/net/prekey_bundle.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/verified_bundles.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// The first 26 bytes of every signed message. They tie a signature to this use, and changing one
// character makes bundles signed before fail their check.
constexpr const char* kSignedLabel = "NODRA-SESSION-V2-PREKEY-V1";

// Most significant byte first: 258 becomes six zero bytes, then 01 and 02. The signed times depend
// on this order.
void putU64(Bytes& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A missing key and a value of another type both give nullopt, so a damaged record is refused
// without an exception.
std::optional<std::string> stringField(const Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// In place: a bundle's text fields are 3.6 KB that need no copy to be decoded.
const std::string* textAt(const Value& v, const char* key) {
  // The pointer leads into `v` itself and is good only while that value lives unchanged.
  auto it = v.find(key);
  return it == v.end() || !it->is_string() ? nullptr : &it->get_ref<const std::string&>();
}

}  // namespace

// The size is tested first because SHAKE256 takes any length and would quietly turn a wrong seed
// into working but different keys. The ML-KEM public key stays empty here; prekeyKeysFromSeed
// fills it in.
PrekeyKeys prekeyOpeningKeysFromSeed(const SecretBytes& seed) {
  if (seed.size() != kXwingSeedSize) throw FrameError(texts::kBadXwingSeed);
  SecretBytes expanded(96);
  primitives::shake256(seed.data(), seed.size(), expanded.data(), expanded.size());
  PrekeyKeys keys;
  // Bytes 0 to 63 go to ML-KEM and 64 to 95 to X25519. Moving this split would give other keys for
  // seeds already stored.
  keys.mlkemSeed = SecretBytes(expanded.data(), 64);
  keys.x25519Secret = SecretBytes(expanded.data() + 64, 32);
  crypto_scalarmult_base(keys.x25519Public.data(), keys.x25519Secret.data());
  return keys;
}

PrekeyKeys prekeyKeysFromSeed(const SecretBytes& seed) {
  PrekeyKeys keys = prekeyOpeningKeysFromSeed(seed);
  // The primitive writes through a bare pointer, so the buffer must have its full size beforehand.
  keys.mlkemPublic.resize(primitives::kMlKem768PublicKeySize);
  primitives::mlkem768PublicKeyFromSeed(keys.mlkemSeed.data(), keys.mlkemPublic.data());
  return keys;
}

Value OwnPrekey::toJson() const {
  return Value{{"keyId", keyId},
               {"xwingSeedHex", xwingSeedHex},
               {"x25519PublicKeyHex", x25519PublicKeyHex},
               {"mlkemPublicKeyHex", mlkemPublicKeyHex},
               {"createdAt", createdAt},
               {"rotateAfter", rotateAfter},
               {"expiresAt", expiresAt}};
}

// All or nothing: one missing or mistyped field refuses the whole record. The key ID and the seed
// must also be hex of the right length, while the two public keys are only required to be text
// here; signPrekeyBundle decodes them and throws when they are damaged.
std::optional<OwnPrekey> OwnPrekey::fromJson(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  OwnPrekey k;
  auto id = stringField(v, "keyId");
  auto seed = stringField(v, "xwingSeedHex");
  auto x = stringField(v, "x25519PublicKeyHex");
  auto m = stringField(v, "mlkemPublicKeyHex");
  auto created = wholeField(v, "createdAt");
  auto rotate = wholeField(v, "rotateAfter");
  auto expires = wholeField(v, "expiresAt");
  if (!id || !seed || !x || !m || !created || !rotate || !expires) return std::nullopt;
  if (!fromHex(*id, kKeyIdSize) || !fromHex(*seed, kXwingSeedSize)) return std::nullopt;
  k.keyId = asciiLower(*id);
  k.xwingSeedHex = *seed;
  k.x25519PublicKeyHex = *x;
  k.mlkemPublicKeyHex = *m;
  k.createdAt = *created;
  k.rotateAfter = *rotate;
  k.expiresAt = *expires;
  return k;
}

// Fields follow each other without separators or lengths, so order and widths are part of the
// format. With a 66-character account ID the message is 26 + 66 + 32 + 8 + 32 + 1184 + 8 + 8 =
// 1364 bytes. The account ID is signed as text, so it must be in lower case already.
Bytes prekeyBundleSignedBytes(const std::string& accountIdLower, const uint8_t ed25519[32], const uint8_t keyId[8],
                              const uint8_t x25519[32], const Bytes& mlkemPublic, int64_t createdAt,
                              int64_t expiresAt) {
  const std::string label = kSignedLabel;
  Bytes out;
  out.reserve(label.size() + accountIdLower.size() + 32 + kKeyIdSize + 32 + mlkemPublic.size() + 8 + 8);
  out.insert(out.end(), label.begin(), label.end());
  out.insert(out.end(), accountIdLower.begin(), accountIdLower.end());
  out.insert(out.end(), ed25519, ed25519 + 32);
  out.insert(out.end(), keyId, keyId + kKeyIdSize);
  out.insert(out.end(), x25519, x25519 + 32);
  out.insert(out.end(), mlkemPublic.begin(), mlkemPublic.end());
  putU64(out, static_cast<uint64_t>(createdAt));
  putU64(out, static_cast<uint64_t>(expiresAt));
  return out;
}

// Everything is decoded before signing, so a damaged record throws instead of yielding a
// signature. Keys are signed as raw bytes, which makes the case of their hex irrelevant to the
// signature.
Value signPrekeyBundle(const OwnPrekey& key, const AccountIdentity& owner) {
  const auto keyId = fromHex(key.keyId, kKeyIdSize);
  const auto x = fromHex(key.x25519PublicKeyHex, 32);
  const auto m = fromHex(key.mlkemPublicKeyHex, primitives::kMlKem768PublicKeySize);
  if (!keyId || !x || !m) throw FrameError("The own prekey record is damaged.");
  const std::string account = asciiLower(owner.id);
  const Bytes signedBytes = prekeyBundleSignedBytes(account, owner.ed25519PublicKey.data(), keyId->data(), x->data(),
                                                    *m, key.createdAt, key.expiresAt);
  uint8_t signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, signedBytes.data(), signedBytes.size(), owner.ed25519PrivateKey.data());
  return Value{{"v", 2},
               {"accountId", account},
               {"ed25519PublicKeyHex", toHex(owner.ed25519PublicKey.data(), 32)},
               {"keyId", asciiLower(key.keyId)},
               {"x25519PublicKeyHex", asciiLower(key.x25519PublicKeyHex)},
               {"mlkemPublicKeyHex", asciiLower(key.mlkemPublicKeyHex)},
               {"createdAt", key.createdAt},
               {"expiresAt", key.expiresAt},
               {"signatureHex", toHex(signature, sizeof signature)}};
}

std::string prekeyBundleText(const Value& bundle) {
  nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
  // An ordered_json keeps keys as they were inserted, so this list is the order of the output. A
  // value that is not an object gives "{}".
  for (const char* key : {"v", "accountId", "ed25519PublicKeyHex", "keyId", "x25519PublicKeyHex", "mlkemPublicKeyHex",
                          "createdAt", "expiresAt", "signatureHex"}) {
    if (bundle.is_object() && bundle.contains(key)) ordered[key] = bundle[key];
  }
  return ordered.dump();
}

std::optional<CheckedPrekeyBundle> readPrekeyBundle(const Value& bundle,
                                                    const std::optional<std::string>& expectedAccount, int64_t now) {
  if (!bundle.is_object()) return std::nullopt;
  const auto version = bundle.find("v");
  // Numbers compare by value, so 2.0 passes as 2, but the text "2" does not.
  if (version == bundle.end() || !version->is_number() || *version != 2) return std::nullopt;
  const std::string* account = textAt(bundle, "accountId");
  const std::string* ed = textAt(bundle, "ed25519PublicKeyHex");
  const std::string* keyIdHex = textAt(bundle, "keyId");
  const std::string* x = textAt(bundle, "x25519PublicKeyHex");
  const std::string* m = textAt(bundle, "mlkemPublicKeyHex");
  const std::string* sig = textAt(bundle, "signatureHex");
  const auto created = wholeField(bundle, "createdAt");
  const auto expires = wholeField(bundle, "expiresAt");
  if (!account || !ed || !keyIdHex || !x || !m || !sig || !created || !expires) return std::nullopt;
  // A bundle whose expiry equals `now` already counts as expired.
  if (*expires <= now) return std::nullopt;
  CheckedPrekeyBundle out;
  out.accountIdLower = asciiLower(*account);
  if (expectedAccount && asciiLower(*expectedAccount) != out.accountIdLower) return std::nullopt;
  const auto edBytes = fromHex(*ed, 32);
  const auto keyId = fromHex(*keyIdHex, kKeyIdSize);
  const auto xBytes = fromHex(*x, 32);
  auto mBytes = fromHex(*m, primitives::kMlKem768PublicKeySize);
  const auto sigBytes = fromHex(*sig, crypto_sign_BYTES);
  if (!edBytes || !keyId || !xBytes || !mBytes || !sigBytes) return std::nullopt;
  const Bytes signedBytes = prekeyBundleSignedBytes(out.accountIdLower, edBytes->data(), keyId->data(), xBytes->data(),
                                                    *mBytes, *created, *expires);
  // The signed bytes hold the account ID and the Ed25519 key, so remembering them with the
  // signature remembers the whole of what the conversion and the verification decided.
  VerifiedBundles& verified = verifiedBundles();
  if (!verified.holds(signedBytes, sigBytes->data())) {
    uint8_t converted[32];
    if (crypto_sign_ed25519_pk_to_curve25519(converted, edBytes->data()) != 0) return std::nullopt;
    // Binds the signing key to the account: an account ID is "05" and the X25519 form of its
    // Ed25519 key. Without this a bundle could name one account and carry a valid signature by
    // another's key.
    if ("05" + toHex(converted, sizeof converted) != out.accountIdLower) return std::nullopt;
    if (crypto_sign_verify_detached(sigBytes->data(), signedBytes.data(), signedBytes.size(), edBytes->data()) != 0)
      return std::nullopt;
    // Reached only after both checks passed, so a refused bundle is never remembered.
    verified.remember(signedBytes, sigBytes->data());
  }
  std::copy(keyId->begin(), keyId->end(), out.keyId.begin());
  std::copy(xBytes->begin(), xBytes->end(), out.x25519Public.begin());
  // The signed bytes hold their own copy, so the 1184 bytes can be moved out instead of copied.
  out.mlkemPublic = std::move(*mBytes);
  return out;
}

bool checkPrekeyBundle(const Value& bundle, const std::optional<std::string>& expectedAccount, int64_t now) {
  return readPrekeyBundle(bundle, expectedAccount, now).has_value();
}

}  // namespace kx
