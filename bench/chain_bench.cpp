// Receiving 10 000 chained messages from one contact, in order and shuffled (every message held
// until its predecessors arrive), including the notices' placing in the conversation; and one
// post numbered as far ahead as a link allows, held and then released after the gap time-out.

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

void releaseAFarAheadNumber(benchmark::State& state) {
  const auto first = kx::bench::chainedMessages(1, false);
  kx::ChainLink far = first[0].link;
  far.s = 999999999;
  const kx::Value message = {{"id", "far"}, {"peer", kx::bench::kChainAlice}, {"out", false}, {"text", "far"}, {"ts", 5}};
  kx::test::SodiumRandomSource random;
  for (auto _ : state) {
    kx::Value store = {{"messages", kx::Value::array()}};
    kx::Value& chain = kx::chainFor(store, kx::bench::kChainBob, kx::bench::kChainAlice, random);
    kx::applyChainReceive(store, kx::bench::kChainAlice,
                          kx::receiveChained(chain, kx::bench::kChainBob, kx::bench::kChainAlice, first[0].link,
                                             first[0].message, 5000),
                          5000);
    kx::applyChainReceive(
        store, kx::bench::kChainAlice,
        kx::receiveChained(chain, kx::bench::kChainBob, kx::bench::kChainAlice, far, message, 5000), 5000);
    const auto released = kx::expireGaps(chain, 5000 + 180000, 180000);
    kx::applyChainReceive(store, kx::bench::kChainAlice, released, 5000 + 180000);
    if (store["messages"].size() != 4) state.SkipWithError("expected the message, its two gap notices and the first");
  }
}
BENCHMARK(releaseAFarAheadNumber)->Unit(benchmark::kMicrosecond);

}  // namespace
