#include "shell/rules/base64_text.h"

#include <sodium.h>

namespace kx::shell {

std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::size_t maxBytes,
                                                       const char* ignore) {
  std::vector<unsigned char> out(maxBytes);
  std::size_t length = 0;
  // With no end pointer libsodium fails unless the whole input was consumed; a result past
  // `maxBytes` fails as well.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string encodeBase64(std::span<const unsigned char> bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL libsodium writes
  return out;
}

}  // namespace kx::shell
