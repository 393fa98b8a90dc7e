/*
 * Decides, for messages that arrive, whether they are shown, counted as unread, taken out of the
 * archive or announced, and clears the count of the conversation being looked at. Changes go into
 * the in-memory settings first, are announced through the emit hook, and are then saved. The lock
 * state is asked again after a save, since it may change while the coroutine is suspended. Peer
 * ids are lower-cased before they serve as keys, so the active conversation, the unread counts and
 * the block lookups agree.
 */
#include "kernel/chats/chat_attention.h"

#include "kernel/contacts/contact_book.h"
#include "kernel/kernel_error.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/settings/ui_prefs/attention_rules.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

constexpr const char* kUnread = "unread";
constexpr const char* kArchived = "archived";

// Returns a copy, so callers edit it and hand it back with setInMemory. A missing or malformed
// setting reads as an empty object.
Value objectSetting(const SettingsStore& settings, const char* key) {
  auto v = settings.get(key);
  return v && v->is_object() ? *v : Value::object();
}

std::string shortId(const std::string& id) {
  // Sizes are in bytes. An id of 12, such as "abcdef123456", becomes "abcdef", an ellipsis and
  // "3456"; ids of up to 10 are kept whole.
  if (id.size() <= 10) return id;
  return id.substr(0, 6) + "\xE2\x80\xA6" + id.substr(id.size() - 4);
}

}  // namespace

IncomingKind classifyIncoming(const Value& record) {
  if (textField(record, "peer").empty()) return IncomingKind::None;
  // The mere presence of "system" makes a record a notice, which is at most shown and never
  // counted, whatever text it carries.
  if (record.contains("system")) {
    const std::string kind = textField(record, "system");
    if (kind == "thread-calm") {
      const std::string text = textField(record, "text");
      // These texts are matched exactly, so rewording them where they are produced would silently
      // hide the notices here.
      return text == "Messages from this contact cannot be shown right now" ||
                     text == "There is no room for more device lists on this device"
                 ? IncomingKind::ShowOnly
                 : IncomingKind::None;
    }
    return kind == "gap" || kind == "replay" || kind == "info" || kind == "timer" ? IncomingKind::ShowOnly
                                                                                 : IncomingKind::None;
  }
  return textField(record, "text").empty() ? IncomingKind::None : IncomingKind::Counted;
}

bool isMuted(const Value& settings, const std::string& peer, int64_t now) {
  if (!settings.contains("mutes") || !settings["mutes"].is_object() || !settings["mutes"].contains(peer)) return false;
  const Value& until = settings["mutes"][peer];
  if (until == "always") return true;
  // The end is exclusive: a mute until 5000 holds at 4999 and is over at 5000. A value that is
  // neither "always" nor a number doesn't mute.
  return until.is_number() && until.get<double>() > static_cast<double>(now);
}

void ChatAttention::emit(const std::string& channel, const Value& value) {
  if (hooks_.emit) hooks_.emit(channel, value);
}

int ChatAttention::unreadTotal() const {
  int total = 0;
  const Value unread = objectSetting(settings_, kUnread);
  for (auto it = unread.begin(); it != unread.end(); ++it) {
    // Zero, negative and non-integer counts are skipped, and one chat adds at most 1000000, so a
    // damaged setting can't dominate the sum. Counts of 3, -2 and 5000000 give 1000003.
    if (it.value().is_number_integer() && it.value().get<int64_t>() > 0)
      total += static_cast<int>(std::min<int64_t>(it.value().get<int64_t>(), 1000000));
  }
  return total;
}

Task<void> ChatAttention::clearActiveIfAllowed() {
  const bool locked = hooks_.locked && hooks_.locked();
  // A conversation counts as read only when it is active, the window is visible and the kernel is
  // unlocked; otherwise its count stays.
  if (locked || !visible_ || !active_) co_return;
  Value unread = objectSetting(settings_, kUnread);
  const std::string peer = *active_;
  if (!unread.contains(peer)) co_return;
  // Kept for the rollback below, because the entry is gone from memory while the save is
  // suspended.
  const Value before = unread[peer];
  unread.erase(peer);
  settings_.setInMemory(kUnread, std::move(unread));
  emit("api:unread", unreadTotal());
  const bool saved = co_await settings_.save();
  // Frozen settings are never written: reading there lasts until the file reads again.
  if (!saved && !settings_.frozen()) {
    // The file still holds the count: it comes back, with what arrived during the save, so the
    // chat shows what a restart would show.
    Value now = objectSetting(settings_, kUnread);
    // With 3 unread before and 2 arriving during the save, memory holds 2 here and the restored
    // count is 5. If either value isn't an integer, they can't be added, and the old one returns
    // only if nothing took its place.
    const Value arrived = now.value(peer, Value(0));
    if (before.is_number_integer() && arrived.is_number_integer()) {
      now[peer] = before.get<int64_t>() + arrived.get<int64_t>();
    } else if (!now.contains(peer)) {
      now[peer] = before;
    }
    settings_.setInMemory(kUnread, std::move(now));
    emit("api:unread", unreadTotal());
    throw KernelError(kChangeUnsaved);
  }
  if (!(hooks_.locked && hooks_.locked())) emit("api:changed");
}

Task<void> ChatAttention::setActive(std::optional<std::string> peer) {
  // Lower-cased to match the keys that incoming() writes; otherwise the count would not be found
  // and the chat would not be seen as being read.
  active_ = peer ? std::optional<std::string>(asciiLower(*peer)) : std::nullopt;
  if (hooks_.activity) hooks_.activity();
  co_await clearActiveIfAllowed();
}

Task<bool> ChatAttention::setVisible(bool visible) {
  // Worked out before visible_ is overwritten. A repeated call with true answers false but still
  // tries to clear the active chat's count.
  const bool becameVisible = visible && !visible_;
  visible_ = visible;
  co_await clearActiveIfAllowed();
  co_return becameVisible;
}

Value notificationFor(const SettingsStore& settings, bool locked, const std::string& peer, const Value& contact,
                      const std::string& text) {
  // Stays "none" while locked and for a missing or unknown setting, so neither name nor text
  // leaves here unless a known level allows it.
  std::string level = "none";
  if (!locked) {
    const auto detail = settings.get("notifyDetail");
    if (detail && (*detail == "sender" || *detail == "full")) level = detail->get<std::string>();
  }
  Value out = {{"peer", peer}, {"title", nullptr}, {"body", nullptr}};
  if (level != "none") {
    const std::string name = textField(contact, "name");
    out["title"] = name.empty() ? shortId(peer) : name;
  }
  if (level == "full") out["body"] = text;
  return out;
}

Task<void> ChatAttention::incoming(std::vector<Value> records) {
  bool countsChanged = false;
  bool archiveChanged = false;
  const int64_t now = clock_.nowMs();
  // Read once per batch: the preferences can be large, and every record of the batch asks them.
  // While locked they are not read: nobody counts as blocked.
  const bool lockedAtStart = hooks_.locked && hooks_.locked();
  const Value prefs = lockedAtStart ? Value::object() : settings_.get("uiPrefs").value_or(Value::object());
  for (const auto& record : records) {
    const IncomingKind kind = classifyIncoming(record);
    if (kind == IncomingKind::None) continue;
    // Asked again per record, because the emit and activity hooks run between records and may
    // change the answer.
    const bool locked = hooks_.locked && hooks_.locked();
    const std::string peer = asciiLower(textField(record, "peer"));
    const BlockState blocked = blockStateOf(prefs, peer);
    // A hidden peer's record stops here: it is not shown or counted, and doesn't signal activity.
    if (blocked == BlockState::Hidden) continue;
    if (hooks_.activity) hooks_.activity();
    // With no active conversation the comparison is false, so the record counts as unread.
    const bool beingRead = visible_ && !locked && active_ == peer;
    const bool counted = kind == IncomingKind::Counted;
    if (counted) {
      auto archived = settings_.get(kArchived);
      if (archived && archived->is_array()) {
        Value kept = Value::array();
        for (const auto& id : *archived) {
          // Compared in lower case, so an entry stored in another case is removed too. Entries
          // that aren't strings are kept.
          if (!(id.is_string() && asciiLower(id.get<std::string>()) == peer)) kept.push_back(id);
        }
        if (kept.size() != archived->size()) {
          settings_.setInMemory(kArchived, std::move(kept));
          archiveChanged = true;
        }
      }
    }
    if (counted && !beingRead) {
      Value unread = objectSetting(settings_, kUnread);
      const int64_t before = unread.contains(peer) && unread[peer].is_number_integer() ? unread[peer].get<int64_t>() : 0;
      // A negative or malformed stored count restarts at zero, so the first new message makes it
      // 1.
      unread[peer] = std::max<int64_t>(before, 0) + 1;
      settings_.setInMemory(kUnread, std::move(unread));
      countsChanged = true;
    }
    // While locked the record itself is withheld, but the count above has already gone up and a
    // notification without name or text can still follow.
    if (!locked) emit("api:message", record);
    const Value& settings = settings_.value();
    // Notifications are on unless the setting is exactly false; a missing or malformed value
    // leaves them on.
    const bool notificationsOn = !(settings.contains("notifications") && settings["notifications"] == false);
    if (counted && notificationsOn && !visible_ && blocked == BlockState::None && !isMuted(settings, peer, now)) {
      const Value* contact = findContact(accounts_.store(), peer);
      Value note = notificationFor(settings_, locked, textField(record, "peer"), contact ? *contact : Value::object(),
                                   textField(record, "text"));
      if (!locked && keywordAlert(prefs, peer, textField(record, "text"))) note["kind"] = "keyword";
      emit("api:notify", note);
    }
  }
  if (countsChanged) emit("api:unread", unreadTotal());
  // One save covers the whole batch, and a batch that changed neither counts nor archive skips it.
  if (countsChanged || archiveChanged) {
    co_await settings_.save();
    if (!(hooks_.locked && hooks_.locked())) emit("api:changed");
  }
}

void ChatAttention::groupArrived(const std::string& gid, const std::string& groupName, const std::string& sender,
                                 const std::string& text) {
  const bool locked = hooks_.locked && hooks_.locked();
  if (hooks_.activity) hooks_.activity();
  const Value& settings = settings_.value();
  const bool notificationsOn = !(settings.contains("notifications") && settings["notifications"] == false);
  if (!notificationsOn || visible_) return;
  const std::string key = "g:" + gid;
  const int64_t now = clock_.nowMs();
  // Read in place: a poll can bring many group messages, and the preferences can be large.
  static const Value none = Value::object();
  // While locked the preferences are not looked up, so blocks don't apply, but the mutes below
  // still do because they come from the settings themselves.
  const Value* stored = locked ? nullptr : settings_.find("uiPrefs");
  const Value& prefs = stored ? *stored : none;
  // A mute on either the sender or the group is enough to silence the message, and so is any block
  // state other than None.
  if (blockStateOf(prefs, sender) != BlockState::None || isMuted(settings, sender, now) || isMuted(settings, key, now))
    return;
  Value note = notificationFor(settings_, locked, key, Value{{"name", groupName}}, text);
  if (!locked && keywordAlert(prefs, key, text)) note["kind"] = "keyword";
  emit("api:notify", note);
}

}  // namespace kx
