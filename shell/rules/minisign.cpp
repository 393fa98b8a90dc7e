/*
 * Decodes minisign public keys and signature files and decides whether a block of data carries a
 * valid signature. Both parsers cut the text into lines, decode the Base64 and accept a result
 * only at its exact byte length, so the fixed offsets used afterwards stay in range. Verification
 * returns at the first fault and hands out the trusted comment only after both signatures hold.
 * That comment can then go through signedVersion, which checks no signature itself and so must be
 * given verified text.
 */
#include "shell/rules/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "shell/rules/base64_text.h"

namespace kx::shell {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kPublicKeyAlgorithm = "Ed";
constexpr std::string_view kHashedAlgorithm = "ED";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::size_t kAlgorithmBytes = 2;
// Algorithm, key id and payload lie back to back: 2 + 8 + 32 = 42 bytes for a key line, 2 + 8 + 64
// = 74 for a signature line.
constexpr std::size_t kPublicKeyLineBytes = kAlgorithmBytes + kMinisignKeyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureLineBytes = kAlgorithmBytes + kMinisignKeyIdBytes + crypto_sign_BYTES;
constexpr std::size_t kPrehashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512
constexpr std::string_view kVersionToken = "version:";

// The key array's length is written as a plain 32 in the header; a mismatch with libsodium's size
// stops the build here rather than shifting a copy or a read.
static_assert(sizeof(MinisignKey::key) == crypto_sign_PUBLICKEYBYTES);
static_assert(kPrehashBytes == 64);

// The text split at \n, a \r before each \n dropped; a final line break ends the last line rather
// than starting an empty one.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Empty text gives no lines, and "a\n\n" gives "a" and an empty second line. The views point
  // into the caller's text, which must outlive them.
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<MinisignKey> keyFromLine(std::string_view line) {
  const auto bytes = decodeBase64(line, kPublicKeyLineBytes);
  if (!bytes || bytes->size() != kPublicKeyLineBytes) return std::nullopt;
  // The length check above comes first, since comparing and copying at fixed offsets would read
  // past a shorter result.
  if (std::memcmp(bytes->data(), kPublicKeyAlgorithm.data(), kAlgorithmBytes) != 0) return std::nullopt;
  MinisignKey key{};
  std::memcpy(key.keyId.data(), bytes->data() + kAlgorithmBytes, kMinisignKeyIdBytes);
  std::memcpy(key.key.data(), bytes->data() + kAlgorithmBytes + kMinisignKeyIdBytes, key.key.size());
  return key;
}

SignatureCheck fault(SignatureFault f) { return SignatureCheck{f, {}}; }

}  // namespace

std::optional<MinisignKey> parseMinisignPublicKey(std::string_view fileText) {
  const auto lines = splitLines(fileText);
  if (lines.size() == 1) return keyFromLine(lines[0]);
  if (lines.size() == 2 && startsWith(lines[0], kUntrustedPrefix)) return keyFromLine(lines[1]);
  return std::nullopt;
}

std::optional<MinisignKey> parseMinisignKeySetting(std::string_view base64OfFile) {
  // A public key file is about 110 bytes; the room above that is for a longer comment.
  constexpr std::size_t kMaxKeyFileBytes = 1024;
  const auto file = decodeBase64(base64OfFile, kMaxKeyFileBytes, " \t\r\n");
  if (!file) return std::nullopt;
  return parseMinisignPublicKey(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::string_view describeSignatureFault(SignatureFault f) {
  switch (f) {
    case SignatureFault::Malformed:
      return "the signature file is malformed";
    case SignatureFault::UnknownAlgorithm:
      return "the signature uses an unknown algorithm";
    case SignatureFault::WrongKey:
      return "the signature was made with another key";
    case SignatureFault::BadSignature:
      return "the signature does not match the file";
    case SignatureFault::BadTrustedComment:
      return "the trusted comment's signature does not verify";
  }
  return "the signature is not valid";
}

SignatureCheck verifyMinisign(std::string_view signatureFileText, std::span<const unsigned char> data,
                              const MinisignKey& key) {
  if (signatureFileText.size() > kMaxSignatureFileBytes) return fault(SignatureFault::Malformed);
  const auto lines = splitLines(signatureFileText);
  // Exactly four lines: one more blank line after the last makes five and is Malformed.
  if (lines.size() != 4 || !startsWith(lines[0], kUntrustedPrefix) || !startsWith(lines[2], kTrustedPrefix)) {
    return fault(SignatureFault::Malformed);
  }
  const auto signatureLine = decodeBase64(lines[1], kSignatureLineBytes);
  const auto globalSignature = decodeBase64(lines[3], crypto_sign_BYTES);
  if (!signatureLine || signatureLine->size() != kSignatureLineBytes || !globalSignature ||
      globalSignature->size() != crypto_sign_BYTES) {
    return fault(SignatureFault::Malformed);
  }
  const std::string_view trustedComment = lines[2].substr(kTrustedPrefix.size());

  const std::string_view algorithm(reinterpret_cast<const char*>(signatureLine->data()), kAlgorithmBytes);
  const bool prehashed = algorithm == kHashedAlgorithm;
  if (!prehashed && algorithm != kLegacyAlgorithm) return fault(SignatureFault::UnknownAlgorithm);
  // Matching ids prove nothing by themselves, as they are plain bytes in the file; the comparison
  // lets a different key be reported as WrongKey before any signature work.
  if (std::memcmp(signatureLine->data() + kAlgorithmBytes, key.keyId.data(), kMinisignKeyIdBytes) != 0) {
    return fault(SignatureFault::WrongKey);
  }
  const unsigned char* signature = signatureLine->data() + kAlgorithmBytes + kMinisignKeyIdBytes;

  std::array<unsigned char, kPrehashBytes> hash{};
  // The hash array is declared outside the branch because signedBytes may view it until the check
  // below is done.
  std::span<const unsigned char> signedBytes = data;
  if (prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    signedBytes = hash;
  }
  if (crypto_sign_verify_detached(signature, signedBytes.data(), signedBytes.size(), key.key.data()) != 0) {
    return fault(SignatureFault::BadSignature);
  }

  // The signature comes first, then the comment without its prefix or line ending: a 20-byte
  // comment gives a message of 64 + 20 = 84 bytes.
  std::vector<unsigned char> globalMessage(signature, signature + crypto_sign_BYTES);
  globalMessage.insert(globalMessage.end(), trustedComment.begin(), trustedComment.end());
  if (crypto_sign_verify_detached(globalSignature->data(), globalMessage.data(), globalMessage.size(),
                                  key.key.data()) != 0) {
    return fault(SignatureFault::BadTrustedComment);
  }
  return SignatureCheck{std::nullopt, std::string(trustedComment)};
}

std::optional<std::string> signedVersion(std::string_view trustedComment) {
  // "timestamp:5 version:1.4.0" yields "1.4.0", while "file version:" yields nullopt because the
  // token's value is empty.
  std::optional<std::string_view> found;
  std::size_t at = 0;
  while (at < trustedComment.size()) {
    const auto start = trustedComment.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const auto end = trustedComment.find_first_of(" \t", start);
    const std::string_view token = trustedComment.substr(start, end == std::string_view::npos ? end : end - start);
    if (startsWith(token, kVersionToken)) {
      // A second token is refused even when it repeats the same value, so no reader can pick a
      // different one of the two.
      if (found) return std::nullopt;
      found = token.substr(kVersionToken.size());
    }
    if (end == std::string_view::npos) break;
    at = end;
  }
  if (!found || found->empty()) return std::nullopt;
  return std::string(*found);
}

}  // namespace kx::shell
