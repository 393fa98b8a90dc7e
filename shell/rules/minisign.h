#pragma once
// minisign signatures (Ed25519), checked with libsodium alone.
//
// Public key file:  "untrusted comment: …"\n  Base64("Ed" || key id (8) || public key (32))\n
// Signature file:   "untrusted comment: …"\n
//                   Base64(algorithm (2) || key id (8) || signature (64))\n
//                   "trusted comment: " text\n
//                   Base64(global signature (64))\n
// Algorithm "ED" signs the BLAKE2b-512 hash of the data, the legacy "Ed" the data itself. The
// global signature covers the signature and the trusted comment text, so the trusted comment
// (which carries the release's version) cannot be swapped onto another signature.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx::shell {

inline constexpr std::size_t kMinisignKeyIdBytes = 8;
inline constexpr std::size_t kMaxSignatureFileBytes = 4096;

struct MinisignKey {
  std::array<unsigned char, kMinisignKeyIdBytes> keyId;
  std::array<unsigned char, 32> key;
};

// The two-line public key file, or its Base64 key line alone. Lines may end in \n or \r\n; the
// last line's ending is optional.
[[nodiscard]] std::optional<MinisignKey> parseMinisignPublicKey(std::string_view fileText);

// The build setting form: Base64 of the whole two-line file. Line breaks and spaces in the
// setting are ignored, so the output of a wrapping Base64 tool works as it is.
[[nodiscard]] std::optional<MinisignKey> parseMinisignKeySetting(std::string_view base64OfFile);

enum class SignatureFault { Malformed, UnknownAlgorithm, WrongKey, BadSignature, BadTrustedComment };

[[nodiscard]] std::string_view describeSignatureFault(SignatureFault fault);

struct SignatureCheck {
  std::optional<SignatureFault> fault;
  std::string trustedComment;  // set only when both signatures verified
  [[nodiscard]] bool ok() const { return !fault.has_value(); }
};

// Checks the signature file against `data` and `key`: the structure (Malformed), the algorithm
// (UnknownAlgorithm), the key id (WrongKey), the signature over the data (BadSignature), then the
// global signature over the trusted comment (BadTrustedComment).
[[nodiscard]] SignatureCheck verifyMinisign(std::string_view signatureFileText, std::span<const unsigned char> data,
                                            const MinisignKey& key);

// The value of the one "version:" token of a trusted comment (tokens separated by tabs or
// spaces); nullopt when there is none, when there are two, or when it is empty.
[[nodiscard]] std::optional<std::string> signedVersion(std::string_view trustedComment);

}  // namespace kx::shell
