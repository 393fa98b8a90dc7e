// The executor module of the WebAssembly pool test: operations that answer at once, never, or
// only after the pool's limit, so the real worker path can be driven to each of its ends.

#include <emscripten/emscripten.h>

#include "core/executor/web/executor_module.h"

namespace kx::coreexec {

namespace {

const core::Bytes& stateArg(const std::vector<core::CoreValue>& args) {
  return core::bytesArg(args, 0, "probe: tilstand fejlede");
}

}  // namespace

std::unique_ptr<core::Module> buildExecutorModule(const core::RandomFill&) {
  std::map<std::string, core::Operation> ops;
  // The state comes back as it went in: the round trip is the copy both ways.
  ops["probe_state_rotate_kyber"] = [](const std::vector<core::CoreValue>& args) -> core::CoreValue {
    return stateArg(args);
  };
  // Works past the pool's 2000 ms; a worker cannot be interrupted inside an operation.
  ops["probe_state_retire_kyber"] = [](const std::vector<core::CoreValue>& args) -> core::CoreValue {
    const double until = emscripten_get_now() + 2500;
    while (emscripten_get_now() < until) {
    }
    return stateArg(args);
  };
  ops["probe_state_retire_signed"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue {
    throw core::CoreError("probe: tilstand fejlede");
  };
  return std::make_unique<core::Module>(std::move(ops));
}

}  // namespace kx::coreexec
