#include "shell/rules/owner_key_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "shell/rules/injected_script.h"
#include "shell/rules/utf8_text.h"

namespace kx::shell {

namespace {

constexpr std::string_view kScriptHead = "window.__kestrixOwnerUnlockPending=";
constexpr std::string_view kScriptTail = ";;window.dispatchEvent(new Event('kestrix-owner-unlock-file'));";

// Reading one byte past the limit tells a file that grew after the size checks from one that is
// exactly at the limit.
constexpr std::size_t kReadBytes = kMaxOwnerKeyFileBytes + 1;

struct WipedBuffer {
  std::array<char, kReadBytes> bytes{};
  ~WipedBuffer() { sodium_memzero(bytes.data(), bytes.size()); }
};

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

bool isAcceptableFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<std::size_t>(st.st_size) <= kMaxOwnerKeyFileBytes;
}

// Code point boundaries of `text` are known once it has passed isValidUtf8.
std::size_t lastCodePointStart(std::string_view text, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::optional<std::string> ownerKeyPathFrom(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != kOwnerUnlockFileOption) continue;
    if (i + 1 == args.size()) return std::nullopt;
    return args[i + 1];
  }
  return std::nullopt;
}

std::optional<std::string> ownerKeyFromText(std::string_view text) {
  if (!isValidUtf8(text)) return std::nullopt;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto cp = decodeUtf8At(text, begin);
    if (!isUnicodeWhiteSpace(cp->value)) break;
    begin += cp->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = lastCodePointStart(text, end);
    if (!isUnicodeWhiteSpace(decodeUtf8At(text, start)->value)) break;
    end = start;
  }
  const std::string_view key = text.substr(begin, end - begin);
  if (key.size() < kMinOwnerKeyBytes || key.size() > kMaxOwnerKeyBytes) return std::nullopt;
  for (std::size_t at = 0; at < key.size();) {
    const auto cp = decodeUtf8At(key, at);
    if (isControlCharacter(cp->value)) return std::nullopt;
    at += cp->length;
  }
  // Over the small-string size, so the characters live in one heap block that moves with the
  // string instead of being copied.
  return std::string(key);
}

std::optional<std::string> readOwnerKeyFile(const std::filesystem::path& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0 || !isAcceptableFile(before)) return std::nullopt;

  // O_NOFOLLOW and the second look through the descriptor close the gap in which the name could
  // be replaced by a link, a directory or a bigger file; O_NONBLOCK keeps a FIFO swapped in from
  // blocking the open.
  OpenFile file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0) return std::nullopt;
  struct stat opened {};
  if (::fstat(file.fd, &opened) != 0 || !isAcceptableFile(opened) || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino) {
    return std::nullopt;
  }

  WipedBuffer buffer;
  std::size_t length = 0;
  while (length < buffer.bytes.size()) {
    const ssize_t n = ::read(file.fd, buffer.bytes.data() + length, buffer.bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > kMaxOwnerKeyFileBytes) return std::nullopt;
  return ownerKeyFromText(std::string_view(buffer.bytes.data(), length));
}

std::string ownerKeyScript(std::string_view key) {
  std::string script;
  script.reserve(kScriptHead.size() + maxJsonScriptLiteralSize(key.size()) + kScriptTail.size());
  script += kScriptHead;
  std::string literal = jsonScriptLiteral(key);
  script += literal;
  sodium_memzero(literal.data(), literal.size());
  script += kScriptTail;
  return script;
}

}  // namespace kx::shell
