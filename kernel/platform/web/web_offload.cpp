/*
 * Runs heavy jobs and carries their input and output across as CBOR. offloadJob files a one-shot
 * result under a new id, hands the encoded request to JavaScript and waits;
 * kestrix_offload_complete later finds that result by id, settles it and pumps the loop so the
 * waiting task can resume. kestrix_offload_run is the working end: it decodes a request, runs the
 * job and returns the answer as a heap block.
 */
#include "kernel/platform/web/web_offload.h"

#include <emscripten/emscripten.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "kernel/async/once_result.h"
#include "kernel/platform/offload_jobs.h"
#include "kernel/protocol/cbor_values.h"
#include "kernel/platform/standard_offload_jobs.h"
#include "kernel/platform/web/js_bridge.h"

namespace kx::web {

namespace {

std::map<int, std::shared_ptr<OnceResult<Value>>> g_jobs;
int g_nextJob = 1;

struct WipedBytes {
  std::vector<uint8_t> bytes;
  ~WipedBytes() {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  }
};

// slice copies the bytes out of the module's memory, so the caller may wipe its buffer as soon as
// this returns.
EM_JS(void, kx_start_offload, (int id, const uint8_t* data, size_t size), {
  Module.kestrixOffload.start(id, HEAPU8.slice(data, data + size));
});

std::optional<Value> readCbor(const uint8_t* data, size_t size) { return readCborValue(data, size); }

// A heap copy for the JavaScript side to take; it copies and frees it.
uint8_t* heapCopy(const uint8_t* data, size_t size) {
  // malloc(0) may return null, so an empty answer still gets a one-byte block and null is left to
  // mean that memory ran out.
  auto* out = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (out && size) std::memcpy(out, data, size);
  return out;
}

}  // namespace

Task<Value> offloadJob(std::string job, Value input) {
  const int id = g_nextJob++;
  auto result = std::make_shared<OnceResult<Value>>();
  // Stored before the start call, so a completion finds its entry however early it comes.
  g_jobs[id] = result;
  {
    Value request = {{"job", job}, {"input", std::move(input)}};
    // Lives only to the end of this block, so the encoded input is wiped before the wait begins.
    WipedBytes encoded{Value::to_cbor(request)};
    wipeByteStrings(request);
    kx_start_offload(id, encoded.bytes.data(), encoded.bytes.size());
  }
  co_return co_await result->wait();
}

}  // namespace kx::web

extern "C" {

// Runs one job in this instance: `data` is CBOR {job, input}. Answers a heap block the caller
// frees (after wiping): the output's CBOR when *ok is 1, else the failure's text.
EMSCRIPTEN_KEEPALIVE uint8_t* kestrix_offload_run(const uint8_t* data, size_t size, size_t* outSize, int* ok) {
  *ok = 0;
  std::string failure = "the job could not run";
  try {
    kx::registerStandardOffloadJobs();
    auto request = kx::web::readCbor(data, size);
    if (request && request->is_object() && request->contains("job") && (*request)["job"].is_string() &&
        request->contains("input")) {
      // A guard, so the input's byte strings are wiped when the job throws as well as when it
      // returns.
      struct Wipe {
        kx::Value& v;
        ~Wipe() { kx::wipeByteStrings(v); }
      } wipe{*request};
      kx::Value output = kx::runOffloadJob((*request)["job"].get<std::string>(), (*request)["input"]);
      kx::web::WipedBytes encoded{kx::Value::to_cbor(output)};
      kx::wipeByteStrings(output);
      *ok = 1;
      *outSize = encoded.bytes.size();
      return kx::web::heapCopy(encoded.bytes.data(), encoded.bytes.size());
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  *outSize = failure.size();
  return kx::web::heapCopy(reinterpret_cast<const uint8_t*>(failure.data()), failure.size());
}

// A job started by kx_start_offload finished: the output's CBOR, or the failure's text.
EMSCRIPTEN_KEEPALIVE void kestrix_offload_complete(int id, int ok, const uint8_t* data, size_t size) {
  auto it = kx::web::g_jobs.find(id);
  if (it == kx::web::g_jobs.end()) return;
  // The entry leaves the map before the result is settled, so a second completion for the same id
  // finds nothing and returns.
  auto result = it->second;
  kx::web::g_jobs.erase(it);
  std::optional<kx::Value> output = ok ? kx::web::readCbor(data, size) : std::nullopt;
  if (output) {
    result->set(std::move(*output));
  } else {
    const std::string text = ok ? "the job's answer was unreadable" : std::string(reinterpret_cast<const char*>(data), size);
    result->fail(std::make_exception_ptr(kx::PlatformError("OperationError", text)));
  }
  kx::web::pumpLoop();
}
}
