// The interface preferences: read whole, changed one operation at a time.

#include <memory>
#include <unordered_set>

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/settings/ui_prefs/ui_prefs.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// The added contacts are gathered once per call: a normaliser asks for every entry it keeps.
PrefContext contextOf(KernelProfile& p) {
  PrefContext ctx;
  auto known = std::make_shared<std::unordered_set<std::string>>();
  AccountManager* accounts = p.accounts();
  if (accounts && accounts->me()) {
    const Value& store = accounts->store();
    if (store.contains("contacts") && store["contacts"].is_array()) {
      for (const auto& c : store["contacts"]) {
        if (c.is_object() && c.value("request", false) != true && c.contains("id") && c["id"].is_string())
          known->insert(asciiLower(c["id"].get<std::string>()));
      }
    }
  }
  ctx.knownContact = [known](const std::string& id) { return known->count(id) > 0; };
  // Groups are kept under "g:" keys; with no groups in this profile none of those is known.
  ctx.knownConversation = ctx.knownContact;
  ctx.now = p.platform().clock().nowMs();
  return ctx;
}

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
    if (!change.changed) co_return Value{{"ok", true}};
    const std::string outcome = co_await p->settings()->changeSetting("uiPrefs", std::move(change.next));
    if (outcome != kChangeOk) co_return Value{{"ok", false}, {"error", "unsaved"}};
    co_return Value{{"ok", true}};
  });
}

}  // namespace kx
