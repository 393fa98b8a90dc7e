// The small per-conversation state kept in the settings: drafts, pins (at most five), mutes and
// the archive. Lists are cleaned of unknown contacts, duplicates and invalid entries whenever
// they are read; an unchanged result is not saved.


#include "kernel/chats/chat_state.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// Each change here follows one path: check the arguments, build a new value from the stored one,
// and save it only if it differs. Bad input comes back as {ok: false, error} instead of an
// exception. Pins, mutes and the archive share contactArg and saveList, while drafts do their own
// lookup and save because a draft can be saved quietly. The registered lambdas hold a plain
// pointer to the profile, so it has to live for as long as they can be called.
constexpr size_t kMaxPins = 5;
// A longer draft is cut to this length, not refused.
constexpr size_t kMaxDraftCharacters = 4000;

Value refused(const char* code) { return Value{{"ok", false}, {"error", code}}; }
Value done() { return Value{{"ok", true}}; }

// The contact of the call's first argument (requests included), or empty.
std::string contactArg(KernelProfile& p, const Value& arg) {
  // Accounts and settings are both tested here, so a caller that gets a non-empty id may
  // dereference both without testing again.
  if (!arg.is_string() || !p.accounts() || !p.settings()) return {};
  const std::string peer = asciiLower(arg.get<std::string>());
  return findContact(p.accounts()->store(), peer) ? peer : std::string();
}

// The callers pass the raw stored value as `before`, not the cleaned one. A list that cleaning
// shortened is therefore written back even if the call itself changed nothing: with [a, gone]
// stored, unpinning b gives [a], which differs and is saved.
Task<Value> saveList(KernelProfile& p, const char* key, Value before, Value after) {
  if (after == before) co_return done();
  const std::string outcome = co_await p.settings()->changeSetting(key, std::move(after));
  co_return outcome == kChangeOk ? done() : refused(kChangeUnsaved);
}

}  // namespace

void registerChatStateOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("draft", [p](Args args) -> Task<Value> {
    const Value peer = argAt(args, 0);
    if (!p->settings() || !peer.is_string()) co_return "";
    const auto drafts = p->settings()->get("drafts");
    const std::string key = asciiLower(peer.get<std::string>());
    // A missing draft and a stored value of the wrong type both read as an empty string.
    if (!drafts || !drafts->is_object() || !drafts->contains(key) || !(*drafts)[key].is_string()) co_return "";
    co_return (*drafts)[key];
  });

  table.add("setDraft", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    const Value textArg = argAt(args, 1);
    if (!p->settings() || !peerArg.is_string()) co_return refused("invalid");
    const std::string peer = asciiLower(peerArg.get<std::string>());
    // Text that is not a string counts as empty, which removes the draft further down.
    const std::string text = cutCharacters(textArg.is_string() ? textArg.get<std::string>() : "", kMaxDraftCharacters);
    Value drafts = p->settings()->get("drafts").value_or(Value::object());
    // A stored value that is not an object is replaced by an empty one, so that contains() and
    // erase() work on keys.
    if (!drafts.is_object()) drafts = Value::object();
    const bool had = drafts.contains(peer);
    Value next = drafts;
    // Trimming only decides whether there is a draft at all; text with other characters is stored
    // with its outer spaces.
    if (trimmed(text).empty()) {
      next.erase(peer);
    } else {
      next[peer] = text;
    }
    if (next == drafts) co_return done();
    // Typing changes a draft constantly; the interface re-reads only when one appears or goes.
    const bool appearsOrGoes = had != next.contains(peer);
    SettingsStore::ChangeOptions options;
    // Going from "h" to "hi" is quiet, since the draft exists before and after; the first letter
    // and the final clearing are not.
    options.quiet = !appearsOrGoes;
    const std::string outcome = co_await p->settings()->changeSetting("drafts", std::move(next), std::move(options));
    co_return outcome == kChangeOk ? done() : refused(kChangeUnsaved);
  });

  table.add("setPinned", [p](Args args) -> Task<Value> {
    const std::string peer = contactArg(*p, argAt(args, 0));
    const Value on = argAt(args, 1);
    if (peer.empty() || !on.is_boolean()) co_return refused("invalid");
    // The limit is checked against the cleaned list, so a pin that cleaning drops no longer takes
    // up a place.
    const Value before = cleanIdList(*p->settings(), *p->accounts(), "pins");
    Value after = Value::array();
    bool pinned = false;
    for (const auto& id : before) {
      if (id == peer) {
        pinned = true;
        if (on.get<bool>()) after.push_back(id);
      } else {
        after.push_back(id);
      }
    }
    if (on.get<bool>()) {
      // Tested before the limit, so pinning an already pinned chat with five pins answers
      // "already" and not "full". Unpinning a chat that is not pinned is no error.
      if (pinned) co_return refused("already");
      if (before.size() >= kMaxPins) co_return refused("full");
      after.push_back(peer);
    }
    const Value stored = p->settings()->get("pins").value_or(Value::array());
    co_return co_await saveList(*p, "pins", stored, std::move(after));
  });

  table.add("setMuted", [p](Args args) -> Task<Value> {
    const std::string peer = contactArg(*p, argAt(args, 0));
    const Value choice = argAt(args, 1);
    if (peer.empty()) co_return refused("invalid");
    const int64_t now = p->platform().clock().nowMs();
    Value mutes = cleanMutes(*p->settings(), *p->accounts(), now);
    // argAt turns a missing argument into null, so leaving out the choice unmutes as well.
    if (choice.is_null()) {
      mutes.erase(peer);
    } else if (choice == "hour") {
      // A timed mute is stored as its end time in milliseconds: at now = 1000000, "hour" stores
      // 4600000. "always" is stored as a string, so readers must expect both types.
      mutes[peer] = now + 3600000;
    } else if (choice == "eight-hours") {
      mutes[peer] = now + 28800000;
    } else if (choice == "week") {
      mutes[peer] = now + 604800000;
    } else if (choice == "always") {
      mutes[peer] = "always";
    } else {
      co_return refused("invalid");
    }
    const Value stored = p->settings()->get("mutes").value_or(Value::object());
    co_return co_await saveList(*p, "mutes", stored, std::move(mutes));
  });

  table.add("setArchived", [p](Args args) -> Task<Value> {
    const std::string peer = contactArg(*p, argAt(args, 0));
    const Value on = argAt(args, 1);
    if (peer.empty() || !on.is_boolean()) co_return refused("invalid");
    Value list = cleanIdList(*p->settings(), *p->accounts(), "archived");
    Value after = Value::array();
    // The contact is taken out first and then appended, which rules out a duplicate and moves a
    // chat archived again to the end: archiving a in [a, b, c] gives [b, c, a].
    for (const auto& id : list) {
      if (id != peer) after.push_back(id);
    }
    if (on.get<bool>()) after.push_back(peer);
    const Value stored = p->settings()->get("archived").value_or(Value::array());
    co_return co_await saveList(*p, "archived", stored, std::move(after));
  });
}

}  // namespace kx
