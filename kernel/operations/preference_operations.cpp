// The preference view and its changes.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"

namespace kx {

void registerPreferenceOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("prefs", [p](Args) -> Task<Value> { co_return p->preferenceView(); });

  table.add("setPrefs", [p](Args args) -> Task<Value> {
    const Value partial = argAt(args, 0);
    Value accepted = Value::object();
    if (partial.is_object()) {
      for (const char* key : {"notifications", "cover", "sound", "readReceipts"}) {
        if (partial.contains(key) && partial[key].is_boolean()) accepted[key] = partial[key];
      }
      if (partial.contains("notifyDetail") && partial["notifyDetail"].is_string()) {
        const auto detail = partial["notifyDetail"].get<std::string>();
        if (detail == "none" || detail == "sender" || detail == "full") accepted["notifyDetail"] = detail;
      }
    }
    Value view;
    if (!accepted.empty()) {
      std::vector<std::string> fields;
      for (auto it = accepted.begin(); it != accepted.end(); ++it) fields.push_back(it.key());
      std::function<void(Value&)> apply = [accepted](Value& s) {
        for (auto it = accepted.begin(); it != accepted.end(); ++it) s[it.key()] = it.value();
      };
      SettingsStore* settings = p->settings();
      std::string outcome = kChangeUnsaved;
      if (settings) outcome = co_await settings->changeSettings(std::move(fields), std::move(apply));
      if (accepted.contains("cover") && p->messenger()) p->messenger()->cover().arm();
      if (outcome == kChangeUnsaved) {
        view = p->preferenceView();
        view["error"] = "unsaved";
        co_return view;
      }
    }
    co_return p->preferenceView();
  });
}

}  // namespace kx
