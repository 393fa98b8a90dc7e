/*
 * Puts photos back together from parts that arrive one at a time and gives a verdict on each part.
 * A part first triggers expiry, then passes the form check and the memories of bad and finished
 * keys, and only then joins an open collection or asks `admit` for a new one. A collection ends by
 * completing or through `poison`; both give back its reservation, so `reserved_` stays the sum
 * over `assemblies_`. Nothing here locks, so calls from several threads need ordering outside.
 */
#include "kernel/photos/photo_collector.h"

#include <algorithm>
#include <stdexcept>

#include "kernel/photos/photo_limits.h"
#include "kernel/text/unicode.h"

namespace kx::photos {

namespace {

// Without the zero byte, sender "ab" with pid "c" and sender "a" with pid "bc" would share the key
// "abc".
std::string keyOf(const std::string& sender, const std::string& pid) {
  std::string key = sender;
  key.push_back('\0');
  key += pid;
  return key;
}

// The limit is in characters; the byte test comes first so that an id over 1024 bytes is refused
// without being counted.
bool validSender(const std::string& sender) {
  if (sender.empty() || sender.size() > 4 * kSenderIdLimit) return false;
  return countCharacters(sender) <= kSenderIdLimit;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (!item.empty() && !contains(list, item)) list.push_back(item);
}

template <typename Memory>
bool recalls(const Memory& memory, const std::string& key) {
  return std::any_of(memory.begin(), memory.end(), [&key](const auto& r) { return r.key == key; });
}

template <typename Memory>
void forget(Memory& memory, const std::string& key) {
  memory.erase(std::remove_if(memory.begin(), memory.end(), [&key](const auto& r) { return r.key == key; }),
               memory.end());
}

// Newest last; a key remembered again moves to the end, and the oldest go past the limit.
template <typename Memory>
void remember(Memory& memory, const std::string& key, int64_t now) {
  forget(memory, key);
  memory.push_back({key, now});
  while (memory.size() > kRememberedKeys) memory.pop_front();
}

}  // namespace

PhotoCollector::PhotoCollector(std::function<size_t(const std::string& sender)> storedBytes)
    : storedBytes_(std::move(storedBytes)) {
  // An empty function would otherwise throw only when the first collection is admitted.
  if (!storedBytes_) throw std::invalid_argument("photo collector: stored bytes");
}

void PhotoCollector::expire(int64_t now, std::vector<std::string>& released) {
  for (auto it = assemblies_.begin(); it != assemblies_.end();) {
    if (now - it->second.startedAt > kAssemblyTimeoutMs) {
      // `poison` still reads the key after erasing the entry, so it gets a copy, and the iterator
      // steps on first because the erase invalidates it.
      const std::string key = it->first;
      ++it;
      poison(key, now, released);
    } else {
      ++it;
    }
  }
  // Keys poisoned just above carry `now`, so this sweep keeps them.
  auto stale = [now](const Remembered& r) { return now - r.at > kRememberMs; };
  finished_.erase(std::remove_if(finished_.begin(), finished_.end(), stale), finished_.end());
  bad_.erase(std::remove_if(bad_.begin(), bad_.end(), stale), bad_.end());
}

void PhotoCollector::poison(const std::string& key, int64_t now, std::vector<std::string>& released) {
  auto it = assemblies_.find(key);
  if (it != assemblies_.end()) {
    for (const auto& post : it->second.posts) addOnce(released, post);
    reserved_ -= it->second.reservation;
    assemblies_.erase(it);
  }
  // Done even when no collection was open, so a bad part that comes first also blocks the good
  // ones after it.
  remember(bad_, key, now);
}

bool PhotoCollector::admit(const std::string& sender, const std::string& key, const PhotoPart& part, int64_t now,
                           std::vector<std::string>& released) {
  if (!validSender(sender)) return false;
  // `len` leaves out the thumbnail, so one chunk is added for it: a 50000-byte photo reserves
  // 70480.
  const size_t reservation = static_cast<size_t>(part.len) + kChunkSize;

  const Assembly* oldest = nullptr;
  size_t senderCount = 0;
  size_t senderReserved = 0;
  for (const auto& [k, a] : assemblies_) {
    if (a.sender != sender) continue;
    ++senderCount;
    senderReserved += a.reservation;
    if (!oldest || a.startedAt < oldest->startedAt || (a.startedAt == oldest->startedAt && a.order < oldest->order)) {
      oldest = &a;
    }
  }
  // A sender's third photo replaces its oldest, so every limit is judged as if that one were
  // already gone; but it goes only once the new photo is sure to be taken, so a refused part never
  // costs a collection that was going well.
  const bool replacesOldest = oldest && senderCount >= kAssembliesPerSender;
  const size_t freed = replacesOldest ? oldest->reservation : 0;
  const size_t countAfter = assemblies_.size() - (replacesOldest ? 1 : 0);

  const size_t stored = storedBytes_(sender);
  const size_t senderNeeds = senderReserved - freed + reservation;
  // The first test keeps the unsigned subtraction from wrapping. With 1048576 bytes stored, 532480
  // remain, enough for two photos of 245760 plus a chunk each.
  if (stored > kPerSenderBudget || kPerSenderBudget - stored < senderNeeds) return false;
  if (countAfter + 1 > kAssembliesTotal) return false;
  if (reserved_ - freed + reservation > kReservationTotal) return false;

  if (replacesOldest) {
    // `oldest` points into the entry that `poison` erases, so its key is built beforehand and the
    // pointer is not used afterwards.
    const std::string oldestKey = keyOf(oldest->sender, oldest->pid);
    poison(oldestKey, now, released);
  }
  Assembly a;
  a.sender = sender;
  a.pid = part.pid;
  a.of = part.of;
  a.len = part.len;
  a.startedAt = now;
  a.order = nextOrder_++;
  a.reservation = reservation;
  assemblies_.emplace(key, std::move(a));
  reserved_ += reservation;
  return true;
}

CollectResult PhotoCollector::add(const std::string& sender, const Value& content, int64_t now,
                                  const std::string& post) {
  CollectResult result;
  auto& released = result.releasedPosts;
  expire(now, released);
  // For parts the collector does not keep: their post is released at once. It moves `result` out,
  // so each path calls it at most once and returns directly.
  auto answer = [&](CollectVerdict verdict) {
    addOnce(released, post);
    result.verdict = verdict;
    return std::move(result);
  };

  PartCheck check = checkPhotoPart(content);
  if (!check.part) {
    if (!check.badPid.empty() && validSender(sender)) poison(keyOf(sender, check.badPid), now, released);
    return answer(CollectVerdict::Bad);
  }
  PhotoPart& part = *check.part;
  const std::string key = keyOf(sender, part.pid);
  // A malformed part can poison a photo already finished, leaving its key in both memories; bad
  // then wins.
  if (recalls(bad_, key)) return answer(CollectVerdict::Bad);
  if (recalls(finished_, key)) return answer(CollectVerdict::Dup);

  auto it = assemblies_.find(key);
  if (it == assemblies_.end()) {
    if (!admit(sender, key, part, now, released)) return answer(CollectVerdict::Busy);
    it = assemblies_.find(key);
  } else {
    Assembly& a = it->second;
    // Every part must repeat the `of` and `len` of the part that opened the collection.
    if (part.of != a.of || part.len != a.len) {
      poison(key, now, released);
      return answer(CollectVerdict::Bad);
    }
    auto held = a.parts.find(part.n);
    if (held != a.parts.end()) {
      if (held->second == part.bytes) {
        // The same post seen again still carries the part this collection holds: keep it.
        if (contains(a.posts, post)) {
          result.verdict = CollectVerdict::Dup;
          return result;
        }
        return answer(CollectVerdict::Dup);
      }
      // Two different contents for one part number leave no way to tell which is right, so the
      // whole photo is dropped.
      poison(key, now, released);
      return answer(CollectVerdict::Bad);
    }
  }

  Assembly& a = it->second;
  a.parts.emplace(part.n, std::move(part.bytes));
  addOnce(a.posts, post);
  // Map keys are distinct, so the count shows completeness, provided `n` lies between 0 and `of` -
  // 1; otherwise `at` below would throw.
  if (static_cast<int64_t>(a.parts.size()) < a.of) {
    result.verdict = CollectVerdict::Partial;
    return result;
  }

  Bytes full;
  full.reserve(static_cast<size_t>(a.len));
  // Part 0 is the thumbnail. With `of` 4, parts 1 to 3 of 20480, 20480 and 9040 bytes make a `len`
  // of 50000.
  for (int64_t n = 1; n < a.of; ++n) {
    const Bytes& chunk = a.parts.at(n);
    full.insert(full.end(), chunk.begin(), chunk.end());
  }
  if (static_cast<int64_t>(full.size()) != a.len) {
    // The current post is already in `a.posts`, so `poison` releases it with the others.
    poison(key, now, released);
    result.verdict = CollectVerdict::Bad;
    return result;
  }
  FinishedPhoto photo;
  photo.sender = a.sender;
  photo.pid = a.pid;
  photo.thumb = std::move(a.parts.at(0));
  photo.full = std::move(full);
  photo.startedAt = a.startedAt;
  photo.posts = std::move(a.posts);
  reserved_ -= a.reservation;
  assemblies_.erase(it);

  remember(finished_, key, now);

  result.verdict = CollectVerdict::Done;
  result.photo = std::move(photo);
  return result;
}

// Leaves `bad_` alone: a key poisoned as well stays refused until that memory lapses.
void PhotoCollector::forgetFinished(const std::string& sender, const std::string& pid) {
  forget(finished_, keyOf(sender, pid));
}

// Releases no posts. `nextOrder_` runs on, as only the relative order matters.
void PhotoCollector::clear() {
  assemblies_.clear();
  finished_.clear();
  bad_.clear();
  reserved_ = 0;
}

size_t PhotoCollector::collecting() const { return assemblies_.size(); }

size_t PhotoCollector::reserved() const { return reserved_; }

}  // namespace kx::photos
