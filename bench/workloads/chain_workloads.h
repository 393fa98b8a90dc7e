#pragma once
// Chained messages written by one side and received by the other, shared by the native and the
// WebAssembly drivers.

#include <algorithm>
#include <random>

#include "kernel/messaging/chain_notices.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_index.h"
#include "tests/support/sodium_random.h"

namespace kx::bench {

inline const std::string kChainAlice = "05" + std::string(64, 'a');
inline const std::string kChainBob = "05" + std::string(64, 'b');

struct ChainedMessage {
  ChainLink link;
  Value message;
};

// Messages from Alice to Bob, in sending order, or shuffled so that nearly every one is held
// until its predecessors arrive.
inline std::vector<ChainedMessage> chainedMessages(size_t n, bool shuffled) {
  test::SodiumRandomSource random;
  Value store = Value::object();
  std::vector<ChainedMessage> out;
  for (size_t i = 0; i < n; ++i) {
    Value& chain = chainFor(store, kChainAlice, kChainBob, random);
    const std::string id = "m" + std::to_string(i);
    const Value ts = static_cast<int64_t>(1000 + i);
    const auto link = nextSendLink(chain, kChainAlice, kChainBob, id, ts, "message " + id, random);
    out.push_back({link, Value{{"id", id}, {"peer", kChainAlice}, {"out", false}, {"text", "message " + id}, {"ts", ts}}});
  }
  if (shuffled) std::shuffle(out.begin(), out.end(), std::mt19937(7));
  return out;
}

// Bob receives every message, notices placed in the conversation, with the store's message index
// kept across them as the inbox keeps it; answers how many were delivered.
inline size_t receiveAll(const std::vector<ChainedMessage>& messages) {
  test::SodiumRandomSource random;
  Value store = {{"messages", Value::array()}};
  MessageIndex index;
  for (const auto& m : messages) {
    Value& chain = chainFor(store, kChainBob, kChainAlice, random);
    auto result = receiveChained(chain, kChainBob, kChainAlice, m.link, m.message, 5000);
    applyChainReceive(store, kChainAlice, result, 5000, nullptr, &index);
  }
  return store["messages"].size();
}

}  // namespace kx::bench
