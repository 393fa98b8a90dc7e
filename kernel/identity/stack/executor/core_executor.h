#pragma once
// How the kernel runs one operation over a device's private protocol state: the request goes to
// a short-lived worker with a module instance of its own, so the state is only ever in the
// kernel as the encrypted record the caller keeps.

#include <nlohmann/json.hpp>

#include "kernel/async/task.h"

namespace kx::stack {

struct ExecutorAnswer {
  bool ok = false;
  nlohmann::json value;  // the result object; byte strings are binary
};

class CoreExecutor {
 public:
  virtual ~CoreExecutor() = default;
  // One request {kind, ...fields}; answers {ok:false} for every failure, never throws.
  virtual Task<ExecutorAnswer> run(nlohmann::json request) = 0;
};

}  // namespace kx::stack
