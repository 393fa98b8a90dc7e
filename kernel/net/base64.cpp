#include "kernel/net/base64.h"

#include <sodium.h>

#include <algorithm>

namespace kx {

std::string toBase64(const uint8_t* data, size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::optional<Bytes> fromBase64(const std::string& text) {
  // libsodium's decoder reads some bytes outside the alphabet as letters (0xC3 0xBB decodes like
  // "//"), so two different texts could stand for one post: only the alphabet and padding pass.
  const bool alphabetOnly = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
  });
  if (!alphabetOnly) return std::nullopt;
  Bytes out(text.size() / 4 * 3 + 3);
  size_t size = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string toHex(const uint8_t* data, size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.resize(size * 2);
  return out;
}

std::optional<Bytes> fromHex(const std::string& text, size_t size) {
  // Checked first, so the buffer fits exactly and an odd number of digits is refused.
  if (text.size() != size * 2) return std::nullopt;
  Bytes out(size);
  size_t used = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &used, &end) != 0 || used != size ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace kx
