#pragma once
// Short-lived workers for the core operation executor, each loading a module instance of its own
// and running one request: native threads, or web workers in the browser. What a worker says
// arrives on the kernel's loop; what it means is the executor pool's business.

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace kx {

struct ExecutorWorkerEvents {
  // A message from the worker: {ready:true} once its module is loaded, then its one answer
  // ({ok:true, value} or {ok:false}).
  std::function<void(nlohmann::json message)> message;
  // The worker broke (it could not start, failed, or sent what cannot be read); nothing follows.
  std::function<void()> failed;
};

class ExecutorWorker {
 public:
  virtual ~ExecutorWorker() = default;
  // Hands over the one request; its byte strings are wiped once it has been handed on.
  virtual void post(nlohmann::json request) = 0;
};

class ExecutorWorkers {
 public:
  virtual ~ExecutorWorkers() = default;
  // Starts a worker. Never throws: a worker that cannot be started reports `failed`. Its events
  // come on the loop, never from inside this call (nor from inside post()), and none comes after
  // the returned object is destroyed: destroying it ends the worker.
  [[nodiscard]] virtual std::unique_ptr<ExecutorWorker> start(ExecutorWorkerEvents events) = 0;
};

}  // namespace kx
