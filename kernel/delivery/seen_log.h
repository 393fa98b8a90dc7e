#pragma once
// The posts already processed, kept across restarts in "seen.bin" so that a post the network
// offers again is not processed twice. Keys noted during a poll count only once the whole poll
// succeeded (commit); a failed poll forgets them (rollback) and the posts come again.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "kernel/storage/sealed_json_file.h"

namespace kx {

inline constexpr const char* kSeenFile = "seen.bin";
inline constexpr int64_t kSeenKeepMs = 360LL * 3600000;
inline constexpr size_t kSeenMaxEntries = 20000;

// "h:" + the carrier's hash, or "c:" + hex SHA-256 of the bytes when there is none.
std::string postKey(const std::string& hash, const Bytes& ciphertext);

class SeenLog {
 public:
  SeenLog(std::unique_ptr<SealedJsonFile> file, WallClock& clock) : file_(std::move(file)), clock_(clock) {}

  // A file that cannot be read or has another shape is an empty log.
  Task<void> load();
  // True when the key is new for this owner (and notes it); a different owner empties the log.
  bool note(const std::string& owner, const std::string& key);
  // Stamps the noted keys, drops old and surplus entries, writes the file.
  Task<void> commit();
  void rollback() { noted_.clear(); }
  // A post noted in this poll that is to be fetched again after a restart (a photo part kept on
  // the network until its photo is saved): it is not stamped at the commit.
  void unnote(const std::string& key) { noted_.erase(key); }
  Task<void> wipe();
  size_t size() const { return seen_.size(); }
  void close() { file_->freeze(); }
  Task<void> drain() { co_await file_->drain(); }

 private:
  std::unique_ptr<SealedJsonFile> file_;
  WallClock& clock_;
  std::string owner_;
  std::map<std::string, int64_t> seen_;
  std::set<std::string> noted_;
};

}  // namespace kx
