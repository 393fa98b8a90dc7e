/*
 * Keeps the settings in memory as one JSON object and writes the whole object to a sealed file.
 * load picks stored values, defaults or, for an unreadable file, defaults with writing frozen;
 * ensureReadable leads out of that state through reread. changeSetting and changeSettings apply a
 * change before they await the save, so other calls may alter the same fields meanwhile, and on
 * failure they check for that.
 */
#include "kernel/settings/settings_store.h"

namespace kx {

SettingsStore::SettingsStore(std::unique_ptr<SealedJsonFile> file, std::function<void()> changed)
    : file_(std::move(file)), changed_(std::move(changed)), settings_(defaults()) {
  if (!file_ || !changed_) throw std::invalid_argument("settings");
}

Value SettingsStore::defaults() {
  return {{"closeToTray", false},        {"startWithWindows", false}, {"notifications", true},
          {"notifyDetail", "none"},      {"unread", Value::object()}, {"cover", true},
          {"verified", Value::object()}, {"panicSet", false},         {"readReceipts", false}};
}

bool SettingsStore::migrate(Value& settings, const Value& stored) const {
  // The stored object is asked, not settings, which may already carry the field from the defaults.
  if (stored.is_object() && !stored.contains("readReceipts")) {
    settings["readReceipts"] = false;
    return true;
  }
  return false;
}

Task<void> SettingsStore::load() {
  auto state = co_await file_->readState();
  switch (state.kind) {
    case SealedReadState::Kind::Absent:
      settings_ = defaults();
      co_return;
    case SealedReadState::Kind::Unreadable:
      settings_ = defaults();
      frozen_ = true;
      file_->freeze();
      co_return;
    case SealedReadState::Kind::Ok:
      break;
  }
  settings_ = std::move(state.value);
  const Value stored = co_await file_->readStored();
  if (migrate(settings_, stored)) co_await save();
}

std::optional<Value> SettingsStore::get(const std::string& key) const {
  if (!settings_.contains(key)) return std::nullopt;
  return settings_[key];
}

void SettingsStore::setField(const std::string& key, const std::optional<Value>& value) {
  if (value) {
    settings_[key] = *value;
  } else {
    // An absent value erases the key, so rolling back a newly added field removes it instead of
    // leaving null.
    settings_.erase(key);
  }
}

Task<bool> SettingsStore::save() {
  if (frozen_) co_return false;
  try {
    co_await file_->write(settings_);
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<std::string> SettingsStore::changeSetting(std::string key, Value value, ChangeOptions options) {
  if (frozen_) co_return kChangeUnsaved;
  const std::optional<Value> previous = get(key);
  settings_[key] = value;
  const bool saved = co_await save();
  if (saved) {
    if (!options.quiet) changed_();
    co_return kChangeOk;
  }
  const std::optional<Value> current = get(key);
  // Another call may have set the key during the save. If "none" was changed to "full" and someone
  // has since set "name", plain restoring is skipped and "name" stays.
  const bool changedMeanwhile = current != std::optional<Value>(value);
  if (options.undo) {
    setField(key, options.undo(current, previous));
  } else if (!changedMeanwhile) {
    setField(key, previous);
  }
  if (options.onFail) options.onFail();
  if (changedMeanwhile) changed_();
  co_return kChangeUnsaved;
}

Task<std::string> SettingsStore::changeSettings(std::vector<std::string> fields, std::function<void(Value&)> mutate,
                                                std::function<void()> onFail) {
  if (frozen_) co_return kChangeUnsaved;
  std::vector<std::optional<Value>> before;
  for (const auto& f : fields) before.push_back(get(f));
  try {
    mutate(settings_);
  } catch (...) {
    // mutate may have thrown halfway, so the listed fields go back before the exception continues.
    for (size_t i = 0; i < fields.size(); ++i) setField(fields[i], before[i]);
    throw;
  }
  std::vector<std::optional<Value>> mine;
  bool any = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    mine.push_back(get(fields[i]));
    // Only listed fields are compared, so fields must name everything mutate touches; a change
    // elsewhere is neither noticed here nor rolled back.
    any = any || mine.back() != before[i];
  }
  if (!any) co_return kChangeOk;
  const bool saved = co_await save();
  if (saved) {
    changed_();
    co_return kChangeOk;
  }
  bool changedMeanwhile = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Fields are judged one by one: if two were changed and another call has since set one of
    // them, only the other goes back.
    if (get(fields[i]) == mine[i]) {
      setField(fields[i], before[i]);
    } else {
      changedMeanwhile = true;
    }
  }
  if (onFail) onFail();
  if (changedMeanwhile) changed_();
  co_return kChangeUnsaved;
}

Task<bool> SettingsStore::reread() {
  auto state = co_await file_->reopen();
  // Still not readable: the values in memory and the frozen state stay as they are.
  if (state.kind != SealedReadState::Kind::Ok) co_return false;
  // The merge needs the old in-memory values, so it runs before the next line replaces them.
  const bool merged = mergeOnReread_ && mergeOnReread_(settings_, state.value);
  settings_ = std::move(state.value);
  // Cleared before the save below, which would otherwise return false without writing.
  frozen_ = false;
  const Value stored = co_await file_->readStored();
  const bool migrated = migrate(settings_, stored);
  if (migrated || merged) co_await save();
  changed_();
  if (readableAgain_) readableAgain_();
  co_return true;
}

Task<bool> SettingsStore::ensureReadable() {
  if (!frozen_) co_return true;
  std::function<Task<bool>()> attempt = [this]() { return reread(); };
  co_return co_await rereading_.run(std::move(attempt));
}

void SettingsStore::resetToDefaults() { settings_ = defaults(); }

}  // namespace kx
