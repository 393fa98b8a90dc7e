// The preference view and its changes.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"

namespace kx {

namespace {

// Answers the preference view and applies partial changes to it. A change request is sifted into
// accepted fields, which are saved together, and then the default disappearing time is saved on
// its own. Each ending answers the view as it stands at that moment, with an error field added
// when a save failed, so the caller can redraw from any answer.
Value unsavedView(KernelProfile& p) {
  Value view = p.preferenceView();
  view["error"] = kChangeUnsaved;
  return view;
}

}  // namespace

void registerPreferenceOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("prefs", [p](Args) -> Task<Value> { co_return p->preferenceView(); });

  table.add("setPrefs", [p](Args args) -> Task<Value> {
    const Value partial = argAt(args, 0);
    Value accepted = Value::object();
    if (partial.is_object()) {
      // Unknown names and values of the wrong type are dropped without an error; a request holding
      // nothing else just gets the current view back.
      for (const char* key : {"notifications", "cover", "sound", "readReceipts"}) {
        if (partial.contains(key) && partial[key].is_boolean()) accepted[key] = partial[key];
      }
      if (partial.contains("notifyDetail") && partial["notifyDetail"].is_string()) {
        const auto detail = partial["notifyDetail"].get<std::string>();
        if (detail == "none" || detail == "sender" || detail == "full") accepted["notifyDetail"] = detail;
      }
    }
    if (!accepted.empty()) {
      std::vector<std::string> fields;
      for (auto it = accepted.begin(); it != accepted.end(); ++it) fields.push_back(it.key());
      std::function<void(Value&)> apply = [accepted](Value& s) {
        for (auto it = accepted.begin(); it != accepted.end(); ++it) s[it.key()] = it.value();
      };
      SettingsStore* settings = p->settings();
      // Stays unsaved when there is no settings store, so accepted fields are then reported as an
      // error.
      std::string outcome = kChangeUnsaved;
      if (settings) outcome = co_await settings->changeSettings(std::move(fields), std::move(apply));
      // Runs before the failure check, so the cover is armed again even when the save failed.
      if (accepted.contains("cover") && p->messenger()) p->messenger()->cover().arm();
      if (outcome == kChangeUnsaved) co_return unsavedView(*p);
    }
    // New chats start with this time; chats that already exist keep theirs.
    if (partial.is_object() && partial.contains("disappearDefaultMs") && partial["disappearDefaultMs"].is_number() &&
        p->accounts() && p->accounts()->me() && p->timers()) {
      bool saved = true;
      try {
        co_await p->timers()->setDefaultDisappear(partial["disappearDefaultMs"].get<double>());
      } catch (const std::exception&) {
        saved = false;
      }
      // The first save is not rolled back here: with sound false and a failing disappearDefaultMs,
      // the answer has an error though sound was already handled.
      if (!saved) co_return unsavedView(*p);
    }
    co_return p->preferenceView();
  });
}

}  // namespace kx
