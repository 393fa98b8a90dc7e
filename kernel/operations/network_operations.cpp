// The stored carrier choice.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"

namespace kx {

void registerNetworkOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  // The choice is only remembered: this build always carries messages over the Session network.
  table.add("setNetwork", [p](Args args) -> Task<Value> {
    const Value name = argAt(args, 0);
    const std::string choice = name.is_string() && name.get<std::string>() == "nodra-net" ? "nodra-net" : "session";
    SettingsStore* settings = p->settings();
    std::string outcome = kChangeUnsaved;
    if (settings) outcome = co_await settings->changeSetting("network", choice);
    if (outcome == kChangeUnsaved) co_return Value{{"network", "session"}, {"reload", false}, {"error", "unsaved"}};
    co_return Value{{"network", "session"}, {"reload", true}};
  });
}

}  // namespace kx
