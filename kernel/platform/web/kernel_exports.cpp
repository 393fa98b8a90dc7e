// The kernel as a WebAssembly module. JavaScript hands in one call at a time as JSON text and
// drives the loop; results and events come back through Module.onKernelOutput.

#include <emscripten/emscripten.h>

#include <memory>
#include <string>

#include "kernel/async/event_loop.h"
#include "kernel/kernel.h"
#include "kernel/protocol/bytes_json.h"

namespace {

EM_JS(void, deliverOutput, (const char* text), {
  if (Module.onKernelOutput) Module.onKernelOutput(UTF8ToString(text));
});

struct Host {
  kx::EventLoop loop;
  kx::Kernel kernel{loop, [](const kx::Value& message) { deliverOutput(kx::formatValueLine(message).c_str()); }};
};

Host& host() {
  static Host h;
  return h;
}

}  // namespace

extern "C" {

// Queues one call (JSON text, byte strings as {"$bytes": base64}) and runs what is ready.
EMSCRIPTEN_KEEPALIVE int kestrix_receive(const char* text) {
  auto call = kx::parseValueLine(text ? text : "");
  if (!call || !call->is_object()) return 0;
  host().kernel.receive(std::move(*call));
  host().loop.runReady();
  return 1;
}

// Runs everything that is ready; the page calls it when a timer it was asked for is due.
EMSCRIPTEN_KEEPALIVE void kestrix_run_ready() { host().loop.runReady(); }
}
