#include "kernel/operations/constant_operations.h"

namespace kx {

namespace {

Operation constant(Value value) {
  return [value = std::move(value)](Args) -> Task<Value> { co_return value; };
}

}  // namespace

void registerConstantOperations(OperationTable& table) {
  table.add("profile", constant(""));
  table.add("about", constant({{"version", "0.1.0-web"}, {"packaged", true}, {"platform", "web"}}));
  table.add("transport", constant({{"kind", "session-network"}, {"onionRouted", true}, {"hops", 3}}));
  table.add("networkInfo", constant({{"kind", "session"}}));
  // Off, 5 minutes, 1 hour, 8 hours, 24 hours, 7 days, 28 days.
  table.add("disappearChoices",
            constant(Value::array({0, 300000, 3600000, 28800000, 86400000, 604800000, 2419200000LL})));
  // A forgotten code can only be left behind by logging out in this configuration.
  table.add("forgotRoute", constant("logout"));
  table.add("outboxHeld", constant(false));
  table.add("anchorRetry", constant(false));
}

}  // namespace kx
