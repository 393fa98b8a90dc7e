// Messages scheduled for later, and the claim that keeps each one from being sent twice.

#include <cmath>
#include <functional>
#include <memory>

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/operations/setting_results.h"
#include "kernel/organisation/send_later.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/ascii.h"
#include "kernel/text/random_id.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

Value scheduled(KernelProfile& p) {
  const Value* stored = p.settings() ? p.settings()->find("sendLater") : nullptr;
  return readSendLater(stored, conversationsOf(p.accounts()).anyFilter());
}

Task<Value> saveScheduled(KernelProfile& p, const Value& current, const Value& next) {
  co_return co_await changeIfDifferent(*p.settings(), "sendLater", sendLaterValue(current), sendLaterValue(next));
}

// One item changed by `change`, which answers a refusal code or "" to go ahead.
using ItemChange = std::function<std::string(Value&)>;
Task<Value> changeItem(KernelProfile& p, Value idArg, ItemChange change) {
  if (!p.settings() || !idArg.is_string()) co_return refused("unknown");
  const Value current = scheduled(p);
  Value next = current;
  Value* item = findSendLater(next, idArg.get<std::string>());
  if (!item) co_return refused("unknown");
  const std::string refusal = change(*item);
  if (!refusal.empty()) co_return refused(refusal);
  co_return co_await saveScheduled(p, current, next);
}

}  // namespace

void registerSendLaterOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("sendLaterList", [p](Args) -> Task<Value> { co_return scheduled(*p); });

  table.add("sendLaterAdd", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    const Value atArg = argAt(args, 2);
    const Conversations chats = conversationsOf(p->accounts());
    const std::string peer = peerArg.is_string() ? asciiLower(peerArg.get<std::string>()) : std::string();
    if (!p->settings() || !chats.all->count(peer)) co_return refused("invalid");
    const CheckedText text = sendLaterText(argAt(args, 1));
    if (!text.error.empty()) co_return refused(text.error);
    if (!atArg.is_number() || !std::isfinite(atArg.get<double>())) co_return refused("invalid");
    const int64_t now = p->platform().clock().nowMs();
    const double at = std::floor(atArg.get<double>());
    if (at <= static_cast<double>(now)) co_return refused("past");
    if (at > static_cast<double>(now + kSendLaterMaxAheadMs)) co_return refused("too-far");
    const Value current = scheduled(*p);
    if (current.size() >= kMaxSendLater) co_return refused("full");
    std::string id = randomHexId(p->platform().random());
    while (findSendLater(current, id)) id = randomHexId(p->platform().random());
    Value next = current;
    next.push_back({{"id", id}, {"chatId", peer}, {"text", text.text}, {"atMs", static_cast<int64_t>(at)}});
    Value answer = co_await saveScheduled(*p, current, next);
    if (answer.value("ok", false)) answer["id"] = id;
    co_return answer;
  });

  // Removing an item that is not there is no failure: the interface retries removals.
  table.add("sendLaterCancel", [p](Args args) -> Task<Value> {
    const Value idArg = argAt(args, 0);
    if (!p->settings() || !idArg.is_string()) co_return refused("invalid");
    const Value current = scheduled(*p);
    Value next = Value::array();
    for (const auto& item : current) {
      if (item["id"] != idArg) next.push_back(item);
    }
    co_return co_await saveScheduled(*p, current, next);
  });

  // Before sending a due item the interface claims it; the claim is saved before the answer, so
  // an item is handed out once, across restarts too. Answers {ok:true, item}, or "unknown",
  // "claimed", "failed", "not-due", "unsaved".
  table.add("sendLaterClaim", [p](Args args) -> Task<Value> {
    const int64_t now = p->platform().clock().nowMs();
    auto claimed = std::make_shared<Value>();
    ItemChange claim = [now, claimed](Value& item) -> std::string {
      if (item.contains("failed")) return "failed";
      if (item.contains("claimedAt")) return "claimed";
      if (item["atMs"].get<int64_t>() > now) return "not-due";
      item["claimedAt"] = now;
      *claimed = item;
      return "";
    };
    Value answer = co_await changeItem(*p, argAt(args, 0), std::move(claim));
    if (answer.value("ok", false)) answer["item"] = *claimed;
    co_return answer;
  });

  // The send of a claimed item was refused before anything was queued: it may be claimed again.
  table.add("sendLaterRelease", [p](Args args) -> Task<Value> {
    ItemChange release = [](Value& item) -> std::string {
      item.erase("claimedAt");
      return "";
    };
    co_return co_await changeItem(*p, argAt(args, 0), std::move(release));
  });

  // The item was refused for a reason that cannot go away (the contact is gone, the text too
  // long): it is never handed out again and no longer holds back its chat's later items.
  table.add("sendLaterFail", [p](Args args) -> Task<Value> {
    const auto given = textOf(argAt(args, 1));
    std::string reason = cutCharacters(trimmed(given.value_or("")), kMaxFailureReasonCharacters);
    if (reason.empty()) reason = "refused";
    ItemChange fail = [reason](Value& item) -> std::string {
      item.erase("claimedAt");
      item["failed"] = reason;
      return "";
    };
    co_return co_await changeItem(*p, argAt(args, 0), std::move(fail));
  });
}

}  // namespace kx
