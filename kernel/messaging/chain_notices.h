#pragma once
// What the chain tells the user: notices placed in the conversation for gaps, repeats, breaks,
// restores and new devices, and the placing of chained messages by their number.

#include <string>
#include <vector>

#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_index.h"

namespace kx {

std::string gapText(const std::vector<int64_t>& missing, const std::vector<int64_t>& arrived);

struct AppliedChain {
  std::vector<Value> added;    // new records, in the order they were placed
  std::vector<Value> changed;  // gap notices rewritten because a missing message arrived
  bool broke = false;          // the peer's key must be compared again
};

// Places the delivered messages and the notices of `received` in the peer's conversation.
// Records that carry `edit` are left for the caller (they are never placed as messages).
// `index`, when given, is the store's message index; it is consulted and kept exact.
AppliedChain applyChainReceive(Value& store, const std::string& peer, const ChainReceive& received, int64_t now,
                               std::vector<Value>* edits = nullptr, MessageIndex* index = nullptr);

}  // namespace kx
