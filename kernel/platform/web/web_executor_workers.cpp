#include "kernel/platform/web/web_executor_workers.h"

#include <emscripten/emscripten.h>
#include <sodium.h>

#include <map>

#include "kernel/platform/offload_jobs.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/protocol/cbor_values.h"

namespace kx::web {

namespace {

// What the page reports of a worker (executor_workers.js uses the same numbers).
enum EventKind : int { kReady = 1, kAnswer = 2, kRefused = 3, kBroken = 4 };

// The events of every worker whose handle still lives; an event for any other is dropped.
std::map<int, ExecutorWorkerEvents> g_workers;
int g_nextWorker = 1;

EM_JS(void, kx_executor_start, (int id), { Module.kestrixExecutor.start(id); });
EM_JS(void, kx_executor_post, (int id, const uint8_t* data, size_t size),
      { Module.kestrixExecutor.post(id, HEAPU8.slice(data, data + size)); });
EM_JS(void, kx_executor_end, (int id), { Module.kestrixExecutor.end(id); });

class WebExecutorWorker final : public ExecutorWorker {
 public:
  explicit WebExecutorWorker(int id) : id_(id) {}
  ~WebExecutorWorker() override {
    g_workers.erase(id_);
    kx_executor_end(id_);
  }

  void post(nlohmann::json request) override {
    std::vector<uint8_t> encoded = writeCborValue(request);
    wipeByteStrings(request);
    kx_executor_post(id_, encoded.data(), encoded.size());
    sodium_memzero(encoded.data(), encoded.size());
  }

 private:
  int id_;
};

}  // namespace

std::unique_ptr<ExecutorWorker> WebExecutorWorkers::start(ExecutorWorkerEvents events) {
  const int id = g_nextWorker++;
  g_workers[id] = std::move(events);
  auto handle = std::make_unique<WebExecutorWorker>(id);
  kx_executor_start(id);
  return handle;
}

}  // namespace kx::web

extern "C" {

// A worker started by kx_executor_start said something; for an answer `data` is the CBOR of its
// value, which the caller wipes after this returns.
EMSCRIPTEN_KEEPALIVE void kestrix_executor_event(int id, int kind, const uint8_t* data, size_t size) {
  using kx::web::g_workers;
  auto it = g_workers.find(id);
  if (it == g_workers.end()) return;
  // A copy: a handler may end the worker, and with it this entry.
  kx::ExecutorWorkerEvents events = it->second;
  switch (kind) {
    case kx::web::kReady:
      events.message({{"ready", true}});
      break;
    case kx::web::kAnswer: {
      auto value = kx::readCborValue(data, size);
      if (!value) {
        events.failed();
        break;
      }
      nlohmann::json message = {{"ok", true}, {"value", std::move(*value)}};
      events.message(std::move(message));
      break;
    }
    case kx::web::kRefused:
      events.message({{"ok", false}});
      break;
    default:
      events.failed();
  }
  kx::web::pumpLoop();
}
}
