#pragma once
// Errors of the profile storage. File-layer failures carry a file-system style code that owners
// test; "store" is the short code of a refused or failed storage operation.

#include <stdexcept>
#include <string>

namespace kx {

class FileError : public std::runtime_error {
 public:
  FileError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// Refusals and collected failures of the storage layer; the message is the short code "store".
class StoreError : public std::runtime_error {
 public:
  StoreError() : std::runtime_error("store") {}
};

// A record write guarded by a member's bytes found other bytes there: someone wrote in between.
class RecordConflictError : public StoreError {};

// A record created with "only if absent" already existed.
class RecordExistsError : public std::runtime_error {
 public:
  RecordExistsError() : std::runtime_error("exists") {}
};

// A sealed file whose authenticator does not verify (wrong key or damaged bytes).
class SealError : public std::runtime_error {
 public:
  SealError() : std::runtime_error("sealed content could not be opened") {}
};

}  // namespace kx
