/*
 * Maps file operations onto whole entries of one database store, keyed by path, and turns absent
 * or taken keys into errors with file-system codes. A handle has no position or buffer: each write
 * through it goes back to the layer and replaces the entire content.
 */
#include "kernel/storage/file_layer.h"

#include "kernel/storage/profile_database.h"
#include "kernel/storage/storage_error.h"

namespace kx {

namespace {

FileError missing(const std::string& path) { return FileError("ENOENT", "ENOENT: no such file, '" + path + "'"); }
FileError exists(const std::string& path) { return FileError("EEXIST", "EEXIST: file already exists, '" + path + "'"); }
FileError unsupported(const std::string& flag) { return FileError("EINVAL", "unsupported flag '" + flag + "'"); }

}  // namespace

// "nodra/" and "/account.key" give "nodra/account.key". Paths are plain keys, so two spellings of
// one path would be two files.
std::string joinPath(const std::string& directory, const std::string& name) {
  const std::string joined = directory + "/" + name;
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

Task<Bytes> FileLayer::readFile(std::string path) {
  auto value = co_await db_->get(kFilesStore, path);
  if (!value) throw missing(path);
  // A file entry is a byte string; text stored by an older writer is taken as its UTF-8 bytes.
  if (value->is_binary()) co_return std::move(static_cast<Bytes&>(value->get_binary()));
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    co_return Bytes(text.begin(), text.end());
  }
  // An entry of another type is reported as EIO, so callers that test for ENOENT do not take it
  // for a missing file.
  throw FileError("EIO", "EIO: unreadable file, '" + path + "'");
}

Task<void> FileLayer::writeFile(std::string path, Bytes data, std::string flag) {
  if (flag.empty() || flag == "w") {
    co_await db_->put(kFilesStore, path, Value::binary(std::move(data)));
  } else if (flag == "wx") {
    // Test and insertion are one database call, leaving no gap in which another writer could take
    // the path.
    const bool added = co_await db_->addIfAbsent(kFilesStore, path, Value::binary(std::move(data)));
    if (!added) throw exists(path);
  } else {
    throw unsupported(flag);
  }
}

Task<std::unique_ptr<FileHandle>> FileLayer::open(std::string path, std::string flag) {
  if (flag != "wx") throw unsupported(flag);
  // The empty entry claims the path at once; until the first write through the handle, it reads as
  // a file of zero bytes.
  co_await writeFile(path, Bytes(), "wx");
  co_return std::make_unique<FileHandle>(*this, path);
}

Task<void> FileLayer::rename(std::string from, std::string to) {
  // Only a missing source is reported here. A caller that must not lose an existing target checks
  // for it first, as setAside() does.
  const bool moved = co_await db_->move(kFilesStore, from, to);
  if (!moved) throw missing(from);
}

Task<void> FileLayer::rm(std::string path, bool force) {
  // Force skips only the existence check; a failure of the deletion itself still reaches the
  // caller.
  if (!force) {
    const auto existing = co_await db_->get(kFilesStore, path);
    if (!existing) throw missing(path);
  }
  co_await db_->erase(kFilesStore, path);
}

Task<void> FileHandle::writeFile(Bytes data) {
  if (closed_) throw FileError("EBADF", "EBADF: file is closed, '" + path_ + "'");
  co_await files_.writeFile(path_, std::move(data), "w");
}

// Nothing needs flushing, since each write is stored by the time its task completes. Closing twice
// does no harm.
Task<void> FileHandle::close() {
  closed_ = true;
  co_return;
}

}  // namespace kx
