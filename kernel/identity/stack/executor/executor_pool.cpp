/*
 * Runs each request on a worker of its own while trying to keep one spare worker started ahead. A
 * request takes the spare or starts a worker, waits in a slot until that worker reports ready, is
 * posted to it, and resumes with the result or with a failure. Timers and worker events carry only
 * the slot's id and look it up again, so late ones find nothing. A slot that holds a request ends
 * through finish(), which removes it before resuming the waiter.
 */
#include "kernel/identity/stack/executor/executor_pool.h"

#include <utility>
#include <vector>

#include "kernel/platform/offload_jobs.h"

namespace kx::stack {

namespace {

using Json = nlohmann::json;

bool isReady(const Json& message) {
  if (!message.is_object()) return false;
  auto it = message.find("ready");
  // The type is tested before get<bool>(), which throws on any other type.
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

// {ok:true, value:{...}} and nothing less.
bool isResult(const Json& message) {
  if (!message.is_object()) return false;
  auto ok = message.find("ok");
  auto value = message.find("value");
  return ok != message.end() && ok->is_boolean() && ok->get<bool>() && value != message.end() && value->is_object();
}

}  // namespace

ExecutorPool::ExecutorPool(EventLoop& loop, ExecutorWorkers& workers, ExecutorPoolLimits limits)
    : loop_(loop), workers_(workers), limits_(limits) {
  startWarm();
}

ExecutorPool::~ExecutorPool() { terminate(); }

Task<ExecutorAnswer> ExecutorPool::run(Json request) {
  // Excess requests are refused at once, not queued: with a limit of 2, a third concurrent request
  // gets ok = false. The spare worker does not count towards the limit.
  if (closed_ || inFlight_ >= limits_.maxInFlight) {
    wipeByteStrings(request);
    co_return ExecutorAnswer{};
  }
  uint64_t id = 0;
  if (warm_) {
    id = *warm_;
    warm_.reset();
  } else {
    id = startWorker(Stage::AwaitingReady);
  }
  // Each accepted request gives the spare a fresh allowance of restarts, so a pool that had given
  // up on keeping one tries again.
  warmRestarts_ = 0;
  ++inFlight_;
  // Shared between the slot and this coroutine, because the slot is erased before the answer is
  // delivered.
  auto answer = std::make_shared<OnceResult<Answer>>();
  {
    Slot& slot = slots_.at(id);
    // Leaving the Warm stage changes how a failure is handled: from here it ends this request
    // instead of restarting a spare.
    slot.stage = Stage::AwaitingReady;
    slot.request = std::move(request);
    slot.answer = answer;
  }
  startWarm();
  Slot& slot = slots_.at(id);
  // A spare may have reported ready before it was taken. Without the flag the request would wait
  // for a message that has already come.
  if (slot.ready) {
    handOver(id);
  } else {
    slot.timer = loop_.setTimer(limits_.readyMs, [this, id] { onReadyLate(id); });
  }
  Answer out = co_await answer->wait();
  co_return std::move(*out);
}

// Drops the spare and refuses new requests, while requests already in flight run on to their end.
void ExecutorPool::close() {
  closed_ = true;
  if (warm_) {
    slots_.erase(*warm_);
    warm_.reset();
  }
}

void ExecutorPool::terminate() {
  close();
  std::vector<uint64_t> out;
  // The ids are copied first because finish() erases from the map and may resume code that calls
  // the pool again.
  for (const auto& [id, slot] : slots_) out.push_back(id);
  for (uint64_t id : out) finish(id, std::make_unique<ExecutorAnswer>());
}

uint64_t ExecutorPool::startWorker(Stage stage) {
  // Ids count up and are not reused, so a late event of an ended slot cannot reach a newer one.
  const uint64_t id = nextId_++;
  Slot& slot = slots_[id];
  slot.stage = stage;
  slot.worker = spawn(id);
  return id;
}

std::unique_ptr<ExecutorWorker> ExecutorPool::spawn(uint64_t id) {
  // The events name the slot, not the worker: a worker is only ever destroyed through its slot,
  // and a destroyed worker says nothing more, so an event always finds the worker it came from.
  ExecutorWorkerEvents events;
  events.message = [this, id](Json message) { onMessage(id, std::move(message)); };
  events.failed = [this, id] { onFailed(id); };
  return workers_.start(std::move(events));
}

void ExecutorPool::startWarm() {
  if (closed_ || warm_) return;
  warm_ = startWorker(Stage::Warm);
}

void ExecutorPool::warmDied(uint64_t id) {
  slots_.erase(id);
  if (warm_ == id) warm_.reset();
  // With a limit of 3, the first spare and three replacements may die in a row before the pool
  // stops trying. A ready message or an accepted request resets the count.
  if (warmRestarts_ >= limits_.maxWarmRestarts) return;
  ++warmRestarts_;
  startWarm();
}

void ExecutorPool::onMessage(uint64_t id, Json message) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return wipeByteStrings(message);
  Slot& slot = it->second;
  const bool ready = isReady(message);
  switch (slot.stage) {
    case Stage::Warm:
      if (ready) {
        slot.ready = true;
        warmRestarts_ = 0;
      } else {
        wipeByteStrings(message);
        warmDied(id);
      }
      return;
    case Stage::AwaitingReady:
      if (ready) {
        // The ready timer must go before handOver() stores the answer timer in the same field.
        loop_.cancelTimer(slot.timer);
        slot.timer = 0;
        slot.ready = true;
        handOver(id);
      } else {
        wipeByteStrings(message);
        finish(id, std::make_unique<ExecutorAnswer>());
      }
      return;
    case Stage::AwaitingAnswer:
      if (isResult(message)) {
        auto answer = std::make_unique<ExecutorAnswer>();
        answer->ok = true;
        // The result is moved out before the wipe, so wiping the rest of the message does not
        // touch what the caller receives.
        answer->value = std::move(message["value"]);
        wipeByteStrings(message);
        finish(id, std::move(answer));
      } else {
        wipeByteStrings(message);
        finish(id, std::make_unique<ExecutorAnswer>());
      }
      return;
  }
}

void ExecutorPool::onFailed(uint64_t id) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  if (it->second.stage == Stage::Warm) return warmDied(id);
  finish(id, std::make_unique<ExecutorAnswer>());
}

void ExecutorPool::handOver(uint64_t id) {
  Slot& slot = slots_.at(id);
  slot.stage = Stage::AwaitingAnswer;
  // Once moved out and reset, the request is no longer the slot's, and finish() has nothing left
  // to wipe.
  Json op = std::move(*slot.request);
  slot.request.reset();
  // Armed before posting, so the reply finds the timer in the slot and can cancel it.
  slot.timer = loop_.setTimer(limits_.answerMs, [this, id] { onAnswerLate(id); });
  slot.worker->post(std::move(op));
}

void ExecutorPool::onReadyLate(uint64_t id) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  Slot& slot = it->second;
  slot.timer = 0;
  // The second expiry gives up, so a request waits for readiness at most about twice readyMs: 10
  // seconds if the limit is 5000.
  if (slot.freshTried || closed_) return finish(id, std::make_unique<ExecutorAnswer>());
  // A worker that is slow to load is let go and one fresh worker gets the same wait.
  slot.freshTried = true;
  // The old worker goes first because both report under the same id, and its late ready message
  // would be taken for the new one's.
  slot.worker.reset();
  slot.worker = spawn(id);
  slot.timer = loop_.setTimer(limits_.readyMs, [this, id] { onReadyLate(id); });
}

void ExecutorPool::onAnswerLate(uint64_t id) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  // This timer has already fired, and zero tells finish() that there is none to cancel.
  it->second.timer = 0;
  finish(id, std::make_unique<ExecutorAnswer>());
}

// The first call for an id settles the outcome; later ones find no slot and return, so a request
// is answered once.
void ExecutorPool::finish(uint64_t id, Answer answer) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  Slot slot = std::move(it->second);
  slots_.erase(it);
  if (warm_ == id) warm_.reset();
  if (slot.timer) loop_.cancelTimer(slot.timer);
  if (slot.request) wipeByteStrings(*slot.request);
  slot.worker.reset();
  // A slot without an answer never carried a request and was not counted, so the count must stay
  // as it is.
  if (!slot.answer) return;
  --inFlight_;
  // Last: the waiting request resumes inside this call and may well call the pool again.
  slot.answer->set(std::move(answer));
}

}  // namespace kx::stack
