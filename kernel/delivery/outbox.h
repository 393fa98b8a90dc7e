#pragma once
// Everything the user sends to a contact waits here, in the sealed file "outbox.bin", until it
// has been delivered: nothing typed is lost when the network is down or the program closes. One
// runner delivers the items in queue order, backs off after failures, lets items to a contact
// whose keys are missing wait without holding back other contacts, and keeps the photo parts of
// one photo together.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kernel/async/background_work.h"
#include "kernel/storage/sealed_json_file.h"

namespace kx {

inline constexpr const char* kOutboxFile = "outbox.bin";

namespace texts {
inline constexpr const char* kOutboxFull = "Too many messages are waiting to be sent";
inline constexpr const char* kDeliveryPaused = "Delivery is paused because storage could not be written";
inline constexpr const char* kCouldNotBeSent = "Could not be sent.";
inline constexpr const char* kPhotoNotSent = "Photo not sent.";
inline constexpr const char* kEditRefused = "edit-refused";
inline constexpr const char* kReadOnly = "read-only";
}  // namespace texts

inline constexpr int kOutboxAttempts = 4;
inline constexpr size_t kOutboxLimit = 1000;
inline constexpr size_t kPhotosPerHour = 10;
inline constexpr int64_t kPhotoPartMaxAgeMs = 24 * 3600000LL;

// min(60 s, 3 s × 2^(n−1)) after n failed attempts.
int64_t outboxBackoffMs(int attempts);

// A delivery refused because the item edits a message; never retried.
class EditRefusedError : public std::runtime_error {
 public:
  EditRefusedError() : std::runtime_error(texts::kEditRefused) {}
};

class Outbox {
 public:
  struct Hooks {
    std::function<Task<void>(Value item)> deliverText;
    std::function<Task<void>(Value item)> deliverPhoto;
    // A group object one member has not received yet: {grp: {gid, wire, ttlMs?}}.
    std::function<Task<void>(Value item)> deliverGroup;
    // The network state is "online" or "connecting".
    std::function<bool()> online;
    // Called with every item after each change.
    std::function<void(const Value& items)> changed;
    // The peer's key changed and the user has not looked at it yet.
    std::function<bool(const std::string& peer)> held;
    // The settings can be written (not frozen).
    std::function<bool()> writable;
  };

  Outbox(std::unique_ptr<SealedJsonFile> file, WallClock& clock, RandomSource& random, BackgroundWork& background,
         Hooks hooks);

  // Reads the file; "sending" found there is queued again (the delivery was interrupted). A file
  // that cannot be read (a failing database, bytes that do not open) is left exactly as it is
  // and the outbox pauses: nothing is added, delivered or written until `resume` reads it.
  Task<void> load();
  bool paused() const { return paused_; }
  // Reads a paused outbox's file again and, when it reads, takes its items and starts the
  // runner; false while it is still paused (or closed).
  Task<bool> resume();
  // Copies of the items waiting, in queue order; photo parts without their bytes.
  Value list() const;
  size_t size() const { return items_.size(); }

  // Appends a queued item (the caller has checked the text), replacing queued or failed edits
  // of the same message; the change is undone when the write fails. Starts the runner.
  Task<Value> add(std::string peer, std::string text, std::optional<Value> reply, std::optional<Value> edit);
  // One item per part; "bad-photo" or "photo-rate" when refused.
  Task<void> addPhoto(std::string peer, Value parts, int64_t now);
  // A group object that could not reach one member at once: kept and retried like a message, so
  // that a change of the group reaches every member that can be reached.
  Task<void> addGroup(std::string peer, std::string gid, std::string wire, std::optional<int64_t> ttlMs);
  Task<void> retry(std::string id);
  // A photo none of whose parts is left after a discard.
  struct GonePhoto {
    std::string peer;
    std::string pid;
  };
  // Removes the item (for a photo: all its parts not being sent); answers the photo when this
  // took its last part.
  Task<std::optional<GonePhoto>> discard(std::string id);
  // The network is back: failed and waiting items are queued again with no attempts.
  Task<void> networkBack();
  // Gives up photo parts queued for more than a day, unless the runner is busy.
  Task<void> expireOld();
  // Starts the runner unless it runs; the runner delivers until nothing is ready.
  void flush();

  // Changes can be written (not closed, not paused, settings readable).
  bool writable() const { return !closed_ && !paused_ && (!hooks_.writable || hooks_.writable()); }
  // From now on nothing is written or delivered.
  void close();
  Task<void> drain() { co_await file_->drain(); }

 private:
  void adopt(const Value& stored);
  bool stopped() const { return closed_ || paused_; }
  Task<void> run();
  Task<bool> turn();
  Task<bool> giveUpOldPhotoParts();
  Task<void> write(Value before);
  Task<void> commit(Value before);
  Value* find(const std::string& id);
  bool siblingFailed(const Value& item) const;
  void failPhoto(const std::string& pid, const std::string& except);
  void emit() const;
  Value snapshot() const;

  std::unique_ptr<SealedJsonFile> file_;
  WallClock& clock_;
  RandomSource& random_;
  BackgroundWork& background_;
  Hooks hooks_;
  Value items_ = Value::array();
  Value photoSent_ = Value::array();
  std::map<std::string, int64_t> nextTry_;
  std::map<std::string, int64_t> waitingKeys_;
  bool running_ = false;
  bool expiring_ = false;
  bool flushWanted_ = false;
  bool closed_ = false;
  bool paused_ = false;
};

}  // namespace kx
