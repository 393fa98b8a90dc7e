/*
 * Wraps the result of perform() for the kernel, turning an empty one into the bare refusal.
 */
#include "core/executor/worker_answer.h"

#include "core/executor/perform.h"

namespace kx::coreexec {

nlohmann::json answerRequest(const core::Module& module, const core::RandomFill& random, nlohmann::json& request,
                             double initMs) {
  auto value = perform(module, random, request);
  if (!value) return refusal();
  (*value)["initMs"] = initMs;
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  // Moved last, after initMs was written, so the load time travels inside value.
  answer["value"] = std::move(*value);
  return answer;
}

nlohmann::json refusal() { return {{"ok", false}}; }

}  // namespace kx::coreexec
