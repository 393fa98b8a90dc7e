/*
 * Two awaited steps in a fixed order: the rename starts only once the temporary write has
 * succeeded.
 */
#include "kernel/storage/atomic_replace.h"

namespace kx {

Task<void> replaceAtomically(FileLayer& files, std::string path, Bytes data) {
  const std::string tmp = path + ".tmp";
  co_await files.writeFile(tmp, std::move(data), "w");
  co_await files.rename(tmp, path);
}

}  // namespace kx
