// The interface preferences: read whole, changed one operation at a time.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/organisation/conversations.h"
#include "kernel/settings/ui_prefs/ui_prefs.h"

namespace kx {

namespace {

// Shows the interface preferences and applies one operation at a time to the stored "uiPrefs"
// object. The context built here tells the preference code which contacts and conversations exist
// and what time it is; it is built afresh for each call so these are current.
PrefContext contextOf(KernelProfile& p) {
  PrefContext ctx;
  ctx.knownContact = conversationsOf(p.accounts()).addedFilter();
  // Groups are kept under "g:" keys.
  GroupBook* groups = p.groups();
  ctx.knownConversation = [contact = ctx.knownContact, groups](const std::string& key) {
    // For "g:ab12" the group book is asked about "ab12"; without a group book no group key is
    // known.
    if (key.rfind("g:", 0) == 0) return groups && groups->holds(key.substr(2));
    return contact(key);
  };
  ctx.now = p.platform().clock().nowMs();
  return ctx;
}

// A missing store, a missing value and one that is not an object all read as empty preferences.
Value storedPrefs(KernelProfile& p) {
  auto stored = p.settings() ? p.settings()->get("uiPrefs") : std::nullopt;
  return stored && stored->is_object() ? *stored : Value::object();
}

}  // namespace

void registerUiPrefsOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("getUiPrefs", [p](Args) -> Task<Value> { co_return uiPrefsView(storedPrefs(*p), contextOf(*p)); });

  table.add("uiPrefsOp", [p](Args args) -> Task<Value> {
    if (!p->settings()) co_return Value{{"ok", false}, {"error", "unsaved"}};
    UiPrefsChange change = applyUiPrefsOp(storedPrefs(*p), argAt(args, 0), contextOf(*p));
    if (!change.error.empty()) co_return Value{{"ok", false}, {"error", change.error}};
    // An operation that alters nothing succeeds without a write.
    if (!change.changed) co_return Value{{"ok", true}};
    const std::string outcome = co_await p->settings()->changeSetting("uiPrefs", std::move(change.next));
    if (outcome != kChangeOk) co_return Value{{"ok", false}, {"error", "unsaved"}};
    co_return Value{{"ok", true}};
  });
}

}  // namespace kx
