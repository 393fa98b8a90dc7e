#pragma once
// The per-peer chain state: numbering and hash-linking the messages we send, and on receipt
// telling in-order messages from early, late, repeated and out-of-line ones. Everything is kept in
// the conversation store's JSON so it survives restarts; nothing here touches the network.

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/messaging/chain_link.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr int64_t kMaxReceiveChains = 8;
inline constexpr size_t kSentRemembered = 500;
inline constexpr size_t kMissingRemembered = 200;
inline constexpr size_t kEarlyRemembered = 2000;

struct ChainEvent {
  std::string kind;   // gap, replay, break, newchain, resync, reorder, late
  std::string chain;  // sender chain ID, "" for the unnamed chain
  int64_t seq = 0;
  std::vector<int64_t> seqs;  // gap: the numbers declared missing, one by one
  // gap without `seqs`: a run of numbers too long to remember one by one (the sender's count may
  // be anything up to a billion), told as a range. Only the last kMissingRemembered numbers of a
  // gap can still arrive late; those form the listed gap that follows it.
  int64_t spanFirst = 0;
  int64_t spanLast = 0;
};

struct ChainReceive {
  std::vector<Value> delivered;  // message records with `seq`, `chain` (named chains) and `late`
  std::vector<ChainEvent> events;
};

Value newChainState(const std::string& own, const std::string& peer, bool restored, RandomSource& random);
// The peer's chain state inside the store, created on first use.
Value& chainFor(Value& store, const std::string& own, const std::string& peer, RandomSource& random);

// The link for sending message `messageId`; a retry of a message already numbered keeps its number.
ChainLink nextSendLink(Value& state, const std::string& own, const std::string& peer, const std::string& messageId,
                       const Value& ts, const std::string& text, RandomSource& random);

// `message` must carry `id`, `ts` and `text` as they arrived.
ChainReceive receiveChained(Value& state, const std::string& own, const std::string& peer, const ChainLink& link,
                            Value message, int64_t now);

// Declares missing what held messages have waited `timeoutMs` for, and releases them.
ChainReceive expireGaps(Value& state, int64_t now, int64_t timeoutMs);

// Copies the last-used receive chain's fields onto the chain state, the shape stores written
// before there were several receive chains have. Done once before a save, not per message.
void refreshChainCopies(Value& state);

// {sent, received, missing, held, replays, reordered, breaks, peerAck} of the last-used chain.
Value chainStatus(const Value& state);

}  // namespace kx
