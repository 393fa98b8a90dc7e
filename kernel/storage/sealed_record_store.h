#pragma once
// Records whose members are sealed one by one and listed in an authenticated header, so that a
// record read back is exactly a record this master key wrote: nothing added, dropped, swapped or
// rolled back member by member. Every write rebuilds the header under the next generation and is
// guarded by the header it read, so of two writers racing on one record only the first lands.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/storage/record_space.h"
#include "kernel/storage/sealed_record_format.h"

namespace kx {

inline constexpr int kSealedRecordDatabaseVersion = 1;

// The two record spaces a sealed record database holds.
enum class RecordSpaceKind { Main, Vault };

// Opens (creating when missing) a sealed record database. A database whose stores differ from
// the five this format lays out is refused with StoreError.
Task<std::shared_ptr<Database>> openSealedRecordDatabase(Platform& platform, std::string name);

RecordSpace recordSpaceOf(std::shared_ptr<Database> db, RecordSpaceKind kind);

using OpenedMembers = std::map<std::string, SecretBytes>;

// Guards a write: `key` must currently open to exactly `bytes`, or be absent when `bytes` is empty.
struct SealedMatch {
  std::string key;
  std::optional<SecretBytes> bytes;
};

class SealedRecordStore {
 public:
  SealedRecordStore(RecordSpace space, const SecretBytes& master, RandomSource& random);

  // Nullopt when the record does not exist; any damage, and any record written under another
  // master key, fails with StoreError.
  Task<std::optional<OpenedMembers>> read(std::string id);
  // Fails with StoreError for a damaged record, a member key out of bounds or repeated, a delete
  // of a member that is not there, or a generation that would pass 2^64 - 1; with
  // RecordConflictError when `ifMatch` does not hold or another write landed since the read.
  Task<void> transaction(std::string id, std::vector<std::pair<std::string, SecretBytes>> puts,
                         std::vector<std::string> deletes, std::optional<SealedMatch> ifMatch = {});
  Task<void> forget(std::string id);

 private:
  struct Verified {
    RecordHeader header;
    OpenedMembers members;
  };
  Verified verify(const RecordMembers& raw) const;

  RecordSpace space_;
  RecordKeys keys_;
  RandomSource& random_;
};

}  // namespace kx
