#pragma once
// Putting a verified release in place of the running program, beside it in the same directory so
// every step is a rename within one file system. The running name always names a complete,
// executable program: the old one until a single rename swaps in the new one.

#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace kx::shell {

struct InstallOutcome {
  bool ok = false;
  std::string error;
};

// "<dir>/.<name>.update", where the new program is written before it replaces "<dir>/<name>".
[[nodiscard]] std::filesystem::path stagedUpdatePath(const std::filesystem::path& runningBinary);
// "<dir>/<name>.previous", the program that ran before the last install.
[[nodiscard]] std::filesystem::path previousBinaryPath(const std::filesystem::path& runningBinary);

// Writes `data` to the staged file (created afresh, mode 0755, flushed to disk), reads it back and
// lets `verify` judge the bytes that are actually on disk; then keeps the running program as
// "<name>.previous" (a hard link, replacing an older one) and renames the staged file over the
// running name, and flushes the directory. `runningBinary` is the program's real path (for
// example from /proc/self/exe), not a symbolic link to it: a link is refused.
// On any failure before the final rename the staged file is removed and the running program is
// untouched. A failure to flush the directory after the rename is not reported: the new program
// is in place by then, and undoing the rename would need the same flush.
[[nodiscard]] InstallOutcome installBeside(const std::filesystem::path& runningBinary,
                                           std::span<const unsigned char> data,
                                           const std::function<bool(std::span<const unsigned char>)>& verify);

// Moves "<name>.previous" back over the running name (when starting the new program failed) and
// flushes the directory. False when there is no previous program or the rename fails.
[[nodiscard]] bool restorePrevious(const std::filesystem::path& runningBinary);

}  // namespace kx::shell
