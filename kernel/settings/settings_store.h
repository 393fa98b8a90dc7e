#pragma once
// The owner of "settings.bin": the user's preferences and the small per-conversation state.
// Every change is made in memory, saved, and rolled back if the save fails; a failed save never
// undoes a value that another call changed meanwhile. An unreadable file freezes the settings:
// defaults are used and the file is never overwritten until it reads again.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/async/single_flight.h"
#include "kernel/storage/sealed_json_file.h"

namespace kx {

inline constexpr const char* kSettingsFile = "settings.bin";

// Results of the change protocols.
inline constexpr const char* kChangeOk = "ok";
inline constexpr const char* kChangeUnsaved = "unsaved";

class SettingsStore {
 public:
  struct ChangeOptions {
    // Used instead of plain restoring when the save fails: (current, previous) → value to keep.
    std::function<std::optional<Value>(const std::optional<Value>&, const std::optional<Value>&)> undo;
    std::function<void()> onFail;
    // No "api:changed" after a successful save (the interface need not re-read).
    bool quiet = false;
  };

  // `changed` is called whenever the interface should re-read what it lists ("api:changed").
  SettingsStore(std::unique_ptr<SealedJsonFile> file, std::function<void()> changed);

  static Value defaults();

  // Start-up: Ok → stored over defaults; Absent → defaults; Unreadable → defaults, frozen.
  // A stored file without its own `readReceipts` gets `readReceipts:false` and is saved.
  Task<void> load();

  const Value& value() const { return settings_; }
  bool frozen() const { return frozen_; }
  std::optional<Value> get(const std::string& key) const;
  // The stored value without a copy, or null; valid until the settings next change.
  const Value* find(const std::string& key) const {
    const auto it = settings_.find(key);
    return it == settings_.end() ? nullptr : &*it;
  }

  // Writes the settings as they are now; false when frozen or when the write failed.
  Task<bool> save();

  Task<std::string> changeSetting(std::string key, Value value, ChangeOptions options);
  Task<std::string> changeSetting(std::string key, Value value) {
    return changeSetting(std::move(key), std::move(value), ChangeOptions());
  }
  // `mutate` changes the settings object; only the listed fields are compared and restored.
  Task<std::string> changeSettings(std::vector<std::string> fields, std::function<void(Value&)> mutate,
                                   std::function<void()> onFail = {});

  // One shared re-read of a frozen file; true when the settings are readable afterwards.
  Task<bool> ensureReadable();
  // Called once a frozen file has been read again: work aimed while the stored values were out
  // of sight (the reminder timer) is aimed again.
  void onReadableAgain(std::function<void()> listener) { readableAgain_ = std::move(listener); }
  // What was kept in memory while frozen and must outlive the re-read (the remote-delete queue)
  // is merged into the settings read from the file; true when that changed them (they are then
  // saved).
  void mergeOnReread(std::function<bool(const Value& inMemory, Value& fromFile)> merge) { mergeOnReread_ = std::move(merge); }

  // From now on nothing is written: work still running after a logout cannot bring a wiped
  // settings file back.
  void close() {
    frozen_ = true;
    file_->freeze();
  }

  // Returns when every write requested so far has ended.
  Task<void> drain() { co_await file_->drain(); }

  // Changes a value in memory only, for state that must hold while the file cannot be read and
  // must vanish once it reads again (the re-read replaces it). Never written.
  void setInMemory(const std::string& key, Value value) { settings_[key] = std::move(value); }

  // Replaces the in-memory settings with the defaults (account deletion); does not write.
  void resetToDefaults();

 private:
  void setField(const std::string& key, const std::optional<Value>& value);
  bool migrate(Value& settings, const Value& stored) const;
  Task<bool> reread();

  std::unique_ptr<SealedJsonFile> file_;
  std::function<void()> changed_;
  std::function<void()> readableAgain_;
  std::function<bool(const Value&, Value&)> mergeOnReread_;
  Value settings_;
  bool frozen_ = false;
  SingleFlight<bool> rereading_;
};

}  // namespace kx
