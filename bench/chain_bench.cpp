// Receiving 10 000 chained messages from one contact, in order and shuffled (every message held
// until its predecessors arrive), including the notices' placing in the conversation.

#include <benchmark/benchmark.h>

#include "bench/workloads/chain_workloads.h"

namespace {

void receive10000(benchmark::State& state) {
  const auto messages = kx::bench::chainedMessages(10000, state.range(0) == 1);
  for (auto _ : state) {
    if (kx::bench::receiveAll(messages) != 10000) state.SkipWithError("not every message was delivered");
  }
}
BENCHMARK(receive10000)->Arg(0)->Arg(1)->ArgNames({"shuffled"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
