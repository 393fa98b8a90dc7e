// The executor pool over real web workers (worker threads under node, see
// with_executor_workers.cjs): a warm round trip, a refusal, an operation past the limit, the
// 33rd request, a worker slow to load, warm workers that die; and the time a round trip takes.

#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "kernel/identity/stack/executor/executor_pool.h"
#include "kernel/platform/web/web_executor_workers.h"
#include "tests/wasm/web_contract.h"

namespace {

using kx::webtest::expect;
using Json = nlohmann::json;

enum SpawnMode { kNormal = 0, kSilent = 1, kThrows = 2, kCrashes = 3, kBrowserScript = 4 };
EM_JS(void, set_spawn_mode, (int mode), { Module.kestrixTestSpawnMode = mode; });
EM_JS(int, spawned, (), { return Module.kestrixTestSpawned; });

// A core state in the fixed framing whose prekey record makes it `size` bytes long.
std::vector<uint8_t> state(size_t size) {
  std::vector<uint8_t> out;
  auto add = [&out](uint8_t kind, size_t body) {
    out.insert(out.end(), {0xF1, 0x00, kind});
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body >> (8 * i)));
    out.insert(out.end(), body, kind);
  };
  add(1, 65);
  add(3, size - 4 * 7 - 3 * 65);
  add(5, 65);
  add(6, 65);
  return out;
}

Json request(const char* kind, size_t size = 1000) {
  Json r = {{"kind", kind}, {"state", Json::binary(state(size))}};
  if (std::string(kind) == "kyber-rotate") r["nowMs"] = 1;
  return r;
}

kx::Task<void> waitUntilWarm(kx::EventLoop& loop, kx::stack::ExecutorPool& pool, int expectedSpawns) {
  for (int i = 0; i < 400 && spawned() < expectedSpawns; ++i) co_await loop.sleep(5);
  co_await loop.sleep(300);  // time for the warm one to load
  (void)pool;
}

kx::Task<void> timeRoundTrips(kx::EventLoop& loop, kx::stack::ExecutorPool& pool) {
  for (size_t size : {size_t{10} * 1024, size_t{1} << 20, size_t{64} << 20}) {
    co_await loop.sleep(400);  // a warm worker, loaded
    const double started = emscripten_get_now();
    kx::stack::ExecutorAnswer answer = co_await pool.run(request("kyber-rotate", size));
    const double took = emscripten_get_now() - started;
    const bool same = answer.ok && answer.value["state"].get_binary().size() == size;
    expect(same, "a state of " + std::to_string(size) + " bytes comes back whole");
    std::printf("time warm round trip, %zu-byte state: %.1f ms (module load %.1f ms)\n", size, took,
                answer.ok ? answer.value["initMs"].get<double>() : -1.0);
  }
}

kx::Task<void> contract(kx::EventLoop& loop) {
  kx::web::WebExecutorWorkers workers;
  {
    kx::stack::ExecutorPool pool(loop, workers);
    co_await waitUntilWarm(loop, pool, 1);
    kx::stack::ExecutorAnswer answer = co_await pool.run(request("kyber-rotate"));
    expect(answer.ok, "a warm worker answers");
    expect(answer.ok && answer.value["state"].get_binary() == Json::binary(state(1000)).get_binary(),
           "the state came back through CBOR unchanged");
    expect(answer.ok && answer.value["initMs"].is_number(), "the answer carries the module's load time");

    kx::stack::ExecutorAnswer refused = co_await pool.run(request("signed-retire"));
    expect(!refused.ok && refused.value.is_null(), "a failing operation is the bare refusal");

    co_await loop.sleep(300);
    const double started = emscripten_get_now();
    kx::stack::ExecutorAnswer late = co_await pool.run(request("kyber-retire"));
    const double waited = emscripten_get_now() - started;
    expect(!late.ok, "an operation past 2000 ms fails");
    // The operation itself runs for 2500 ms: an answer before that did not wait for it.
    expect(waited >= 1990 && waited < 2490, "it fails when the limit is reached (" + std::to_string(waited) + " ms)");

    co_await timeRoundTrips(loop, pool);
  }

  {
    // The browser's own worker script speaks the same way.
    set_spawn_mode(kBrowserScript);
    kx::stack::ExecutorPool pool(loop, workers);
    co_await loop.sleep(400);
    kx::stack::ExecutorAnswer answer = co_await pool.run(request("kyber-rotate"));
    expect(answer.ok && answer.value["initMs"].is_number(), "the browser's worker script answers a request");
    kx::stack::ExecutorAnswer refused = co_await pool.run(request("signed-retire"));
    expect(!refused.ok, "and refuses as the bare {ok:false}");
  }

  {
    // Workers that never load: the taken one and one fresh one get 250 ms each.
    set_spawn_mode(kSilent);
    const int before = spawned();
    kx::stack::ExecutorPool pool(loop, workers);
    const double started = emscripten_get_now();
    kx::stack::ExecutorAnswer answer = co_await pool.run(request("kyber-rotate"));
    const double waited = emscripten_get_now() - started;
    expect(!answer.ok, "a request whose workers never load fails");
    expect(waited >= 495, "after waiting for the taken and one fresh worker (" + std::to_string(waited) + " ms)");
    expect(spawned() - before == 3, "taken, its replacement, and one fresh worker were started");

    // 32 requests wait for workers; the 33rd is refused at once.
    kx::stack::ExecutorPool wide(loop, workers, kx::stack::ExecutorPoolLimits{.readyMs = 60000});
    std::vector<std::unique_ptr<bool>> done;
    for (int i = 0; i < 32; ++i) {
      done.push_back(std::make_unique<bool>(false));
      kx::detach([](kx::stack::ExecutorPool& p, bool& flag) -> kx::Task<void> {
        kx::stack::ExecutorAnswer a = co_await p.run(request("kyber-rotate"));
        flag = !a.ok;
      }(wide, *done.back()));
    }
    const int before33 = spawned();
    kx::stack::ExecutorAnswer extra = co_await wide.run(request("kyber-rotate"));
    expect(!extra.ok && spawned() == before33 && wide.inFlight() == 32, "the 33rd request is refused at once");
    wide.terminate();
    bool all = true;
    for (const auto& d : done) all = all && *d;
    expect(all, "terminate answers the 32 in flight with a refusal");
  }

  for (SpawnMode mode : {kThrows, kCrashes}) {
    // Warm workers that die are replaced three times in a row, then no more.
    set_spawn_mode(mode);
    const int before = spawned();
    kx::stack::ExecutorPool pool(loop, workers);
    co_await loop.sleep(mode == kCrashes ? 1500 : 50);
    expect(spawned() - before == 4, "a dying warm worker is replaced at most three times (mode " +
                                        std::to_string(mode) + ", " + std::to_string(spawned() - before) + ")");
    expect(!pool.hasWarmWorker(), "and then none is kept");
  }
  set_spawn_mode(kNormal);
}

}  // namespace

int main() { return kx::webtest::runContract(contract); }
