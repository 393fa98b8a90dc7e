/*
 * Keeps one process-wide table of named jobs behind a mutex, and overwrites byte strings inside
 * structured values.
 */
#include "kernel/platform/offload_jobs.h"

#include <sodium.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace kx {

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::string, OffloadJob> jobs;
};
Registry& registry() {
  static Registry r;
  return r;
}
}  // namespace

void registerOffloadJob(const std::string& name, OffloadJob job) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.jobs[name] = std::move(job);
}

bool hasOffloadJob(const std::string& name) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.jobs.count(name) > 0;
}

nlohmann::json runOffloadJob(const std::string& name, const nlohmann::json& input) {
  OffloadJob job;
  {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.jobs.find(name);
    if (it == r.jobs.end()) throw std::invalid_argument("unknown offload job");
    // The copy runs outside the lock, so jobs can overlap, a job may use the registry itself, and
    // replacing the name meanwhile does not disturb a running job.
    job = it->second;
  }
  return job(input);
}

void wipeByteStrings(nlohmann::json& value) noexcept {
  if (value.is_binary()) {
    auto& bytes = value.get_binary();
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  } else if (value.is_object() || value.is_array()) {
    // Recursion reaches nested values: {"a": [bytes]} has its bytes zeroed, while text and numbers
    // stay as they are.
    for (auto& item : value) wipeByteStrings(item);
  }
}

}  // namespace kx
