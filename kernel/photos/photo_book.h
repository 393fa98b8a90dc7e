#pragma once
// Photos as the kernel offers them: sending one (re-encoded away from the loop, cut into parts and
// queued in the outbox under the hourly limit), the sink that collects received parts and keeps
// finished photos once per poll, the calls that list and show kept photos, and the last photo
// problem per contact.
//
// A received photo is decoded and re-encoded by the kernel itself before it is kept, so the
// interface only ever shows bytes our own encoder wrote, never a stranger's file. Its parts stay
// on the network until it is kept: a photo whose keeping failed is fetched again after a restart.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kernel/async/background_work.h"
#include "kernel/photos/photo_collector.h"
#include "kernel/photos/photo_store.h"
#include "kernel/platform/platform.h"

namespace kx {

namespace texts {
inline constexpr const char* kPhotoFormat = "Only JPEG and PNG photos can be sent. Try another one.";
inline constexpr const char* kPhotoUnreadable = "This photo could not be read. Try another one.";
inline constexpr const char* kPhotoTooLarge = "This photo is too large to send. Try a smaller one.";
inline constexpr const char* kPhotoRate = "You can send up to 10 photos an hour. Try again later.";
inline constexpr const char* kPhotoNotAdded = "The photo could not be added. Try again.";
inline constexpr const char* kPhotoNoteFormat = "A photo arrived in a format that is not supported.";
inline constexpr const char* kPhotoNoteQuota = "Not enough space on this device to keep the photo.";
inline constexpr const char* kPhotoNoteFailed = "Photo could not be saved on this device.";
}  // namespace texts

// Finished photos waiting to be kept after a failed save, at most; beyond, the oldest is let go
// (its parts stay on the network and come back after a restart).
inline constexpr size_t kUnsavedPhotos = 4;

class PhotoBook {
 public:
  struct Hooks {
    // A contact photos are exchanged with: kept, and not a message request.
    std::function<bool(const std::string& peer)> knownContact;
    // The chat's disappearing time in ms (0 when off).
    std::function<int64_t(const std::string& peer)> disappearMs;
    // Queues the parts in the outbox; fails with KernelError "photo-rate", "bad-photo", or the
    // storage's error.
    std::function<Task<void>(std::string peer, Value parts, int64_t now)> queue;
    // A photo was kept or removed.
    std::function<void()> changed;
  };

  PhotoBook(Platform& platform, BackgroundWork& background, std::unique_ptr<photos::PhotoStore> store, Hooks hooks);
  ~PhotoBook();

  // {ok:true, smaller} or {ok:false, text}.
  Task<Value> send(std::string peer, Value bytes);
  // What `send` would send, for the interface's preview: {ok:true, smaller, full, fullW, fullH,
  // thumb, thumbW, thumbH} or {ok:false, text}.
  Task<Value> preview(Value bytes);
  Task<Value> list(std::string peer);
  // {thumb, full} of the peer's photo `msgId`, or null.
  Task<Value> view(std::string peer, std::string msgId);
  // The last photo problem with the peer, or null.
  Value note(const std::string& peer) const;

  // The inbox's sink (see Inbox::Hooks::photo and keepPhotos).
  bool take(const std::string& sender, const Value& content, const std::string& post);
  Task<std::vector<std::string>> keepFinished();

  // Removes photos past their chat's timer or older than 30 days.
  Task<void> purge();
  // An own photo taken back before it was sent.
  Task<void> discardOwn(std::string peer, std::string pid);

  photos::PhotoStore& store() { return *store_; }

 private:
  struct Waiting {
    photos::FinishedPhoto photo;
    std::optional<int64_t> sent;
    int64_t disappearMs = 0;
    // Re-encoded by us, once; kept here while a save keeps failing.
    std::optional<Value> cleaned;
  };

  enum class Kept { Yes, Refused, Failed };
  Task<Value> prepare(const Value& bytes);
  Task<Kept> keep(Waiting& waiting, int64_t now);
  void armPurge();
  void setNote(const std::string& peer, std::optional<std::string> text);
  void release(const std::vector<std::string>& posts, std::vector<std::string>& out);
  bool expired(const photos::PhotoRecord& record, int64_t now) const;
  void noteExpiry(const std::vector<photos::PhotoRecord>& records);

  Platform& platform_;
  BackgroundWork& background_;
  std::unique_ptr<photos::PhotoStore> store_;
  Hooks hooks_;
  photos::PhotoCollector collector_;
  std::deque<Waiting> waiting_;
  // Posts held by photos still being collected or kept: a repeat of one must not delete it.
  std::set<std::string> heldPosts_;
  std::vector<std::string> released_;
  std::map<std::string, std::string> notes_;
  std::deque<std::string> noteOrder_;
  // When the next kept photo runs out (INT64_MAX: none known); purges before it do nothing.
  int64_t nextExpiry_ = 0;
  std::optional<EventLoop::TimerId> purgeTimer_;
};

}  // namespace kx
