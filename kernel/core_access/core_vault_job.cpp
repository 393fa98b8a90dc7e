/*
 * Registers an offload job that runs the core module's vault create and open operations on JSON
 * input and returns the result as JSON binary. The lambda holds its own reference to the module,
 * which keeps it alive as long as the job is registered.
 */
#include "kernel/core_access/core_vault_job.h"

#include <sodium.h>

#include <variant>
#include <vector>

#include "kernel/platform/offload_jobs.h"

namespace kx {

void registerCoreVaultJob(CoreModulePtr module) {
  registerOffloadJob(kCoreVaultJob, [module](const nlohmann::json& in) -> nlohmann::json {
    // The call's arguments hold a copy of the code; it is wiped however the call ends.
    struct WipedArgs {
      std::vector<core::CoreValue> values;
      ~WipedArgs() {
        for (auto& v : values)
          if (auto* b = std::get_if<core::Bytes>(&v)) sodium_memzero(b->data(), b->size());
      }
    } args;
    const auto& code = in.at("code").get_binary();
    // Arguments are positional: the code goes first, and for an open the blob follows it.
    args.values.emplace_back(core::Bytes(code.begin(), code.end()));
    if (in.at("op") == "create") {
      auto result = (*module->find("probe_vault_create"))(args.values);
      auto handle = std::get<std::shared_ptr<const core::Handle>>(result);
      return nlohmann::json::binary(std::get<core::Bytes>(handle->get("wrapped")));
    }
    const auto& blob = in.at("blob").get_binary();
    args.values.emplace_back(core::Bytes(blob.begin(), blob.end()));
    auto key = std::get<core::Bytes>((*module->find("probe_vault_open"))(args.values));
    nlohmann::json out = nlohmann::json::binary(key);
    // The JSON value already has its own copy, so the local key can be zeroed here.
    sodium_memzero(key.data(), key.size());
    return out;
  });
}

}  // namespace kx
