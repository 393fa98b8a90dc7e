#pragma once
// Replaces a file's content all-or-nothing: the bytes go to "<file>.tmp", which is then renamed
// over the file in one transaction. A failure before the rename leaves the old file as it was; a
// stale ".tmp" is simply overwritten by the next write.

#include <string>

#include "kernel/storage/file_layer.h"

namespace kx {

Task<void> replaceAtomically(FileLayer& files, std::string path, Bytes data);

}  // namespace kx
