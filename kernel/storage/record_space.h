#pragma once
// One record space of a sealed record database: a marker store saying which records exist and a
// member store holding each record's members as byte values. A record changes only as a whole, in
// one transaction, optionally guarded by the current bytes of one of its members.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

using RecordMembers = std::map<std::string, Bytes>;

// Guards a write: `key` must currently hold exactly `bytes`, or be absent when `bytes` is empty.
struct MemberMatch {
  std::string key;
  std::optional<Bytes> bytes;
};

struct RecordWriteGuard {
  bool ifAbsent = false;
  std::optional<MemberMatch> ifMatch;
};

class RecordSpace {
 public:
  // `markers` and `members` are store names of `db`, e.g. "ids" and "blobs".
  RecordSpace(std::shared_ptr<Database> db, std::string markers, std::string members);

  // Nullopt when the record does not exist. Members without the record's marker, or values that
  // are not byte strings, fail with StoreError.
  Task<std::optional<RecordMembers>> read(std::string id);
  // Writes and deletes members and sets the marker, all or nothing. Repeated keys fail with
  // StoreError before anything is written; a guard that does not hold fails with RecordExistsError
  // (ifAbsent) or RecordConflictError (ifMatch).
  Task<void> transaction(std::string id, std::vector<std::pair<std::string, Bytes>> puts,
                         std::vector<std::string> deletes, RecordWriteGuard guard = {});
  // Deletes the marker and every member.
  Task<void> forget(std::string id);

 private:
  std::shared_ptr<Database> db_;
  std::string markers_;
  std::string members_;
};

}  // namespace kx
