/*
 * Seals padded plaintext into a frame and opens it again, in two formats told apart by the first
 * byte. For v2, an X25519 exchange and an ML-KEM encapsulation to the recipient's prekey are
 * hashed into a key K, which encrypts the sender's key, a MAC, an optional prekey bundle and the
 * plaintext. Opening derives K from the own prekey, decrypts, and fills its result only once the
 * recomputed MAC matches. v1 is a single libsodium box. Sealing and opening share the offsets and
 * the hash order, so a change to either breaks frames sealed before it.
 */
#include "kernel/net/message_frames.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/prekey_bundle.h"
#include "kernel/net/prekey_opening_keys.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

constexpr size_t kKemCiphertext = primitives::kMlKem768CiphertextSize;
// Each offset is the one before plus the size of the part that starts there, so resizing a part
// moves everything after it: 41 + 1088 bytes of KEM ciphertext puts the nonce at 1129.
constexpr size_t kKeyIdAt = 1;
constexpr size_t kEphemeralAt = kKeyIdAt + kKeyIdSize;             // 9
constexpr size_t kKemAt = kEphemeralAt + 32;                       // 41
constexpr size_t kNonceAt = kKemAt + kKemCiphertext;               // 1129
constexpr size_t kBoxAt = kNonceAt + crypto_secretbox_NONCEBYTES;  // 1153
// Inside the box: the sender's 32-byte public key, the 32-byte MAC and a two-byte bundle length,
// 66 bytes in all before the bundle and the plaintext.
constexpr size_t kInnerHeader = 32 + 32 + 2;
constexpr uint8_t kXwingLabel[] = {0x5C, 0x2E, 0x2F, 0x2F, 0x5E, 0x5C};
constexpr char kMacLabel[] = "NODRA-SESSION-V2-DENIABLE-MAC";
// Without the string's terminating zero, so that only its characters are hashed.
constexpr size_t kMacLabelSize = sizeof kMacLabel - 1;
constexpr size_t kCombinerInput = 32 + 32 + 32 + 32 + sizeof kXwingLabel;
constexpr size_t kMacKeyInput = kMacLabelSize + 32 + 32;

// K = SHA3-256(ss_M ‖ ss_X ‖ ephemeral public ‖ prekey X25519 public ‖ label), the X-Wing combiner.
// `input` is room for the hashed bytes, which hold secrets, in memory the caller wipes.
void combineInto(const uint8_t ssM[32], const uint8_t ssX[32], const uint8_t ephemeral[32], const uint8_t prekeyX[32],
                 uint8_t input[kCombinerInput], uint8_t k[32]) {
  std::copy(ssM, ssM + 32, input);
  std::copy(ssX, ssX + 32, input + 32);
  std::copy(ephemeral, ephemeral + 32, input + 64);
  std::copy(prekeyX, prekeyX + 32, input + 96);
  std::copy(kXwingLabel, kXwingLabel + sizeof kXwingLabel, input + 128);
  primitives::sha3_256(input, kCombinerInput, k);
}

// `d` is the X25519 secret between the sender's account key and the recipient's prekey. Computing
// it takes one of those two private keys, which is what ties the MAC to the sender. The parts have
// fixed sizes and so need no separators.
void macKeyInto(const uint8_t k[32], const uint8_t d[32], uint8_t input[kMacKeyInput], uint8_t macKey[32]) {
  std::copy(kMacLabel, kMacLabel + kMacLabelSize, input);
  std::copy(k, k + 32, input + kMacLabelSize);
  std::copy(d, d + 32, input + kMacLabelSize + 32);
  primitives::sha3_256(input, kMacKeyInput, macKey);
}

SecretBytes combine(const SecretBytes& ssM, const SecretBytes& ssX, const uint8_t ephemeral[32],
                    const uint8_t prekeyX[32]) {
  SecretBytes input(kCombinerInput);
  SecretBytes k(32);
  combineInto(ssM.data(), ssX.data(), ephemeral, prekeyX, input.data(), k.data());
  return k;
}

SecretBytes macKeyOf(const SecretBytes& k, const SecretBytes& d) {
  SecretBytes input(kMacKeyInput);
  SecretBytes out(32);
  macKeyInto(k.data(), d.data(), input.data(), out.data());
  return out;
}

// Both ends must feed the same fields in the same order, with the recipient's account ID in lower
// case, or the MACs differ. Covering the recipient, the key ID and both key exchange values keeps
// a MAC from fitting another frame header.
std::array<uint8_t, 32> senderMac(const uint8_t macKey[32], const std::string& recipientLower, const uint8_t* keyId,
                                  const uint8_t* ephemeral, const uint8_t* kemCiphertext, const uint8_t* bundle,
                                  size_t bundleSize, const uint8_t* plain, size_t plainSize) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, macKey, 32);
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

void x25519Into(const uint8_t* secret, const uint8_t* publicKey, uint8_t shared[32]) {
  // libsodium reports failure when the shared secret comes out all zero, as it does for low-order
  // public keys; such a secret would be the same whatever the private key.
  if (crypto_scalarmult(shared, secret, publicKey) != 0) throw FrameError(texts::kFrameDidNotOpen);
}

SecretBytes x25519(const uint8_t* secret, const uint8_t* publicKey) {
  SecretBytes shared(32);
  x25519Into(secret, publicKey, shared.data());
  return shared;
}

// The recipient's X25519 key is the account ID after its "05".
std::optional<Bytes> accountKeyOf(const std::string& accountId) {
  if (accountId.size() != 66 || asciiLower(accountId.substr(0, 2)) != "05") return std::nullopt;
  return fromHex(accountId.substr(2), 32);
}

// The own prekey record a frame names: the last readable one with its key id. Only records whose
// key id matches are read in full: a state holds a fortnight of prekeys, each with a 2.4 KB
// public key that need not be copied for every frame.
std::optional<OwnPrekey> ownPrekeyNamed(const Value& v2State, const std::string& keyIdHex) {
  if (!v2State.is_object()) return std::nullopt;
  const auto keys = v2State.find("ownKeys");
  if (keys == v2State.end() || !keys->is_array()) return std::nullopt;
  for (auto record = keys->rbegin(); record != keys->rend(); ++record) {
    if (!record->is_object()) continue;
    const auto id = record->find("keyId");
    if (id == record->end() || !id->is_string() || !asciiEqualsLower(id->get_ref<const std::string&>(), keyIdHex))
      continue;
    // A matching record that cannot be read does not end the search: an earlier one with the same
    // key ID may still serve.
    if (auto parsed = OwnPrekey::fromJson(*record)) return parsed;
  }
  return std::nullopt;
}

// Every secret of one seal, side by side in one buffer that is wiped however the seal ends. The
// random bytes come first, drawn at once in the order the frame's reference vectors take them:
// on the web each draw is a call out to the browser.
class SealSecrets {
 public:
  static constexpr size_t kDrawn = 32 + 32 + crypto_secretbox_NONCEBYTES;

  SealSecrets() : bytes_(kSize) {}
  uint8_t* drawn() { return at(0); }
  uint8_t* ephemeral() { return at(0); }
  uint8_t* kemEntropy() { return at(32); }
  uint8_t* nonce() { return at(64); }
  uint8_t* ssX() { return at(kDrawn); }
  uint8_t* ssM() { return at(kDrawn + 32); }
  uint8_t* k() { return at(kDrawn + 64); }
  uint8_t* d() { return at(kDrawn + 96); }
  uint8_t* macKey() { return at(kDrawn + 128); }
  uint8_t* hashInput() { return at(kDrawn + 160); }

 private:
  // The 88 drawn bytes are followed by five 32-byte secrets (160) and scratch room for the larger
  // hash input, 134 bytes for the combiner against 93 for the MAC key: 382 in all. One scratch
  // area is enough because the two hashes run one after the other.
  static constexpr size_t kSize = kDrawn + 160 + std::max(kCombinerInput, kMacKeyInput);
  uint8_t* at(size_t offset) { return bytes_.data() + offset; }
  SecretBytes bytes_;
};

// The cryptography of a seal, into buffers its caller owns. Nothing here needs destroying, so when
// exceptions are carried by JavaScript (the WebAssembly build) none of these calls goes through
// a trampoline, as each would inside a function holding buffers: kept out of line for that.
[[gnu::noinline]] void sealInto(const CheckedPrekeyBundle& to, const AccountIdentity& sender,
                                const std::string& section, const Bytes& paddedPlaintext, RandomSource& random,
                                SealSecrets& secrets, uint8_t* inner, uint8_t* frame) {
  const uint8_t* prekeyX = to.x25519Public.data();
  uint8_t* ephemeralPublic = frame + kEphemeralAt;
  uint8_t* kemCiphertext = frame + kKemAt;
  // Has to come first: the steps below read the ephemeral secret, the KEM entropy and the nonce
  // from this buffer.
  random.fill(secrets.drawn(), SealSecrets::kDrawn);
  crypto_scalarmult_base(ephemeralPublic, secrets.ephemeral());
  x25519Into(secrets.ephemeral(), prekeyX, secrets.ssX());
  primitives::mlkem768Encapsulate(to.mlkemPublic.data(), secrets.kemEntropy(), kemCiphertext, secrets.ssM());
  combineInto(secrets.ssM(), secrets.ssX(), ephemeralPublic, prekeyX, secrets.hashInput(), secrets.k());

  x25519Into(sender.privateKey.data(), prekeyX, secrets.d());
  // Overwrites the combiner's input in the shared scratch room; K is already stored in its own
  // place.
  macKeyInto(secrets.k(), secrets.d(), secrets.hashInput(), secrets.macKey());
  const auto mac = senderMac(secrets.macKey(), to.accountIdLower, to.keyId.data(), ephemeralPublic, kemCiphertext,
                             reinterpret_cast<const uint8_t*>(section.data()), section.size(), paddedPlaintext.data(),
                             paddedPlaintext.size());

  // The sender's key and the MAC go into the encrypted block, so a v2 frame does not show its
  // sender, whereas v1 carries that key in the open.
  std::copy(sender.publicKey.begin(), sender.publicKey.end(), inner);
  std::copy(mac.begin(), mac.end(), inner + 32);
  // High byte first: a section of 2500 bytes is written as 9, 196 (9 * 256 + 196). No bundle gives
  // 0, 0.
  inner[64] = static_cast<uint8_t>(section.size() >> 8);
  inner[65] = static_cast<uint8_t>(section.size() & 0xFF);
  std::copy(section.begin(), section.end(), inner + kInnerHeader);
  std::copy(paddedPlaintext.begin(), paddedPlaintext.end(), inner + kInnerHeader + section.size());
  const size_t innerSize = kInnerHeader + section.size() + paddedPlaintext.size();

  frame[0] = 2;
  std::copy(to.keyId.begin(), to.keyId.end(), frame + kKeyIdAt);
  std::copy(secrets.nonce(), secrets.nonce() + crypto_secretbox_NONCEBYTES, frame + kNonceAt);
  // The box puts its 16-byte tag ahead of the ciphertext and so fills innerSize + 16 bytes from
  // kBoxAt, exactly the room sealV2 leaves there.
  crypto_secretbox_easy(frame + kBoxAt, inner, innerSize, frame + kNonceAt, secrets.k());
}

}  // namespace

Bytes sealV2(const Value& recipientBundle, const AccountIdentity& sender, const Bytes& paddedPlaintext,
             const std::optional<Value>& carriedBundle, RandomSource& random, int64_t now) {
  // The bundle is checked against `now` before any random bytes are drawn or secrets made.
  const auto checked = readPrekeyBundle(recipientBundle, std::nullopt, now);
  if (!checked) throw FrameError(texts::kBadRecipientBundle);
  const std::string section = carriedBundle ? prekeyBundleText(*carriedBundle) : std::string();
  // The length field has two bytes, so a section over 65535 bytes would be written with a
  // truncated length.
  if (section.size() > 0xFFFF) throw FrameError("The carried prekey bundle is too large.");
  SealSecrets secrets;
  SecretBytes inner(kInnerHeader + section.size() + paddedPlaintext.size());
  // With no bundle and 160 bytes of plaintext, the inner block is 226 bytes and the frame 1153 +
  // 16 + 226 = 1395.
  Bytes frame(kBoxAt + crypto_secretbox_MACBYTES + inner.size());
  sealInto(*checked, sender, section, paddedPlaintext, random, secrets, inner.data(), frame.data());
  return frame;
}

OpenedFrame openV2(const Bytes& frame, const Value& v2State, const AccountIdentity& me, int64_t now) {
  // The minimum is kBoxAt plus the 16-byte tag, 1169. It makes the fixed offsets readable and
  // keeps the inner size below from wrapping: at the minimum it is 0.
  if (frame.size() < kMinV2FrameSize || frame[0] != 2) throw FrameError(texts::kUnknownV2Format);
  const uint8_t* keyId = frame.data() + kKeyIdAt;
  const uint8_t* ephemeral = frame.data() + kEphemeralAt;
  const uint8_t* kemCiphertext = frame.data() + kKemAt;
  const std::string keyIdHex = toHex(keyId, kKeyIdSize);

  std::optional<OwnPrekey> own = ownPrekeyNamed(v2State, keyIdHex);
  // A type of its own, so that a caller can tell a prekey that is gone from a damaged frame.
  if (!own) throw UnknownV2PrekeyError(keyIdHex);

  auto seedBytes = fromHex(own->xwingSeedHex, kXwingSeedSize);
  // The hex text and the decoded bytes are working copies of the seed; both are zeroed once `seed`
  // holds it.
  wipeString(own->xwingSeedHex);
  SecretBytes seed(seedBytes->data(), seedBytes->size());
  sodium_memzero(seedBytes->data(), seedBytes->size());
  // The record found above decides whether the prekey is still ours; the cache only saves
  // deriving its keys again for the next frame to it.
  const std::shared_ptr<const PrekeyOpeningKeys> keys = openingKeyCache().keysFor(keyId, seed);
  seed.wipe();
  SecretBytes ssM(32);
  // No result is checked here: a ciphertext that does not belong to this prekey leads to a
  // different K, and the box below then fails to open.
  keys->mlkem.decapsulate(kemCiphertext, ssM.data());
  SecretBytes ssX = x25519(keys->x25519Secret.data(), ephemeral);
  SecretBytes k = combine(ssM, ssX, ephemeral, keys->x25519Public.data());
  ssM.wipe();
  ssX.wipe();

  const size_t innerSize = frame.size() - kBoxAt - crypto_secretbox_MACBYTES;
  SecretBytes inner(innerSize);
  if (crypto_secretbox_open_easy(inner.data(), frame.data() + kBoxAt, frame.size() - kBoxAt, frame.data() + kNonceAt,
                                 k.data()) != 0) {
    throw FrameError(texts::kFrameDidNotOpen);
  }
  // A box can open and still be too short, since the frame size check allows an inner block of 0
  // bytes. The header must be there before its length bytes are read.
  if (inner.size() < kInnerHeader) throw FrameError(texts::kInvalidInnerV2);
  const size_t bundleSize = (size_t{inner[64]} << 8) | inner[65];
  if (inner.size() < kInnerHeader + bundleSize) throw FrameError(texts::kDamagedPrekeySection);
  const uint8_t* senderKey = inner.data();
  // Up to here the sender's key is only a claim, as anyone with the recipient's bundle can seal a
  // box. The MAC comparison below settles it.
  SecretBytes d = x25519(keys->x25519Secret.data(), senderKey);
  const SecretBytes macKey = macKeyOf(k, d);
  d.wipe();
  k.wipe();
  const uint8_t* bundle = inner.data() + kInnerHeader;
  const uint8_t* plain = bundle + bundleSize;
  const size_t plainSize = inner.size() - kInnerHeader - bundleSize;
  const auto expected = senderMac(macKey.data(), asciiLower(me.id), keyId, ephemeral, kemCiphertext, bundle, bundleSize,
                                  plain, plainSize);
  // Compared in constant time, so that the duration does not tell how many bytes matched.
  if (sodium_memcmp(expected.data(), inner.data() + 32, 32) != 0) throw FrameError(texts::kBadV2Mac);

  OpenedFrame out;
  out.senderId = "05" + toHex(senderKey, 32);
  out.plaintext.assign(plain, plain + plainSize);
  out.keyId = keyIdHex;
  if (bundleSize > 0) {
    // A carried bundle that does not parse, or is not valid for this sender, is dropped without
    // failing the message; `senderBundle` then stays empty.
    Value carried = parseOutsideJson(bundle, bundle + bundleSize);
    if (!carried.is_discarded() && checkPrekeyBundle(carried, out.senderId, now)) out.senderBundle = std::move(carried);
  }
  return out;
}

Bytes sealV1(const std::string& recipientId, const AccountIdentity& sender, const Bytes& paddedPlaintext,
             RandomSource& random) {
  const auto recipientKey = accountKeyOf(recipientId);
  if (!recipientKey) throw FrameError("That does not look like a kestrix account ID.");
  // Version byte at 0, sender's public key at 1, nonce at 33, box at 57. With empty plaintext that
  // makes 73 bytes, the minimum openV1 accepts.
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
  // The box is opened with the sender key the frame itself names. Success shows that it was sealed
  // with that account's private key or with the recipient's own, so no separate MAC is needed.
  if (crypto_box_open_easy(out.plaintext.data(), frame.data() + 57, frame.size() - 57, frame.data() + 33,
                           frame.data() + 1, me.privateKey.data()) != 0) {
    throw FrameError(texts::kFrameDidNotOpen);
  }
  out.senderId = "05" + toHex(frame.data() + 1, 32);
  return out;
}

}  // namespace kx
