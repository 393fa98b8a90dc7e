#include "kernel/platform/native/executor_threads.h"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/executor/request_fields.h"
#include "core/executor/worker_answer.h"

namespace kx {

namespace {

using Json = nlohmann::json;

// What a worker thread and its handle share. The thread holds it until it finishes, so it
// outlives an ended handle; the loop pointer is only followed while the handle lives.
struct Channel {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Json> request;
  std::atomic<bool> ended{false};
  EventLoop* loop = nullptr;
  // Touched on the loop only. While a request is out the loop counts the thread as outside work,
  // so a loop run until idle waits for its answer.
  ExecutorWorkerEvents events;
  bool awaitingAnswer = false;
};

void stopAwaiting(Channel& channel) {
  if (!channel.awaitingAnswer) return;
  channel.awaitingAnswer = false;
  channel.loop->endExternal();
}

// Posts `message` to the loop unless the handle has gone; once it has, the message is wiped here.
// Checking and posting under the lock is what keeps the loop pointer safe: the handle's end
// takes the same lock, and the loop outlives every handle.
void deliver(const std::shared_ptr<Channel>& channel, Json message, bool isAnswer) {
  std::lock_guard<std::mutex> lock(channel->mutex);
  if (channel->ended) {
    coreexec::wipeByteStrings(message);
    return;
  }
  channel->loop->postFromAnyThread([channel, isAnswer, message = std::move(message)]() mutable {
    if (isAnswer) stopAwaiting(*channel);
    if (channel->ended) {
      coreexec::wipeByteStrings(message);
      return;
    }
    // A copy: the handler may destroy the handle, and with it the channel's events.
    auto handler = channel->events.message;
    if (handler) handler(std::move(message));
    coreexec::wipeByteStrings(message);
  });
}

void workerThread(std::shared_ptr<Channel> channel, ExecutorThreads::ModuleBuilder build, core::RandomFill random) {
  const auto started = std::chrono::steady_clock::now();
  std::unique_ptr<core::Module> module;
  try {
    module = build();
  } catch (...) {
  }
  if (!module) {
    deliver(channel, coreexec::refusal(), false);
    return;
  }
  const double initMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  deliver(channel, {{"ready", true}}, false);

  Json request;
  {
    std::unique_lock<std::mutex> lock(channel->mutex);
    channel->wake.wait(lock, [&] { return channel->ended || channel->request.has_value(); });
    if (!channel->request) return;
    request = std::move(*channel->request);
    channel->request.reset();
  }
  Json answer = coreexec::answerRequest(*module, random, request, initMs);
  deliver(channel, std::move(answer), true);
}

class ExecutorThread final : public ExecutorWorker {
 public:
  explicit ExecutorThread(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  ~ExecutorThread() override {
    {
      std::lock_guard<std::mutex> lock(channel_->mutex);
      channel_->ended = true;
      if (channel_->request) coreexec::wipeByteStrings(*channel_->request);
      channel_->request.reset();
    }
    channel_->wake.notify_all();
    stopAwaiting(*channel_);
    channel_->events = {};
  }

  void post(Json request) override {
    {
      std::lock_guard<std::mutex> lock(channel_->mutex);
      if (channel_->request || channel_->awaitingAnswer) {
        coreexec::wipeByteStrings(request);
        return;
      }
      channel_->request = std::move(request);
    }
    channel_->awaitingAnswer = true;
    channel_->loop->beginExternal();
    channel_->wake.notify_all();
  }

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace

ExecutorThreads::ExecutorThreads(EventLoop& loop, ModuleBuilder build, core::RandomFill random)
    : loop_(loop), build_(std::move(build)), random_(std::move(random)) {
  if (!build_ || !random_) throw std::invalid_argument("executor threads need a module and a random source");
}

std::unique_ptr<ExecutorWorker> ExecutorThreads::start(ExecutorWorkerEvents events) {
  auto channel = std::make_shared<Channel>();
  channel->loop = &loop_;
  channel->events = std::move(events);
  auto handle = std::make_unique<ExecutorThread>(channel);
  try {
    std::thread(workerThread, channel, build_, random_).detach();
  } catch (const std::system_error&) {
    // No thread to be had (the process is at its limit): the worker fails as a crashed one does.
    loop_.post([channel] {
      if (channel->ended) return;
      auto failed = channel->events.failed;
      if (failed) failed();
    });
  }
  return handle;
}

core::RandomFill sodiumRandomFill() {
  return [](uint8_t* out, size_t size) { randombytes_buf(out, size); };
}

ExecutorThreads::ModuleBuilder linkedExecutorModule() {
  return [] { return std::make_unique<core::Module>(sodiumRandomFill()); };
}

}  // namespace kx
