/*
 * Converts a one-time-key pool post between its bytes and its fields. Reading checks each count
 * against the bytes left before reserving or looping, then runs the same field check the writers
 * use, so both directions accept the same counts, sizes and type bytes. The unsigned writer yields
 * the part the device signatures cover, and the full writer appends both signatures to it.
 */
#include "core/state/otk_pool_post.h"

#include <stdexcept>

#include "core/state/byte_io.h"

namespace kx::corestate {

namespace {

// The key sizes here include the type byte, so an X25519 entry is 4 + 33 = 37 bytes and a Kyber
// entry 4 + 1569 + 64 = 1637, as the header's entry sizes have it.
constexpr size_t kX25519KeySize = 33;
constexpr size_t kKyberKeySize = 1569;
constexpr size_t kKyberSignatureSize = 64;
constexpr uint8_t kX25519Type = 0x05;
constexpr uint8_t kKyberType = 0x08;

// Either pool may be empty, but not both. The counts are bounded first, so the sum cannot
// overflow.
bool validCounts(size_t e, size_t k) { return e <= kPoolMaxX25519 && k <= kPoolMaxKyber && e + k >= 1; }

bool entriesValid(const OtkPoolPost& p) {
  if (!validCounts(p.x25519.size(), p.kyber.size())) return false;
  // Each size is compared before the first byte is read, so an empty key fails without being
  // indexed.
  for (const auto& e : p.x25519)
    if (e.publicKey.size() != kX25519KeySize || e.publicKey[0] != kX25519Type) return false;
  for (const auto& k : p.kyber)
    if (k.publicKey.size() != kKyberKeySize || k.publicKey[0] != kKyberType ||
        k.signature.size() != kKyberSignatureSize)
      return false;
  return true;
}

std::vector<uint8_t> take(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

}  // namespace

std::optional<OtkPoolPost> parseOtkPoolPost(const uint8_t* data, size_t size) {
  if (data == nullptr || size > kMaxOtkPoolPostSize) return std::nullopt;
  ByteReader in(data, size);
  OtkPoolPost post;
  uint32_t e = 0, k = 0;
  const uint8_t* p = nullptr;
  // The X25519 count must fit before the Kyber count is read, so a huge E fails here, not by overflow.
  if (!in.be32(e) || e > kPoolMaxX25519 || in.remaining() < size_t{e} * kPoolX25519EntrySize) return std::nullopt;
  post.x25519.reserve(e);
  for (uint32_t i = 0; i < e; ++i) {
    OtkPoolPost::X25519Entry entry;
    if (!in.be32(entry.id) || !in.view(p, kX25519KeySize)) return std::nullopt;
    entry.publicKey = take(p, kX25519KeySize);
    post.x25519.push_back(std::move(entry));
  }
  // The rest must now fit exactly: K = 1 needs 1637 + 3373 = 5010 bytes. The count is bounded
  // before it is multiplied, and E = 0 with K = 0 ends here.
  if (!in.be32(k) || !validCounts(e, k) || in.remaining() != size_t{k} * kPoolKyberEntrySize + kPoolSignaturesSize)
    return std::nullopt;
  post.kyber.reserve(k);
  for (uint32_t i = 0; i < k; ++i) {
    OtkPoolPost::KyberEntry entry;
    if (!in.be32(entry.id) || !in.view(p, kKyberKeySize)) return std::nullopt;
    entry.publicKey = take(p, kKyberKeySize);
    if (!in.view(p, kKyberSignatureSize)) return std::nullopt;
    entry.signature = take(p, kKyberSignatureSize);
    post.kyber.push_back(std::move(entry));
  }
  if (!in.view(p, kPoolEd25519SignatureSize)) return std::nullopt;
  post.ed25519Signature = take(p, kPoolEd25519SignatureSize);
  if (!in.view(p, kPoolMlDsaSignatureSize)) return std::nullopt;
  post.mldsaSignature = take(p, kPoolMlDsaSignatureSize);
  // Sizes are right by construction at this point; the type bytes are first checked here.
  if (!in.atEnd() || !entriesValid(post)) return std::nullopt;
  return post;
}

std::vector<uint8_t> writeOtkPoolPostUnsigned(const OtkPoolPost& post) {
  // Checking before writing also keeps the counts small enough for their 32-bit casts.
  if (!entriesValid(post)) throw std::invalid_argument("pool post field");
  Bytes out;
  out.reserve(post.unsignedSize());
  putBe32(out, static_cast<uint32_t>(post.x25519.size()));
  for (const auto& e : post.x25519) {
    putBe32(out, e.id);
    putBytes(out, e.publicKey.data(), e.publicKey.size());
  }
  putBe32(out, static_cast<uint32_t>(post.kyber.size()));
  for (const auto& k : post.kyber) {
    putBe32(out, k.id);
    putBytes(out, k.publicKey.data(), k.publicKey.size());
    putBytes(out, k.signature.data(), k.signature.size());
  }
  return out;
}

std::vector<uint8_t> writeOtkPoolPost(const OtkPoolPost& post) {
  // Signature sizes are checked here because the unsigned writer ignores them, which lets it be
  // called before there is any signature.
  if (post.ed25519Signature.size() != kPoolEd25519SignatureSize ||
      post.mldsaSignature.size() != kPoolMlDsaSignatureSize)
    throw std::invalid_argument("pool post signature");
  Bytes out = writeOtkPoolPostUnsigned(post);
  out.reserve(out.size() + kPoolSignaturesSize);
  putBytes(out, post.ed25519Signature.data(), post.ed25519Signature.size());
  putBytes(out, post.mldsaSignature.data(), post.mldsaSignature.size());
  return out;
}

}  // namespace kx::corestate
