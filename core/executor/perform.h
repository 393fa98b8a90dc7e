#pragma once
// One executor request over a module instance of its own: the request is reduced to the fields
// its kind takes, each checked against its bounds before the module is called; the module's
// answers are checked the same way before they become the result.

#include <optional>

#include <nlohmann/json.hpp>

#include "core/core_module.h"

namespace kx::coreexec {

// The result object ({state}, {sig}, ...; byte strings binary), or nullopt for any failure,
// whatever its cause. Never throws. Every byte string of `request` is overwritten with zeros
// before it returns, as is every secret the operation read or drew along the way; the caller
// owns the result's secrets (a new state) and wipes them when done.
[[nodiscard]] std::optional<nlohmann::json> perform(const core::Module& module, const core::RandomFill& random,
                                                    nlohmann::json& request);

// The request kinds perform() accepts.
[[nodiscard]] const std::vector<std::string>& requestKinds();

}  // namespace kx::coreexec
