#pragma once
// CPU-heavy jobs that run away from the kernel loop. A job is a plain function of a value, named
// so that a web worker running its own module instance can run the same code by name.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace kx {

using OffloadJob = std::function<nlohmann::json(const nlohmann::json&)>;

// Registering a name twice replaces the earlier job.
void registerOffloadJob(const std::string& name, OffloadJob job);
bool hasOffloadJob(const std::string& name);
// Throws std::invalid_argument for an unknown name.
nlohmann::json runOffloadJob(const std::string& name, const nlohmann::json& input);

// Job inputs and outputs often carry secrets (codes, keys): whoever drops a copy overwrites its
// byte strings first.
void wipeByteStrings(nlohmann::json& value) noexcept;

}  // namespace kx
