/*
 * Turns a seal into its 108 authenticated bytes and back, and computes the value that links one
 * seal to the next. deriveAnchorKeys comes first: encoding, decoding and chaining take the device
 * ID and their secrets from its result. body() lays out the fields for both encodeAnchor and
 * chainValue, and tagOf() serves both encoder and decoder, so the two sides authenticate the same
 * bytes. Failed derivation or HMAC throws, while bytes that do not decode give nullopt and the
 * caller decides what that means.
 */
#include "core/anchor/anchor_format.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/core_module.h"
#include "core/primitives/primitives.h"

namespace kx::coreanchor {

namespace {

// Each label keeps one HKDF output apart from the others. Changing a text changes the keys behind
// it, and anchors already saved or published would no longer decode.
constexpr const char* kRootLabel = "nodra-proto-anchor-root-v0";
constexpr const char* kMasterLabel = "nodra-proto-anchor-master-v0";
constexpr const char* kKeyLabel = "nodra-proto-anchor-key-v0";
constexpr const char* kStateLabel = "nodra-proto-anchor-state-v0";
constexpr const char* kPostLabel = "nodra-proto-anchor-post-v0";
constexpr const char* kBlobLabel = "nodra-proto-anchor-blob-v0";
constexpr const char* kHeadLabel = "nodra-proto-anchor-head-v0";

constexpr size_t kSharedStart = 3;  // device ID onwards: the bytes a blob and its post share
constexpr size_t kTagStart = 76;
static_assert(kTagStart + kTagSize == kAnchorSize);
// 4 + 8 + 8 + 8 + 32 + 16 = 76. body() and decodeAnchor write the offsets 4, 12, 20, 28 and 60 as
// literals, so a changed width has to be carried into both.
static_assert(4 + kKeyIdSize + 8 + 8 + kChainSize + kNonceSize == kTagStart);

[[noreturn]] void fail() { throw core::CoreError(corestate::kStateFailed); }

// The label goes in as the HKDF info without its terminating zero, since strlen does not count it.
void expand(const uint8_t* ikm, size_t ikmSize, const uint8_t* salt, size_t saltSize, const char* label, uint8_t* out,
            size_t outSize) {
  primitives::hkdfSha256(ikm, ikmSize, salt, saltSize, reinterpret_cast<const uint8_t*>(label), std::strlen(label), out,
                         outSize);
}

void hmac(const uint8_t key[32], const uint8_t* data, size_t size, uint8_t out[32]) {
  size_t written = 0;
  if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, 32, data, size, out, 32, &written) ||
      written != 32) {
    fail();
  }
}

// Fills from the last byte backwards: 258 gives p[7] = 2, p[6] = 1 and zeros before them.
void putBe64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint64_t readBe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

std::array<uint8_t, kTagStart> body(const AnchorKeys& keys, uint8_t kind, const Seal& seal) {
  std::array<uint8_t, kTagStart> out{};
  out[0] = kAnchorMagic;
  out[1] = kind;
  out[2] = kAnchorVersion;
  out[3] = keys.device;
  std::memcpy(out.data() + 4, keys.keyId.data(), kKeyIdSize);
  putBe64(out.data() + 12, seal.generation);
  putBe64(out.data() + 20, seal.previousGeneration);
  std::memcpy(out.data() + 28, seal.previous.data(), kChainSize);
  std::memcpy(out.data() + 60, seal.nonce.data(), kNonceSize);
  return out;
}

// Authenticates 76 body bytes plus the 32-byte head digest. `bodyBytes` must hold at least
// kTagStart bytes; a kind other than kKindBlob gets the post key.
std::array<uint8_t, kTagSize> tagOf(const AnchorKeys& keys, uint8_t kind, const uint8_t* bodyBytes) {
  uint8_t message[kTagStart + 32];
  std::memcpy(message, bodyBytes, kTagStart);
  std::memcpy(message + kTagStart, keys.headDigest.data(), 32);
  std::array<uint8_t, kTagSize> tag{};
  hmac(kind == kKindBlob ? keys.blob.data() : keys.post.data(), message, sizeof message, tag.data());
  return tag;
}

}  // namespace

AnchorKeys deriveAnchorKeys(const corestate::CoreState& state, uint8_t device, const Bytes& head) {
  if (!head.empty() || device == 0) fail();
  corestate::SecretArray<64> seeds;
  state.ed25519Seed(seeds.data());
  state.mldsaSeed(seeds.data() + 32);
  corestate::SecretArray<32> root;
  expand(seeds.data(), seeds.size(), nullptr, 0, kRootLabel, root.data(), root.size());
  corestate::SecretArray<32> master;
  // The device byte is the salt, so two devices with the same seeds still get different masters,
  // and with them different key IDs and tags.
  expand(root.data(), root.size(), &device, 1, kMasterLabel, master.data(), master.size());

  AnchorKeys keys;
  keys.device = device;
  expand(master.data(), master.size(), nullptr, 0, kKeyLabel, keys.keyId.data(), keys.keyId.size());
  expand(master.data(), master.size(), nullptr, 0, kStateLabel, keys.state.data(), keys.state.size());
  expand(master.data(), master.size(), nullptr, 0, kPostLabel, keys.post.data(), keys.post.size());
  expand(master.data(), master.size(), nullptr, 0, kBlobLabel, keys.blob.data(), keys.blob.size());
  corestate::SecretArray<32> headKey;
  expand(master.data(), master.size(), nullptr, 0, kHeadLabel, headKey.data(), headKey.size());
  hmac(headKey.data(), head.data(), head.size(), keys.headDigest.data());
  return keys;
}

Bytes encodeAnchor(const AnchorKeys& keys, uint8_t kind, const Seal& seal) {
  const auto bytes = body(keys, kind, seal);
  const auto tag = tagOf(keys, kind, bytes.data());
  Bytes out(kAnchorSize);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  std::copy(tag.begin(), tag.end(), out.begin() + static_cast<std::ptrdiff_t>(bytes.size()));
  return out;
}

std::optional<Seal> decodeAnchor(const AnchorKeys& keys, uint8_t kind, const uint8_t* data, size_t size) {
  // The size test must stay first: it stops the evaluation before a short input is indexed. The
  // key ID is compared before any HMAC is computed.
  if (size != kAnchorSize || data[0] != kAnchorMagic || data[1] != kind || data[2] != kAnchorVersion ||
      data[3] != keys.device || std::memcmp(data + 4, keys.keyId.data(), kKeyIdSize) != 0) {
    return std::nullopt;
  }
  const auto tag = tagOf(keys, kind, data);
  // Compares in constant time, so the timing does not tell how many leading tag bytes matched.
  if (CRYPTO_memcmp(tag.data(), data + kTagStart, kTagSize) != 0) return std::nullopt;
  Seal seal;
  seal.generation = readBe64(data + 12);
  seal.previousGeneration = readBe64(data + 20);
  std::memcpy(seal.previous.data(), data + 28, kChainSize);
  std::memcpy(seal.nonce.data(), data + 60, kNonceSize);
  // A tag only this device's key can make vouches for the fields, but a seal must still make sense:
  // it names a generation, and it follows an earlier one (or none, with no chain value).
  const bool first = seal.previousGeneration == 0;
  const bool noChain = seal.previous == Chain{};
  // Generation 5 after 3 with a chain value passes, as does 5 after 0 with zeros. 5 after 5, 5
  // after 3 with zeros, and 5 after 0 with a chain value are refused.
  if (seal.generation == 0 || seal.previousGeneration >= seal.generation || first != noChain) return std::nullopt;
  return seal;
}

// The kind passed to body() has no effect, because hashing starts at byte 3, past the kind byte. A
// blob and its post therefore yield the same chain value.
Chain chainValue(const AnchorKeys& keys, const Seal& seal) {
  const auto bytes = body(keys, kKindBlob, seal);
  Chain out{};
  hmac(keys.state.data(), bytes.data() + kSharedStart, kTagStart - kSharedStart, out.data());
  return out;
}

}  // namespace kx::coreanchor
