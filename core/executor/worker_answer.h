#pragma once
// What an executor worker sends back for its one request. Nothing of a failure's cause crosses:
// the kernel gets the result or the bare refusal.

#include <nlohmann/json.hpp>

#include "core/core_module.h"

namespace kx::coreexec {

// {ok:true, value} with the module's load time in value.initMs, or {ok:false}. Wipes `request`
// as perform() does.
[[nodiscard]] nlohmann::json answerRequest(const core::Module& module, const core::RandomFill& random,
                                           nlohmann::json& request, double initMs);

// The answer of a worker whose module could not be loaded.
[[nodiscard]] nlohmann::json refusal();

}  // namespace kx::coreexec
