#pragma once
// The own device's anchors: a blob kept with the session record and a post published to the own
// mailbox, both 108 bytes, both produced by one seal. Together they let a device notice that its
// session record was replaced by an older copy (rollback) or that a second copy of it lives on
// (fork): every seal links to the seal before it, and the mailbox keeps the chain's posts.
//
// Layout (integers big-endian):
//   offset  width  field
//        0      1  0xA7
//        1      1  kind: 0x01 blob, 0x02 post
//        2      1  format version 0x01
//        3      1  device ID (1..255)
//        4      8  key ID: names the anchor key of this device, so posts of another key are told
//                  apart from damaged ones without a tag check
//       12      8  generation of the session record the seal belongs to (≥ 1)
//       20      8  generation of the previous seal (0: first seal of the device)
//       28     32  chain value of the previous seal (zeros for the first)
//       60     16  nonce: fresh for every seal, so two seals of one generation never coincide
//       76     32  HMAC-SHA256 tag over bytes 0..75 followed by the head digest
//
// The blob and the post of one seal share bytes 3..75 and differ in the kind byte and the tag
// (each kind has a key of its own, so a published post cannot stand in for a saved blob). The
// chain value of a seal is HMAC-SHA256 under the state key over bytes 3..75; the next seal
// carries it as its previous chain value.
//
// Keys, from the device's signer seeds with HKDF-SHA256 (salt empty unless said):
//   root   = HKDF(Ed25519 seed ‖ ML-DSA-65 seed, info "nodra-proto-anchor-root-v0")
//   master = HKDF(root, salt = device ID, info "nodra-proto-anchor-master-v0")   one per device
//   key ID = HKDF(master, info "nodra-proto-anchor-key-v0"), 8 bytes
//   state  = HKDF(master, info "nodra-proto-anchor-state-v0")   chain values
//   post   = HKDF(master, info "nodra-proto-anchor-post-v0")    post tags
//   blob   = HKDF(master, info "nodra-proto-anchor-blob-v0")    blob tags
//   head   = HKDF(master, info "nodra-proto-anchor-head-v0"); head digest = HMAC(head, head bytes)
// The head is always empty in this wiring (its digest is still bound into every tag, so a later
// wiring that carries one cannot be confused with this one); a non-empty head is refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/state/core_state.h"
#include "core/state/secret.h"

namespace kx::coreanchor {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kAnchorSize = 108;
inline constexpr size_t kSealSize = 2 * kAnchorSize;  // new blob, then its post
inline constexpr size_t kMaxPosts = 64;
inline constexpr size_t kKeyIdSize = 8;
inline constexpr size_t kChainSize = 32;
inline constexpr size_t kNonceSize = 16;
inline constexpr size_t kTagSize = 32;

inline constexpr uint8_t kAnchorMagic = 0xA7;
inline constexpr uint8_t kKindBlob = 0x01;
inline constexpr uint8_t kKindPost = 0x02;
inline constexpr uint8_t kAnchorVersion = 0x01;

using Chain = std::array<uint8_t, kChainSize>;

// The anchor keys of one device; wiped when they go.
struct AnchorKeys {
  uint8_t device = 0;
  std::array<uint8_t, kKeyIdSize> keyId{};
  corestate::SecretArray<32> state;
  corestate::SecretArray<32> post;
  corestate::SecretArray<32> blob;
  std::array<uint8_t, 32> headDigest{};
};

// Derives the keys from the state's signer seeds; `head` must be empty (else kStateFailed).
[[nodiscard]] AnchorKeys deriveAnchorKeys(const corestate::CoreState& state, uint8_t device, const Bytes& head);

// What a blob and a post of one seal share.
struct Seal {
  uint64_t generation = 0;
  uint64_t previousGeneration = 0;
  Chain previous{};
  std::array<uint8_t, kNonceSize> nonce{};

  bool operator==(const Seal& other) const = default;
};

[[nodiscard]] Bytes encodeAnchor(const AnchorKeys& keys, uint8_t kind, const Seal& seal);
// The seal inside a blob or post of this device's key and the given kind whose tag verifies;
// nullopt for anything else (another device, another key, a damaged or forged one).
[[nodiscard]] std::optional<Seal> decodeAnchor(const AnchorKeys& keys, uint8_t kind, const uint8_t* data, size_t size);
[[nodiscard]] Chain chainValue(const AnchorKeys& keys, const Seal& seal);

}  // namespace kx::coreanchor
