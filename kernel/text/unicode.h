#pragma once
// Unicode normalisation of user text: codes are compared and derived from in NFKC, recovery words
// in NFC. Both return nullopt for text that is not valid UTF-8. Results may be secrets; the
// intermediate buffers are wiped.

#include <optional>
#include <string>

namespace kx {

std::optional<std::string> normalizeNfkc(const std::string& text);
std::optional<std::string> normalizeNfc(const std::string& text);

}  // namespace kx
