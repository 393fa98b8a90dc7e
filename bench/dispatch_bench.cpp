// Cost of one call through the kernel boundary: dispatch alone, and the JSON-lines round trip of
// the headless host (parse the call line, dispatch, format the result line).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/protocol/bytes_json.h"

namespace {

struct Setup {
  kx::EventLoop loop;
  size_t results = 0;
  std::string lastLine;
  kx::Kernel kernel{loop, [this](const kx::Value& m) {
                      ++results;
                      lastLine = kx::formatValueLine(m);
                    }};
  Setup() { loop.runReady(); }
};

void dispatchOneCall(benchmark::State& state) {
  Setup s;
  const kx::Value call = {{"id", 1}, {"method", "about"}, {"args", kx::Value::array()}};
  for (auto _ : state) {
    s.kernel.receive(call);
    s.loop.runReady();
  }
  state.SetItemsProcessed(static_cast<int64_t>(s.results));
}
BENCHMARK(dispatchOneCall);

void jsonLineRoundTrip(benchmark::State& state) {
  Setup s;
  const std::string line =
      R"({"id":7,"method":"transport","args":["05abcdef",{"$bytes":")" + std::string(1364, 'A') + R"("}]})";
  for (auto _ : state) {
    auto call = kx::parseValueLine(line);
    s.kernel.receive(std::move(*call));
    s.loop.runReady();
    benchmark::DoNotOptimize(s.lastLine.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(s.results));
}
BENCHMARK(jsonLineRoundTrip);

}  // namespace

BENCHMARK_MAIN();
