#pragma once
// The owner key handed to the interface from a file named on the command line. The file is
// optional and every problem with it is silent: the key simply is not handed over.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::shell {

inline constexpr std::string_view kOwnerUnlockFileOption = "--owner-unlock-file";
inline constexpr std::size_t kMaxOwnerKeyFileBytes = 4096;
inline constexpr std::size_t kMinOwnerKeyBytes = 16;
inline constexpr std::size_t kMaxOwnerKeyBytes = 1024;

// The argument after the first "--owner-unlock-file" (args[0] is the program itself); nullopt when
// the option is absent or is the last argument.
[[nodiscard]] std::optional<std::string> ownerKeyPathFrom(const std::vector<std::string>& args);

// The key in the file at `path`, or nullopt. Refused: anything but a regular file (a symbolic link
// is not followed, even when it names one), a file over 4096 bytes, text that is not strict UTF-8,
// and a key (after trimming) outside 16..1024 bytes or holding a control character.
//
// Trimming takes Unicode white space (the White_Space property: ASCII space, \t \n \v \f \r, and
// also NEL, NO-BREAK SPACE, the typographic spaces, U+2028/U+2029 and IDEOGRAPHIC SPACE) from both
// ends. A key pasted from a document or a web page often picks up a no-break or ideographic space
// at an edge, and no key is meant to begin or end with one; inside the key every character but
// the controls is kept as it is.
//
// Every buffer that held file bytes is wiped before it is freed. The caller owns the returned
// key and wipes it (sodium_memzero over its bytes) once handed over.
[[nodiscard]] std::optional<std::string> readOwnerKeyFile(const std::filesystem::path& path);

// The key from raw file bytes: the UTF-8, trimming, length and control-character rules above.
[[nodiscard]] std::optional<std::string> ownerKeyFromText(std::string_view fileText);

// window.__kestrixOwnerUnlockPending=<key as a JSON string literal>;;
// window.dispatchEvent(new Event('kestrix-owner-unlock-file')); — on one line, built in one
// allocation so no stray copy of the key is left in freed memory; the caller wipes the result.
[[nodiscard]] std::string ownerKeyScript(std::string_view key);

}  // namespace kx::shell
