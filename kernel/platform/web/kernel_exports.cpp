// The kernel as a WebAssembly module, for the worker that owns it. Calls come in and results and
// events go out as CBOR (byte strings stay byte strings); the worker passes them on unchanged.
// JavaScript drives nothing else: the module's own browser timer keeps the loop running.

#include <emscripten/emscripten.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/async/event_loop.h"
#include "kernel/kernel.h"
#include "kernel/net/transport_security.h"
#include "kernel/network_settings.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/platform/web/web_platform.h"
#include "kernel/protocol/cbor_values.h"
#ifdef KX_BENCH_SEED
#include "bench/web/seed_operation.h"
#endif

namespace {

// The worker posts the bytes on as they are; the copy here is wiped once handed over.
EM_JS(void, kx_deliver_output, (const uint8_t* data, size_t size), {
  const bytes = HEAPU8.slice(data, data + size);
  if (Module.onKernelOutput) Module.onKernelOutput(bytes);
});

struct Host {
  kx::EventLoop loop;
  kx::web::WebPlatform platform{loop};
  std::unique_ptr<kx::Kernel> kernel;
};

constexpr const char* kMalformedCall = "Malformed call: expected one CBOR map.";

Host& host() {
  static Host h;
  return h;
}

void deliver(const kx::Value& message) {
  std::vector<uint8_t> bytes = kx::writeCborValue(message);
  kx_deliver_output(bytes.data(), bytes.size());
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace

extern "C" {

// Starts the kernel once, on the web platform, sending Session traffic through `relayOrigin`
// (an https:// origin or a loopback http:// one). Answers 0 for a relay that does not qualify
// or a second start.
EMSCRIPTEN_KEEPALIVE int kestrix_start(const char* relayOrigin) {
  Host& h = host();
  const std::string relay = relayOrigin ? relayOrigin : "";
  if (h.kernel || relay.empty() || !kx::qualifiesForTransport(relay)) return 0;
  kx::NetworkSettings network;
  network.relayOrigin = relay;
  h.kernel = std::make_unique<kx::Kernel>(h.loop, deliver, h.platform, network);
#ifdef KX_BENCH_SEED
  kx::bench::installSeedOperation(*h.kernel);
#endif
  kx::web::pumpLoop();
  return 1;
}

// One call as CBOR {id, method, args}. Answers 0 when it is not a readable call object (nothing
// is run; the call is answered as malformed, under its id when one can be read) or the kernel
// has not been started. Nothing thrown here may cross into JavaScript.
EMSCRIPTEN_KEEPALIVE int kestrix_receive(const uint8_t* data, size_t size) {
  Host& h = host();
  if (!h.kernel) return 0;
  try {
    auto call = kx::readCborValue(data, size);
    if (!call || !call->is_object()) {
      const auto id = kx::cborCallId(data, size);
      deliver({{"t", "res"}, {"id", id ? kx::Value(*id) : kx::Value()}, {"ok", false}, {"error", kMalformedCall}});
      return 0;
    }
    h.kernel->receive(std::move(*call));
  } catch (...) {
    return 0;
  }
  kx::web::pumpLoop();
  return 1;
}
}
