#pragma once
// The kernel's side of the core operation executor: one worker is kept loaded ahead ("warm"), so
// a request mostly waits only for its own operation. Each worker serves one request and is ended
// after its answer. Everything runs on the kernel's loop; waiting is done with its timers.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "kernel/async/event_loop.h"
#include "kernel/async/once_result.h"
#include "kernel/identity/stack/executor/core_executor.h"
#include "kernel/platform/executor_workers.h"

namespace kx::stack {

struct ExecutorPoolLimits {
  int64_t readyMs = 250;    // for the worker taken by a request to finish loading
  int64_t answerMs = 2000;  // for its answer, from the moment the request is handed over
  size_t maxInFlight = 32;  // requests waiting for a worker or its answer
  int maxWarmRestarts = 3;  // warm workers replaced in a row after dying unused
};

class ExecutorPool final : public CoreExecutor {
 public:
  // Starts the first warm worker at once. `loop` and `workers` must outlive the pool.
  ExecutorPool(EventLoop& loop, ExecutorWorkers& workers, ExecutorPoolLimits limits = {});
  ExecutorPool(const ExecutorPool&) = delete;
  ExecutorPool& operator=(const ExecutorPool&) = delete;
  // Terminates (see below): every request still out is answered {ok:false}.
  ~ExecutorPool() override;

  Task<ExecutorAnswer> run(nlohmann::json request) override;

  // Starts no more workers: the warm one is ended and later requests are refused; requests
  // already out still get their answers.
  void close();
  // As close(), and every request still out is answered {ok:false} at once.
  void terminate();

  size_t inFlight() const { return inFlight_; }
  bool hasWarmWorker() const { return warm_.has_value(); }

 private:
  using Answer = std::unique_ptr<ExecutorAnswer>;
  enum class Stage { Warm, AwaitingReady, AwaitingAnswer };
  struct Slot {
    std::unique_ptr<ExecutorWorker> worker;
    Stage stage = Stage::Warm;
    bool ready = false;
    bool freshTried = false;  // the taken worker was late once and has been replaced
    std::optional<nlohmann::json> request;
    std::shared_ptr<OnceResult<Answer>> answer;
    EventLoop::TimerId timer = 0;
  };

  uint64_t startWorker(Stage stage);
  std::unique_ptr<ExecutorWorker> spawn(uint64_t id);
  void startWarm();
  void onMessage(uint64_t id, nlohmann::json message);
  void onFailed(uint64_t id);
  void warmDied(uint64_t id);
  void handOver(uint64_t id);
  void onReadyLate(uint64_t id);
  void onAnswerLate(uint64_t id);
  // Ends the slot's worker and answers its request (when it has one) with `answer`.
  void finish(uint64_t id, Answer answer);

  EventLoop& loop_;
  ExecutorWorkers& workers_;
  ExecutorPoolLimits limits_;
  std::map<uint64_t, Slot> slots_;
  std::optional<uint64_t> warm_;
  uint64_t nextId_ = 1;
  size_t inFlight_ = 0;
  int warmRestarts_ = 0;
  bool closed_ = false;
};

}  // namespace kx::stack
