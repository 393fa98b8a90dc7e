/*
 * Supplies the kernel's platform services from the browser: time from Date.now, random bytes from
 * the page's crypto object, and databases and heavy jobs by passing the call on. The constructor
 * attaches the loop and keeps only a reference, so the loop must outlive the platform.
 */
#include "kernel/platform/web/web_platform.h"

#include <emscripten/emscripten.h>

#include "kernel/platform/offload_jobs.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/platform/web/web_database.h"
#include "kernel/platform/web/web_offload.h"

namespace kx::web {

namespace {

// crypto.getRandomValues fills at most 65536 bytes per call.
EM_JS(int, kx_fill_random, (uint8_t * out, size_t size), {
  const c = globalThis.crypto;
  if (!c || !c.getRandomValues) return 0;
  for (let at = 0; at < size; at += 65536) {
    // subarray is a view on the module's memory, so the bytes land in the caller's buffer
    // directly. A request for 70000 bytes takes two calls, 65536 and then 4464.
    c.getRandomValues(HEAPU8.subarray(out + at, out + Math.min(size, at + 65536)));
  }
  return 1;
});

EM_JS(double, kx_date_now, (), { return Date.now(); });

class BrowserClock final : public WallClock {
 public:
  int64_t nowMs() override { return static_cast<int64_t>(kx_date_now()); }
};

class BrowserRandom final : public RandomSource {
 public:
  void fill(uint8_t* out, size_t size) override {
    if (size == 0) return;
    // Without a secure source nothing may be drawn at all.
    if (!kx_fill_random(out, size)) throw PlatformError("NotSupportedError", "no secure random source");
  }
};

}  // namespace

WebPlatform::WebPlatform(EventLoop& loop) : loop_(loop), http_(loop) { attachLoop(loop); }

WallClock& WebPlatform::clock() {
  static BrowserClock clock;
  return clock;
}

RandomSource& WebPlatform::random() {
  static BrowserRandom random;
  return random;
}

Task<std::shared_ptr<Database>> WebPlatform::openDatabase(std::string name, int version,
                                                          std::vector<std::string> stores) {
  std::shared_ptr<Database> db = co_await WebDatabase::open(std::move(name), version, std::move(stores));
  co_return db;
}

Task<void> WebPlatform::deleteDatabase(std::string name) { co_await WebDatabase::remove(std::move(name)); }

Task<Value> WebPlatform::offload(std::string job, Value input) {
  // The job is given a copy of the input; this guard wipes the byte strings of the original when
  // the coroutine ends, whether the job succeeded or threw.
  struct Wipe {
    Value& v;
    ~Wipe() { wipeByteStrings(v); }
  } wipe{input};
  co_return co_await offloadJob(std::move(job), input);
}

}  // namespace kx::web
