// The identity stack's costly steps: ML-DSA-65, the checks of a full device list, HPKE of 1 MiB,
// and the executor's round trip through the kernel's pool and its worker threads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench/workloads/identity_workloads.h"
#include "core/executor/request_fields.h"
#include "core/state/core_state.h"
#include "kernel/identity/stack/executor/executor_pool.h"
#include "kernel/platform/native/executor_threads.h"
#include "tests/support/run_task.h"

namespace {

using kx::bench::Bytes;
using Json = nlohmann::json;

void mldsa65Sign1KB(benchmark::State& state) {
  kx::bench::MlDsaWorkload work;
  for (auto _ : state) work.sign();
}
BENCHMARK(mldsa65Sign1KB)->Unit(benchmark::kMicrosecond);

void mldsa65Verify1KB(benchmark::State& state) {
  const kx::bench::MlDsaWorkload work;
  for (auto _ : state) benchmark::DoNotOptimize(work.verify());
}
BENCHMARK(mldsa65Verify1KB)->Unit(benchmark::kMicrosecond);

// A list of 16 devices seen for the first time, through probe_devicelist_verify.
void deviceListVerify16(benchmark::State& state) {
  const kx::bench::DeviceListWorkload work;
  for (auto _ : state) benchmark::DoNotOptimize(work.verify());
  state.counters["listBytes"] = static_cast<double>(work.listSize());
}
BENCHMARK(deviceListVerify16)->Unit(benchmark::kMicrosecond);

// The same list again, checked against the mark kept of it (probe_devicelist_verify_next).
void deviceListVerifyNext16(benchmark::State& state) {
  const kx::bench::DeviceListWorkload work;
  for (auto _ : state) benchmark::DoNotOptimize(work.verifyNext());
}
BENCHMARK(deviceListVerifyNext16)->Unit(benchmark::kMicrosecond);

void hpkeSeal1MiB(benchmark::State& state) {
  const kx::bench::HpkeWorkload work;
  for (auto _ : state) benchmark::DoNotOptimize(work.seal());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kx::bench::kHpkePlaintextSize));
}
BENCHMARK(hpkeSeal1MiB)->Unit(benchmark::kMillisecond);

void hpkeOpen1MiB(benchmark::State& state) {
  const kx::bench::HpkeWorkload work;
  for (auto _ : state) benchmark::DoNotOptimize(work.open());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kx::bench::kHpkePlaintextSize));
}
BENCHMARK(hpkeOpen1MiB)->Unit(benchmark::kMillisecond);

// --- The executor's round trip ---------------------------------------------------------------

constexpr size_t kMaxSessionPerContact = 65536;
constexpr size_t kContactBodyOverhead = 4;

void putLe32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A fresh device's core state grown to `size` bytes with contact records (whose session bytes
// are opaque to the state), so that a request on it costs about what moving the state costs.
// Checked by the state's own reader, so the workload cannot drift from the framing.
Bytes paddedCoreState(size_t size) {
  namespace cs = kx::corestate;
  const kx::core::Module module(kx::bench::platformRandom);
  Bytes fresh = std::get<Bytes>((*module.find("probe_state_new"))({std::string("bench"), 1.0}));
  const size_t identityEnd =
      cs::kRecordHeaderSize + (fresh[3] | fresh[4] << 8 | fresh[5] << 16 | static_cast<size_t>(fresh[6]) << 24);
  Bytes contacts;
  for (int n = 0; fresh.size() + contacts.size() < size; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "contact-%05d", n);
    const size_t nameSize = std::strlen(name);
    const size_t overhead = cs::kRecordHeaderSize + kContactBodyOverhead + nameSize;
    const size_t left = size - fresh.size() - contacts.size();
    const size_t session = left > overhead ? std::min(kMaxSessionPerContact, left - overhead) : 1;
    contacts.insert(contacts.end(), {cs::kRecordMagic, cs::kRecordFormat, cs::kKindContact});
    putLe32(contacts, static_cast<uint32_t>(kContactBodyOverhead + nameSize + session));
    putLe32(contacts, static_cast<uint32_t>(nameSize));
    contacts.insert(contacts.end(), name, name + nameSize);
    contacts.insert(contacts.end(), session, static_cast<uint8_t>(n));
  }
  // Built apart rather than inserted, so no reallocation leaves a copy of the secrets unwiped.
  Bytes padded;
  padded.reserve(fresh.size() + contacts.size());
  padded.insert(padded.end(), fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(identityEnd));
  padded.insert(padded.end(), contacts.begin(), contacts.end());
  padded.insert(padded.end(), fresh.begin() + static_cast<std::ptrdiff_t>(identityEnd), fresh.end());
  sodium_memzero(fresh.data(), fresh.size());
  if (cs::CoreState::parse(padded).contacts().empty()) throw std::runtime_error("the padded state has no contact");
  return padded;
}

// The request whose cost beyond the trip is reading the state: the bundle is copied out of it.
Json bundleRequest(size_t stateSize) {
  return {{"kind", "bundle"}, {"state", Json::binary(paddedCoreState(stateSize))}};
}

// Counts the workers started and those that said they are loaded, so a benchmark can wait for
// the pool's warm worker without reaching into the pool.
class CountedWorkers final : public kx::ExecutorWorkers {
 public:
  explicit CountedWorkers(kx::ExecutorWorkers& inner) : inner_(inner) {}
  std::unique_ptr<kx::ExecutorWorker> start(kx::ExecutorWorkerEvents events) override {
    ++started_;
    auto forward = std::move(events.message);
    events.message = [this, forward = std::move(forward)](Json message) {
      if (message.is_object() && message.contains("ready")) ++ready_;
      forward(std::move(message));
    };
    return inner_.start(std::move(events));
  }
  [[nodiscard]] bool allLoaded() const { return ready_ == started_; }

 private:
  kx::ExecutorWorkers& inner_;
  int started_ = 0;
  int ready_ = 0;
};

// Runs the loop until `task` has ended. runUntilIdle() sleeps while the worker holds the request;
// between worker start and its first word nothing is outstanding, so that stretch spins.
kx::stack::ExecutorAnswer finish(kx::EventLoop& loop, kx::Task<kx::stack::ExecutorAnswer> task) {
  kx::test::TaskOutcome<kx::stack::ExecutorAnswer> outcome;
  kx::test::startTracked(std::move(task), outcome);
  while (!outcome.done) {
    loop.runUntilIdle();
    if (!outcome.done) std::this_thread::yield();
  }
  return outcome.take();
}

bool answered(benchmark::State& state, const kx::stack::ExecutorAnswer& answer) {
  if (answer.ok && answer.value.contains("bundle")) return true;
  state.SkipWithError("the executor refused the request");
  return false;
}

// The pool's warm worker is loaded before each request: the trip, the worker's copy of the state,
// the operation and the answer.
void executorRoundTripWarm(benchmark::State& state) {
  Json request = bundleRequest(static_cast<size_t>(state.range(0)));
  kx::EventLoop loop;
  kx::ExecutorThreads threads(loop, kx::linkedExecutorModule(), kx::sodiumRandomFill());
  CountedWorkers workers(threads);
  kx::stack::ExecutorPool pool(loop, workers);
  for (auto _ : state) {
    state.PauseTiming();
    Json copy = request;
    while (!workers.allLoaded()) {
      loop.runReady();
      std::this_thread::yield();
    }
    state.ResumeTiming();
    if (!answered(state, finish(loop, pool.run(std::move(copy))))) break;
  }
  kx::coreexec::wipeByteStrings(request);
}
BENCHMARK(executorRoundTripWarm)->Arg(10 * 1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A fresh pool takes the request before its first worker has loaded: starting the thread and
// building its module come on top of the warm trip.
void executorRoundTripCold(benchmark::State& state) {
  Json request = bundleRequest(static_cast<size_t>(state.range(0)));
  kx::EventLoop loop;
  kx::ExecutorThreads threads(loop, kx::linkedExecutorModule(), kx::sodiumRandomFill());
  for (auto _ : state) {
    state.PauseTiming();
    Json copy = request;
    state.ResumeTiming();
    kx::stack::ExecutorAnswer answer;
    {
      kx::stack::ExecutorPool pool(loop, threads);
      answer = finish(loop, pool.run(std::move(copy)));
      state.PauseTiming();
    }
    loop.runUntilIdle();
    state.ResumeTiming();
    if (!answered(state, answer)) break;
  }
  kx::coreexec::wipeByteStrings(request);
}
BENCHMARK(executorRoundTripCold)->Arg(10 * 1024)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
