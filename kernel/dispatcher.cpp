/*
 * Answers each received call with one result object that echoes its id. A call waits for startup,
 * is looked up in the operation table and checked against the lock before its operation runs;
 * exceptions from any of these steps become an error reply instead of leaving the coroutine.
 */
#include "kernel/dispatcher.h"

#include "kernel/async/detach.h"
#include "kernel/kernel_error.h"

namespace kx {

Dispatcher::Dispatcher(const OperationTable& table, const KernelState& state, std::shared_ptr<OnceResult<void>> startup,
                       Output output)
    : table_(table), state_(state), startup_(std::move(startup)), output_(std::move(output)) {}

void Dispatcher::receive(Value call) {
  ++outstanding_;
  detach(handle(std::move(call)));
}

Task<Value> Dispatcher::run(const Value& call) {
  auto startup = startup_;
  co_await startup->wait();

  const Value* method = call.is_object() && call.contains("method") ? &call["method"] : nullptr;
  const Operation* op = method && method->is_string() ? table_.find(method->get<std::string>()) : nullptr;
  if (!op) throw KernelError(texts::kUnknownCall);
  // Checked after the startup wait, so the lock state is the one at that moment. Unknown names
  // have already failed above, locked or not.
  if (state_.locked && !allowedWhileLocked(method->get<std::string>())) throw KernelError(texts::kLocked);

  Args args;
  if (call.contains("args") && call["args"].is_array()) args.assign(call["args"].begin(), call["args"].end());
  co_return co_await (*op)(std::move(args));
}

Task<void> Dispatcher::handle(Value call) {
  Value result = {{"t", "res"}, {"id", call.is_object() && call.contains("id") ? call["id"] : Value()}};
  try {
    Value value = co_await run(call);
    result["ok"] = true;
    // A discarded value means there is no result, so "value" is left out; a JSON null is still
    // sent.
    if (!value.is_discarded()) result["value"] = std::move(value);
  } catch (const std::exception& e) {
    result["ok"] = false;
    result["error"] = e.what();
  } catch (...) {
    result["ok"] = false;
    result["error"] = "Unexpected failure.";
  }
  --outstanding_;
  output_(result);
}

}  // namespace kx
