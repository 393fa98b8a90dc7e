/*
 * Remembers processed posts in two stages, so that a poll can fail without losing any. note
 * answers whether a key is new and holds it in noted_; commit moves the held keys into seen_ with
 * a time stamp, prunes and writes the file. Both sets belong to a single owner, and load restores
 * the owner and the stamped keys.
 */
#include "kernel/delivery/seen_log.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "kernel/net/base64.h"

namespace kx {

// The prefixes keep the two kinds of key apart, so a carrier hash can't match a digest of the
// bytes.
std::string postKey(const std::string& hash, const Bytes& ciphertext) {
  if (!hash.empty()) return "h:" + hash;
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, ciphertext.data(), ciphertext.size());
  return "c:" + toHex(digest, sizeof digest);
}

Task<void> SeenLog::load() {
  // Cleared first, so each early return below leaves an empty log.
  owner_.clear();
  seen_.clear();
  noted_.clear();
  Value stored;
  try {
    stored = co_await file_->read();
  } catch (...) {
    co_return;
  }
  if (!stored.is_object() || stored.value("v", Value()) != 1 || !stored.contains("owner") ||
      !stored["owner"].is_string() || !stored.contains("seen") || !stored["seen"].is_object()) {
    co_return;
  }
  owner_ = stored["owner"].get<std::string>();
  for (auto it = stored["seen"].begin(); it != stored["seen"].end(); ++it) {
    if (it.value().is_number_integer()) seen_[it.key()] = it.value().get<int64_t>();
  }
}

bool SeenLog::note(const std::string& owner, const std::string& key) {
  if (owner != owner_) {
    owner_ = owner;
    seen_.clear();
    noted_.clear();
  }
  // Checking noted_ as well catches a post offered twice within one poll, before any commit.
  if (seen_.count(key) || noted_.count(key)) return false;
  noted_.insert(key);
  return true;
}

Task<void> SeenLog::commit() {
  const int64_t now = clock_.nowMs();
  const size_t before = seen_.size();
  // Polls come every few seconds; a poll that brought nothing new must not rewrite the file.
  bool changed = !noted_.empty();
  for (const auto& key : noted_) seen_[key] = now;
  noted_.clear();
  // Compared against the cut-off rather than by age: a stamp read from the file can be any
  // integer, and its age would overflow.
  const int64_t oldest = now - kSeenKeepMs;
  for (auto it = seen_.begin(); it != seen_.end();) {
    it = it->second < oldest ? seen_.erase(it) : std::next(it);
  }
  // Sorting by stamp, then key, drops the oldest first: 20003 entries lose indexes 0 to 2. The
  // size check also keeps the unsigned subtraction from wrapping.
  if (seen_.size() > kSeenMaxEntries) {
    std::vector<std::pair<int64_t, std::string>> byAge;
    byAge.reserve(seen_.size());
    for (const auto& [key, at] : seen_) byAge.emplace_back(at, key);
    std::sort(byAge.begin(), byAge.end());
    for (size_t i = 0; i < byAge.size() - kSeenMaxEntries; ++i) seen_.erase(byAge[i].second);
  }
  // With nothing noted, seen_ can only shrink here, so a smaller size means that pruning alone
  // calls for a write.
  changed = changed || seen_.size() < before;
  if (!changed) co_return;
  Value seen = Value::object();
  for (const auto& [key, at] : seen_) seen[key] = at;
  Value file = Value::object();
  file["v"] = 1;
  file["owner"] = owner_;
  file["seen"] = std::move(seen);
  co_await file_->write(file);
}

Task<void> SeenLog::wipe() {
  owner_.clear();
  seen_.clear();
  noted_.clear();
  co_await file_->wipe();
}

}  // namespace kx
