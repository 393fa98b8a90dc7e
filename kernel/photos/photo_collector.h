#pragma once
// Collects the chunks of photos as they arrive, per sender and photo, within strict limits: two
// photos per sender and four in all at once, 3 MiB reserved in all, a per-sender budget that
// counts what that sender already has stored, ten minutes to finish. Lives in memory only;
// remembers finished and poisoned photos for ten minutes so a repeat changes nothing.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel/photos/photo_chunks.h"

namespace kx::photos {

struct FinishedPhoto {
  std::string sender;
  std::string pid;
  Bytes thumb;
  Bytes full;
  int64_t startedAt = 0;
  // The carrier hashes of the posts that brought its chunks (those given to `add`), so they can
  // be deleted from the network once the photo is kept.
  std::vector<std::string> posts;
};

enum class CollectVerdict { Partial, Done, Dup, Bad, Busy };

struct CollectResult {
  CollectVerdict verdict = CollectVerdict::Bad;
  std::optional<FinishedPhoto> photo;  // for Done
  // Posts that will never be needed again (a poisoned or dropped collection's, a duplicate's).
  std::vector<std::string> releasedPosts;
};

class PhotoCollector {
 public:
  // `storedBytes(sender)`: the bytes that sender already has in the photo store.
  explicit PhotoCollector(std::function<size_t(const std::string& sender)> storedBytes);

  // One received chunk (`content` is the message's content object). `post` is the carrier's hash
  // of the post it came in ("" when none).
  CollectResult add(const std::string& sender, const Value& content, int64_t now, const std::string& post = "");

  // A finished photo whose keeping failed: forgotten as finished, so its chunks, fetched again,
  // are collected again.
  void forgetFinished(const std::string& sender, const std::string& pid);

  // Drops collections past their time (remembered as bad) and lapsed memories, as every `add`
  // does first; answers the posts of the collections dropped.
  std::vector<std::string> expire(int64_t now) {
    std::vector<std::string> released;
    expire(now, released);
    return released;
  }

  void clear();
  size_t collecting() const;
  size_t reserved() const;

 private:
  struct Assembly {
    std::string sender;
    std::string pid;
    int64_t of = 0;
    int64_t len = 0;
    int64_t startedAt = 0;
    uint64_t order = 0;  // creation order, to tell collections started in the same millisecond apart
    size_t reservation = 0;
    std::map<int64_t, Bytes> parts;
    std::vector<std::string> posts;
  };
  struct Remembered {
    std::string key;
    int64_t at = 0;
  };
  using Memory = std::deque<Remembered>;

  void expire(int64_t now, std::vector<std::string>& released);
  // Drops the collection under `key` (if any), releasing its posts, and remembers the key as bad.
  void poison(const std::string& key, int64_t now, std::vector<std::string>& released);
  // Starts a collection for a part of a photo not seen before; false (nothing changed) when the
  // limits do not allow it.
  bool admit(const std::string& sender, const std::string& key, const PhotoPart& part, int64_t now,
             std::vector<std::string>& released);

  std::function<size_t(const std::string& sender)> storedBytes_;
  std::map<std::string, Assembly> assemblies_;
  Memory finished_;
  Memory bad_;
  size_t reserved_ = 0;
  uint64_t nextOrder_ = 0;
};

}  // namespace kx::photos
