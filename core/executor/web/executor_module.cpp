// The executor module's exports, called by its JavaScript half (executor_module.js) inside a
// worker: load once, then answer the one request.

#include <emscripten/emscripten.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/executor/request_fields.h"
#include "core/executor/web/executor_module.h"
#include "core/executor/worker_answer.h"

namespace {

std::unique_ptr<kx::core::Module> g_module;

void randomFill(uint8_t* out, size_t size) { randombytes_buf(out, size); }

}  // namespace

extern "C" {

// 1 when the module is ready to answer, 0 when it could not be built.
EMSCRIPTEN_KEEPALIVE int kestrix_executor_load() {
  try {
    if (sodium_init() < 0) return 0;
    if (!g_module) g_module = kx::coreexec::buildExecutorModule(randomFill);
    return g_module ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Answers the request in `data` (CBOR): a heap block with the CBOR of the result's value, which
// the caller wipes and frees, or null for the bare refusal. The request's bytes are the caller's
// to wipe.
EMSCRIPTEN_KEEPALIVE uint8_t* kestrix_executor_answer(const uint8_t* data, size_t size, double initMs,
                                                      size_t* outSize) {
  *outSize = 0;
  if (!g_module) return nullptr;
  try {
    // The kernel is the only sender, but a request is still read without trusting its shape.
    nlohmann::json request = nlohmann::json::from_cbor(data, data + size, true, false);
    if (request.is_discarded()) return nullptr;
    nlohmann::json answer = kx::coreexec::answerRequest(*g_module, randomFill, request, initMs);
    kx::coreexec::wipeByteStrings(request);
    if (!answer.value("ok", false)) return nullptr;
    std::vector<uint8_t> encoded = nlohmann::json::to_cbor(answer["value"]);
    kx::coreexec::wipeByteStrings(answer);
    auto* out = static_cast<uint8_t*>(std::malloc(encoded.size() ? encoded.size() : 1));
    if (out) {
      std::memcpy(out, encoded.data(), encoded.size());
      *outSize = encoded.size();
    }
    sodium_memzero(encoded.data(), encoded.size());
    return out;
  } catch (...) {
    return nullptr;
  }
}
}
