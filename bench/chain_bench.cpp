// Receiving 10 000 chained messages from one contact, in order and shuffled (every message held
// until its predecessors arrive), including the notices' placing in the conversation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "kernel/messaging/chain_notices.h"
#include "kernel/messaging/message_chain.h"
#include "tests/support/sodium_random.h"

namespace {

const std::string kAlice = "05" + std::string(64, 'a');
const std::string kBob = "05" + std::string(64, 'b');

struct Outgoing {
  kx::ChainLink link;
  kx::Value message;
};

std::vector<Outgoing> written(size_t n) {
  kx::test::SodiumRandomSource random;
  kx::Value store = kx::Value::object();
  std::vector<Outgoing> out;
  for (size_t i = 0; i < n; ++i) {
    kx::Value& chain = kx::chainFor(store, kAlice, kBob, random);
    const std::string id = "m" + std::to_string(i);
    const kx::Value ts = static_cast<int64_t>(1000 + i);
    const auto link = kx::nextSendLink(chain, kAlice, kBob, id, ts, "message " + id, random);
    out.push_back(
        {link, kx::Value{{"id", id}, {"peer", kAlice}, {"out", false}, {"text", "message " + id}, {"ts", ts}}});
  }
  return out;
}

void receive10000(benchmark::State& state) {
  auto messages = written(10000);
  if (state.range(0) == 1) std::shuffle(messages.begin(), messages.end(), std::mt19937(7));
  kx::test::SodiumRandomSource random;
  for (auto _ : state) {
    kx::Value store = {{"messages", kx::Value::array()}};
    for (const auto& m : messages) {
      kx::Value& chain = kx::chainFor(store, kBob, kAlice, random);
      auto result = kx::receiveChained(chain, kBob, kAlice, m.link, m.message, 5000);
      kx::applyChainReceive(store, kAlice, result, 5000);
    }
    if (store["messages"].size() != 10000) state.SkipWithError("not every message was delivered");
  }
}
BENCHMARK(receive10000)->Arg(0)->Arg(1)->ArgNames({"shuffled"})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
