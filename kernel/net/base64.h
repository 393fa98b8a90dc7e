#pragma once
// Standard Base64 with padding, as the Session network's JSON-RPC carries bytes.

#include <optional>
#include <string>

#include "kernel/platform/platform.h"

namespace kx {

std::string toBase64(const uint8_t* data, size_t size);
inline std::string toBase64(const Bytes& bytes) { return toBase64(bytes.data(), bytes.size()); }
inline std::string toBase64(const std::string& text) {
  return toBase64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
// Nullopt for anything that is not canonical standard Base64 (whitespace is not skipped).
std::optional<Bytes> fromBase64(const std::string& text);

std::string toHex(const uint8_t* data, size_t size);
// Nullopt unless `text` is exactly `size` bytes of hexadecimal (either case).
std::optional<Bytes> fromHex(const std::string& text, size_t size);

}  // namespace kx
