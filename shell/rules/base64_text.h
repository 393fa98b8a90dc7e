#pragma once
// Base64 in the original alphabet with padding, the form minisign files and the update manifest
// use. Decoding is libsodium's, which also refuses leftover bits and missing padding, so one
// byte string has one accepted spelling.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx::shell {

// nullopt unless all of `text` is Base64 of at most `maxBytes` bytes. Characters in `ignore`
// (for example line breaks of a wrapped setting) are skipped wherever they stand.
[[nodiscard]] std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::size_t maxBytes,
                                                                     const char* ignore = nullptr);

[[nodiscard]] std::string encodeBase64(std::span<const unsigned char> bytes);

}  // namespace kx::shell
