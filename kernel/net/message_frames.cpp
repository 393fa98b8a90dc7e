/*
 * Seals and opens the two message frames. In v2, a one-time exchange and a KEM against the
 * recipient's prekey give the key of a secretbox, and the sender's key, a MAC, an optional prekey
 * bundle and the plaintext travel inside that box. sealV2 and openV2 share combine, macKeyOf and
 * senderMac, so a change to the inputs or their order on one side breaks the other. v1 is a single
 * box between account keys, with the sender's key in the clear. Failures are thrown as FrameError.
 */
#include "kernel/net/message_frames.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/prekey_bundle.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

constexpr size_t kKemCiphertext = primitives::kMlKem768CiphertextSize;
// Offsets in a v2 frame, whose byte 0 is the version: key ID, ephemeral public key, KEM
// ciphertext, nonce and box, each starting where the one before ends. An empty box takes 16 bytes,
// which gives the minimum frame size of 1153 + 16 = 1169.
constexpr size_t kKeyIdAt = 1;
constexpr size_t kEphemeralAt = kKeyIdAt + kKeyIdSize;             // 9
constexpr size_t kKemAt = kEphemeralAt + 32;                       // 41
constexpr size_t kNonceAt = kKemAt + kKemCiphertext;               // 1129
constexpr size_t kBoxAt = kNonceAt + crypto_secretbox_NONCEBYTES;  // 1153
// The sender's public key, the MAC and the two-byte bundle length, 66 bytes in all.
constexpr size_t kInnerHeader = 32 + 32 + 2;
constexpr uint8_t kXwingLabel[] = {0x5C, 0x2E, 0x2F, 0x2F, 0x5E, 0x5C};
constexpr const char* kMacLabel = "NODRA-SESSION-V2-DENIABLE-MAC";

// K = SHA3-256(ss_M ‖ ss_X ‖ ephemeral public ‖ prekey X25519 public ‖ label), the X-Wing combiner.
SecretBytes combine(const SecretBytes& ssM, const SecretBytes& ssX, const uint8_t ephemeral[32],
                    const uint8_t prekeyX[32]) {
  SecretBytes input(32 + 32 + 32 + 32 + sizeof kXwingLabel);
  uint8_t* p = input.data();
  std::copy(ssM.data(), ssM.data() + 32, p);
  std::copy(ssX.data(), ssX.data() + 32, p + 32);
  std::copy(ephemeral, ephemeral + 32, p + 64);
  std::copy(prekeyX, prekeyX + 32, p + 96);
  std::copy(kXwingLabel, kXwingLabel + sizeof kXwingLabel, p + 128);
  SecretBytes k(32);
  primitives::sha3_256(input.data(), input.size(), k.data());
  return k;
}

// Mixes the message key k with d, the exchange between the sender's account key and the
// recipient's prekey. k ties the MAC to this one message and d ties it to the sender. The
// recipient can compute d as well, so the MAC convinces the recipient but proves nothing to a
// third party.
SecretBytes macKeyOf(const SecretBytes& k, const SecretBytes& d) {
  const std::string label = kMacLabel;
  SecretBytes input(label.size() + 64);
  std::copy(label.begin(), label.end(), input.data());
  std::copy(k.data(), k.data() + 32, input.data() + label.size());
  std::copy(d.data(), d.data() + 32, input.data() + label.size() + 32);
  SecretBytes out(32);
  primitives::sha3_256(input.data(), input.size(), out.data());
  return out;
}

// Runs over the recipient's ID, the frame's public parts, the carried bundle and the plaintext, in
// that order. The ID enters as text, so both sides must pass it in lower case or equal accounts
// would give different MACs.
std::array<uint8_t, 32> senderMac(const SecretBytes& macKey, const std::string& recipientLower, const uint8_t* keyId,
                                  const uint8_t* ephemeral, const uint8_t* kemCiphertext, const uint8_t* bundle,
                                  size_t bundleSize, const uint8_t* plain, size_t plainSize) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, macKey.data(), macKey.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const uint8_t*>(recipientLower.data()), recipientLower.size());
  crypto_auth_hmacsha256_update(&state, keyId, kKeyIdSize);
  crypto_auth_hmacsha256_update(&state, ephemeral, 32);
  crypto_auth_hmacsha256_update(&state, kemCiphertext, kKemCiphertext);
  crypto_auth_hmacsha256_update(&state, bundle, bundleSize);
  crypto_auth_hmacsha256_update(&state, plain, plainSize);
  std::array<uint8_t, 32> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(&state, sizeof state);
  return mac;
}

SecretBytes x25519(const uint8_t* secret, const uint8_t* publicKey) {
  SecretBytes shared(32);
  // libsodium fails here when the result would be all zeros, as with a low-order public key, and
  // such a secret must not be used.
  if (crypto_scalarmult(shared.data(), secret, publicKey) != 0) throw FrameError(texts::kFrameDidNotOpen);
  return shared;
}

// The recipient's X25519 key is the account ID after its "05".
std::optional<Bytes> accountKeyOf(const std::string& accountId) {
  // Two characters of prefix and 64 hex digits for 32 bytes make 66.
  if (accountId.size() != 66 || asciiLower(accountId.substr(0, 2)) != "05") return std::nullopt;
  return fromHex(accountId.substr(2), 32);
}

}  // namespace

Bytes sealV2(const Value& recipientBundle, const AccountIdentity& sender, const Bytes& paddedPlaintext,
             const std::optional<Value>& carriedBundle, RandomSource& random, int64_t now) {
  // This check comes before anything else because the decodes below dereference their results
  // without testing them and rely on well-formed fields.
  if (!checkPrekeyBundle(recipientBundle, std::nullopt, now)) throw FrameError(texts::kBadRecipientBundle);
  const std::string recipient = asciiLower(recipientBundle["accountId"].get<std::string>());
  const Bytes keyId = *fromHex(recipientBundle["keyId"].get<std::string>(), kKeyIdSize);
  const Bytes prekeyX = *fromHex(recipientBundle["x25519PublicKeyHex"].get<std::string>(), 32);
  const Bytes prekeyM =
      *fromHex(recipientBundle["mlkemPublicKeyHex"].get<std::string>(), primitives::kMlKem768PublicKeySize);

  SecretBytes ephemeralSecret(32);
  // A fresh secret for each frame, wiped as soon as ssX is computed. The sender therefore keeps
  // nothing that could rebuild the message key later.
  random.fill(ephemeralSecret.data(), ephemeralSecret.size());
  uint8_t ephemeralPublic[32];
  crypto_scalarmult_base(ephemeralPublic, ephemeralSecret.data());
  SecretBytes ssX = x25519(ephemeralSecret.data(), prekeyX.data());
  ephemeralSecret.wipe();
  SecretBytes kemEntropy(32);
  random.fill(kemEntropy.data(), kemEntropy.size());
  Bytes kemCiphertext(kKemCiphertext);
  SecretBytes ssM(32);
  primitives::mlkem768Encapsulate(prekeyM.data(), kemEntropy.data(), kemCiphertext.data(), ssM.data());
  kemEntropy.wipe();
  SecretBytes k = combine(ssM, ssX, ephemeralPublic, prekeyX.data());
  ssM.wipe();
  ssX.wipe();

  // openV2 reaches the same value from the other side, with the prekey's secret and the sender's
  // public key.
  SecretBytes d = x25519(sender.privateKey.data(), prekeyX.data());
  const SecretBytes macKey = macKeyOf(k, d);
  d.wipe();
  const std::string section = carriedBundle ? prekeyBundleText(*carriedBundle) : std::string();
  // The length is stored in two bytes, so 65,535 is the largest section that can be described.
  if (section.size() > 0xFFFF) throw FrameError("The carried prekey bundle is too large.");
  const auto mac = senderMac(macKey, recipient, keyId.data(), ephemeralPublic, kemCiphertext.data(),
                             reinterpret_cast<const uint8_t*>(section.data()), section.size(), paddedPlaintext.data(),
                             paddedPlaintext.size());

  SecretBytes inner(kInnerHeader + section.size() + paddedPlaintext.size());
  uint8_t* p = inner.data();
  // The sender's key goes inside the encrypted part, so the frame does not show its carriers who
  // wrote it.
  std::copy(sender.publicKey.begin(), sender.publicKey.end(), p);
  std::copy(mac.begin(), mac.end(), p + 32);
  // High byte first: a section of 300 bytes is stored as 1 and 44. Zero means that no bundle is
  // carried.
  p[64] = static_cast<uint8_t>(section.size() >> 8);
  p[65] = static_cast<uint8_t>(section.size() & 0xFF);
  std::copy(section.begin(), section.end(), p + kInnerHeader);
  std::copy(paddedPlaintext.begin(), paddedPlaintext.end(), p + kInnerHeader + section.size());

  Bytes frame(kBoxAt + crypto_secretbox_MACBYTES + inner.size());
  frame[0] = 2;
  std::copy(keyId.begin(), keyId.end(), frame.begin() + kKeyIdAt);
  std::copy(ephemeralPublic, ephemeralPublic + 32, frame.begin() + kEphemeralAt);
  std::copy(kemCiphertext.begin(), kemCiphertext.end(), frame.begin() + kKemAt);
  // The nonce is written straight into the frame, where the call below reads it and the recipient
  // finds it.
  random.fill(frame.data() + kNonceAt, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(frame.data() + kBoxAt, inner.data(), inner.size(), frame.data() + kNonceAt, k.data());
  return frame;
}

OpenedFrame openV2(const Bytes& frame, const Value& v2State, const AccountIdentity& me, int64_t now) {
  if (frame.size() < kMinV2FrameSize || frame[0] != 2) throw FrameError(texts::kUnknownV2Format);
  const uint8_t* keyId = frame.data() + kKeyIdAt;
  const uint8_t* ephemeral = frame.data() + kEphemeralAt;
  const uint8_t* kemCiphertext = frame.data() + kKemAt;
  const std::string keyIdHex = toHex(keyId, kKeyIdSize);

  std::optional<OwnPrekey> own;
  // Records that do not parse are skipped. The loop runs to the end, so if a key ID occurs twice
  // the last record is used.
  if (v2State.is_object() && v2State.contains("ownKeys") && v2State["ownKeys"].is_array()) {
    for (const auto& record : v2State["ownKeys"]) {
      auto parsed = OwnPrekey::fromJson(record);
      if (parsed && parsed->keyId == keyIdHex) own = std::move(parsed);
    }
  }
  // A type of its own, so that a caller can tell a missing prekey from a frame that fails to open.
  if (!own) throw UnknownV2PrekeyError(keyIdHex);

  auto seedBytes = fromHex(own->xwingSeedHex, kXwingSeedSize);
  SecretBytes seed(seedBytes->data(), seedBytes->size());
  sodium_memzero(seedBytes->data(), seedBytes->size());
  PrekeyKeys keys = prekeyOpeningKeysFromSeed(seed);
  seed.wipe();
  SecretBytes ssM(32);
  // ML-KEM does not report a wrong ciphertext; it yields an unrelated secret instead. The mismatch
  // shows up when the box below fails to open.
  primitives::mlkem768Decapsulate(keys.mlkemSeed.data(), kemCiphertext, ssM.data());
  SecretBytes ssX = x25519(keys.x25519Secret.data(), ephemeral);
  SecretBytes k = combine(ssM, ssX, ephemeral, keys.x25519Public.data());
  ssM.wipe();
  ssX.wipe();

  // Cannot wrap below zero, because the size check at the top guarantees 1169 bytes; a frame of
  // exactly that size gives an empty inner part.
  const size_t innerSize = frame.size() - kBoxAt - crypto_secretbox_MACBYTES;
  SecretBytes inner(innerSize);
  if (crypto_secretbox_open_easy(inner.data(), frame.data() + kBoxAt, frame.size() - kBoxAt, frame.data() + kNonceAt,
                                 k.data()) != 0) {
    throw FrameError(texts::kFrameDidNotOpen);
  }
  // The box opening says only that its maker knew k, and anyone holding the public bundle can make
  // such a box. The lengths inside are therefore checked before they are used.
  if (inner.size() < kInnerHeader) throw FrameError(texts::kInvalidInnerV2);
  const size_t bundleSize = (size_t{inner[64]} << 8) | inner[65];
  if (inner.size() < kInnerHeader + bundleSize) throw FrameError(texts::kDamagedPrekeySection);
  const uint8_t* senderKey = inner.data();
  SecretBytes d = x25519(keys.x25519Secret.data(), senderKey);
  const SecretBytes macKey = macKeyOf(k, d);
  d.wipe();
  k.wipe();
  const uint8_t* bundle = inner.data() + kInnerHeader;
  const uint8_t* plain = bundle + bundleSize;
  const size_t plainSize = inner.size() - kInnerHeader - bundleSize;
  // Computed with this account's own ID, so a frame made out to another account fails even if its
  // box opens.
  const auto expected =
      senderMac(macKey, asciiLower(me.id), keyId, ephemeral, kemCiphertext, bundle, bundleSize, plain, plainSize);
  // The comparison takes the same time wherever the bytes differ. Until it succeeds the sender's
  // key is only a claim, which is why the result is filled in afterwards.
  if (sodium_memcmp(expected.data(), inner.data() + 32, 32) != 0) throw FrameError(texts::kBadV2Mac);

  OpenedFrame out;
  out.senderId = "05" + toHex(senderKey, 32);
  out.plaintext.assign(plain, plain + plainSize);
  out.keyId = keyIdHex;
  if (bundleSize > 0) {
    Value carried = parseOutsideJson(bundle, bundle + bundleSize);
    // The bundle must belong to the sender just authenticated. One that does not parse or pass is
    // dropped, and the message is still delivered.
    if (!carried.is_discarded() && checkPrekeyBundle(carried, out.senderId, now)) out.senderBundle = std::move(carried);
  }
  return out;
}

Bytes sealV1(const std::string& recipientId, const AccountIdentity& sender, const Bytes& paddedPlaintext,
             RandomSource& random) {
  const auto recipientKey = accountKeyOf(recipientId);
  if (!recipientKey) throw FrameError("That does not look like a kestrix account ID.");
  // Version at 0, sender's public key at 1, a 24-byte nonce at 33 and the box at 57. With the
  // 16-byte tag, an empty plaintext gives 73 bytes, the minimum that openV1 accepts.
  Bytes frame(1 + 32 + crypto_box_NONCEBYTES + crypto_box_MACBYTES + paddedPlaintext.size());
  frame[0] = 1;
  std::copy(sender.publicKey.begin(), sender.publicKey.end(), frame.begin() + 1);
  random.fill(frame.data() + 33, crypto_box_NONCEBYTES);
  if (crypto_box_easy(frame.data() + 57, paddedPlaintext.data(), paddedPlaintext.size(), frame.data() + 33,
                      recipientKey->data(), sender.privateKey.data()) != 0) {
    throw FrameError("The message could not be sealed.");
  }
  return frame;
}

OpenedFrame openV1(const Bytes& frame, const AccountIdentity& me) {
  if (frame.size() < kMinV1FrameSize || frame[0] != 1) throw FrameError(texts::kUnknownV1Format);
  OpenedFrame out;
  out.plaintext.resize(frame.size() - 57 - crypto_box_MACBYTES);
  // The box key comes from both account keys, so although the sender's key is read in the clear,
  // replacing it makes the opening fail.
  if (crypto_box_open_easy(out.plaintext.data(), frame.data() + 57, frame.size() - 57, frame.data() + 33,
                           frame.data() + 1, me.privateKey.data()) != 0) {
    throw FrameError(texts::kFrameDidNotOpen);
  }
  out.senderId = "05" + toHex(frame.data() + 1, 32);
  return out;
}

}  // namespace kx
