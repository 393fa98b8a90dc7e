#pragma once
// Files of the profile as entries of the "files" store, with file-system style errors: the code
// ("ENOENT", "EEXIST", "EBADF") for callers to test and a message naming the path.

#include <memory>
#include <optional>
#include <string>

#include "kernel/platform/platform.h"

namespace kx {

// The directory and the name joined by "/", with runs of "/" collapsed to one.
std::string joinPath(const std::string& directory, const std::string& name);

class FileLayer;

// A file created by open(p, "wx"): its content can be replaced until it is closed.
class FileHandle {
 public:
  FileHandle(FileLayer& files, std::string path) : files_(files), path_(std::move(path)) {}
  Task<void> writeFile(Bytes data);
  Task<void> close();

 private:
  FileLayer& files_;
  std::string path_;
  bool closed_ = false;
};

class FileLayer {
 public:
  explicit FileLayer(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  Task<Bytes> readFile(std::string path);
  // Flag "w" (or empty) replaces; "wx" creates only when absent. Storage failures pass through.
  Task<void> writeFile(std::string path, Bytes data, std::string flag = "w");
  Task<std::unique_ptr<FileHandle>> open(std::string path, std::string flag);
  Task<void> rename(std::string from, std::string to);
  Task<void> rm(std::string path, bool force = false);
  // Directories are only name prefixes.
  void mkdir(const std::string&) {}

  Database& database() { return *db_; }

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kx
