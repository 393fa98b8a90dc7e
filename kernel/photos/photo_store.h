#pragma once
// The sealed photo store: an index ("nodra/photos", sealed JSON {v:1, items}) and one sealed blob
// per photo ("nodra/photo-<rid>": 4-byte big-endian thumbnail length, thumbnail, full JPEG), in
// the profile's "files" store. Strict limits — 50 photos and 12 MiB in all, 10 photos and 1 MiB
// per contact, 30 days — enforced by eviction, oldest first. Every write is one batch (blob,
// index, victims' blobs deleted); operations run one after another and under the named lock
// "nodra-photos" so two windows on one profile never interleave. An index that cannot be opened
// is never replaced: writes fail and reads answer nothing until it reads again.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/async/write_queue.h"
#include "kernel/photos/photo_format.h"
#include "kernel/platform/platform.h"
#include "kernel/storage/sealer.h"

namespace kx::photos {

inline constexpr const char* kPhotoIndexPath = "nodra/photos";
inline constexpr const char* kPhotoBlobPrefix = "nodra/photo-";
inline constexpr const char* kPhotoLock = "nodra-photos";

// A stored record: rid, peer, msgId, ts, bytes, optional sent, optional own (the user sent it),
// optional expiresAt (ms; the chat's disappearing timer).
struct PhotoRecord {
  std::string rid;
  std::string peer;
  std::string msgId;
  int64_t ts = 0;
  int64_t bytes = 0;
  std::optional<int64_t> sent;
  bool own = false;
  std::optional<int64_t> expiresAt;
};
nlohmann::json toJson(const PhotoRecord& record);

struct NewPhoto {
  std::string peer;
  std::string msgId;
  int64_t ts = 0;
  std::optional<int64_t> sent;
  bool own = false;
  std::optional<int64_t> expiresAt;
  Bytes thumb;
  Bytes full;
};

// Why a put failed: "quota" (the storage is full), "unreadable" (the index cannot be opened),
// "invalid" (the photo breaks the record rules), "storage" (any other failure).
class PhotoStoreError : public std::runtime_error {
 public:
  PhotoStoreError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

struct PhotoView {
  Bytes thumb;
  Bytes full;
};

class PhotoStore {
 public:
  PhotoStore(Database& db, std::shared_ptr<const Sealer> sealer, LockService& locks, RandomSource& random);

  // The record kept (an existing one for the same peer and msgId is returned as it is).
  Task<PhotoRecord> put(NewPhoto photo);
  // The peer's records ordered by ts (ties by index position); empty when the index is unreadable.
  Task<std::vector<PhotoRecord>> list(std::string peer);
  // Every record (for the storage use and the purge); empty when unreadable.
  Task<std::vector<PhotoRecord>> all();
  Task<std::optional<PhotoView>> view(std::string peer, std::string msgId);
  // Stored bytes per peer, kept in memory from the last index read (for the collector's budget).
  size_t bytesOf(const std::string& peer) const;

  // Removes records older than 30 days before `now`, past their expiresAt, or matching `drop`,
  // with their blobs, in one batch (no write when nothing goes). Returns how many went. Like
  // put, fails with PhotoStoreError when the index is unreadable or the write fails.
  Task<size_t> purge(int64_t now, std::function<bool(const PhotoRecord&)> drop = {});
  Task<size_t> removePeer(std::string peer);
  Task<size_t> remove(std::string peer, std::string msgId);

  // After a lock or logout: nothing in memory is kept.
  void reset();

 private:
  struct Entry {
    PhotoRecord record;
    nlohmann::json stored;  // the record as it stands in the index, written back unchanged
  };
  // The index as read: the records served, in index order, and valid records held back because
  // they lie beyond the store's limits (kept in the index as they are, but never served).
  struct Index {
    std::vector<Entry> served;
    std::vector<Entry> held;
  };

  // Nullopt when the index exists but cannot be opened or parsed. Refreshes the bytes per peer.
  Task<std::optional<Index>> load();
  Task<PhotoRecord> putNow(NewPhoto photo);
  Task<std::vector<PhotoRecord>> listNow(std::optional<std::string> peer);
  Task<std::optional<PhotoView>> viewNow(std::string peer, std::string msgId);
  Task<size_t> removeNow(std::function<bool(const PhotoRecord&)> gone);
  // One batch: the blobs, the index of `served` then `held`, and the deletion of `deletes` and of
  // every blob the new index does not name.
  Task<void> write(std::vector<std::pair<std::string, nlohmann::json>> blobs, const std::vector<Entry>& served,
                   const std::vector<Entry>& held, std::vector<std::string> deletes);
  void remember(const std::vector<Entry>& served);

  Database& db_;
  std::shared_ptr<const Sealer> sealer_;
  LockService& locks_;
  RandomSource& random_;
  WriteQueue queue_;
  std::map<std::string, size_t> bytesByPeer_;
};

}  // namespace kx::photos
