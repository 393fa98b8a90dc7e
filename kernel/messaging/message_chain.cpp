/*
 * Numbers and hashes outgoing messages and checks incoming ones against the sender's chain.
 * nextSendLink extends the send chain; receiveChained delivers the expected number, holds one that
 * is ahead and sorts one that is behind into late or repeated. expireGaps gives up waiting after a
 * timeout, lists the absent numbers as missing and releases what was held behind them. Each peer
 * has one JSON state, whose `recv` maps every known sender chain ID to its own progress. Results
 * come back as events and deliverable messages; nothing here saves the state.
 */
#include "kernel/messaging/message_chain.h"
#include "kernel/protocol/json_fields.h"

#include <algorithm>

namespace kx {

namespace {

// A field that is absent or of another type is replaced by an empty array, so the caller can
// always iterate and append.
Value& arrayIn(Value& v, const char* key) {
  if (!v.contains(key) || !v[key].is_array()) v[key] = Value::array();
  return v[key];
}

Value& objectIn(Value& v, const char* key) {
  if (!v.contains(key) || !v[key].is_object()) v[key] = Value::object();
  return v[key];
}

bool contains(const Value& list, int64_t n) {
  for (const auto& x : list) {
    if (x.is_number() && x.get<int64_t>() == n) return true;
  }
  return false;
}

void removeNumber(Value& list, int64_t n) {
  Value kept = Value::array();
  for (const auto& x : list) {
    if (!(x.is_number() && x.get<int64_t>() == n)) kept.push_back(x);
  }
  list = std::move(kept);
}

// Drops entries from the front, which are the ones added first.
void keepLast(Value& list, size_t limit) {
  if (list.size() > limit) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
}

// A fresh chain has `next` 1 and empty lists, so it counts as unused.
bool hasProgress(const Value& chain) {
  return integerField(chain, "next", 1) > 1 || (chain.contains("held") && !chain["held"].empty()) ||
         (chain.contains("missing") && !chain["missing"].empty()) || chain.contains("base");
}

// Eight bytes give exactly the 11 base64url characters that parseChainLink demands.
std::string chainId(RandomSource& random) {
  uint8_t id[8];
  random.fill(id, sizeof id);
  return base64Url(id, sizeof id);
}

// The peer comes first in the genesis because it is the sender here; the peer computes the same
// head with the sides swapped in newChainState.
Value newReceiveChain(const std::string& peer, const std::string& own, const std::string& c) {
  return Value{{"next", 1},
               {"head", chainGenesis(peer, own, c)},
               {"held", Value::array()},
               {"heldSince", nullptr},
               {"missing", Value::array()},
               {"gapPrev", Value::object()}};
}

void count(Value& state, const char* counter) { state[counter] = integerField(state, counter) + 1; }

// The number, and the chain ID if there is one, are added to the message so that it can be placed
// in the conversation by number.
Value deliverable(Value message, int64_t seq, const std::string& c, bool late) {
  message["seq"] = seq;
  if (!c.empty()) message["chain"] = c;
  if (late) message["late"] = true;
  return message;
}

// Moves the chain past `s`, where `p` is the head the sender states before it and `j` is its own
// hash. If s - 1 was given up as missing, the heads cannot be compared yet, so `p` is kept: when 3
// is missing and 4 comes, gapPrev["3"] holds the hash a late 3 must have. Otherwise a `p` that
// differs from the head is a break, which is reported while the chain continues from `j`.
void advance(Value& state, Value& chain, const std::string& c, int64_t s, const std::string& p, const std::string& j,
             ChainReceive& out) {
  Value& missing = arrayIn(chain, "missing");
  if (contains(missing, s - 1)) {
    objectIn(chain, "gapPrev")[std::to_string(s - 1)] = p;
  } else if (p != textField(chain, "head")) {
    count(state, "breaks");
    out.events.push_back({"break", c, s, {}});
  }
  chain["next"] = s + 1;
  chain["head"] = j;
}

// Relies on `held` being sorted. With next 5 and 5, 6, 8 held it delivers 5 and 6 and stops at 8,
// since each advance raises `next` by one.
void release(Value& state, Value& chain, const std::string& c, ChainReceive& out) {
  Value& held = arrayIn(chain, "held");
  size_t released = 0;
  while (released < held.size() && integerField(held[released], "seq") == integerField(chain, "next", 1)) {
    Value& entry = held[released];
    const int64_t s = integerField(entry, "seq");
    advance(state, chain, c, s, textField(entry, "prev"), textField(entry, "hash"), out);
    out.delivered.push_back(deliverable(std::move(entry["msg"]), s, c, false));
    ++released;
  }
  // The delivered entries have had their messages moved out, so they must all leave the list.
  held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(released));
  if (held.empty()) chain["heldSince"] = nullptr;
}

}  // namespace

// Mirrors the chain last received from into top-level fields. Receiving and expiring work on
// `recv` and leave these copies alone, so they are current only after this call. If `lastRecv`
// names no known chain, the old copies stay.
void refreshChainCopies(Value& state) {
  const std::string last = textField(state, "lastRecv");
  const Value& recv = objectIn(state, "recv");
  if (!recv.contains(last)) return;
  const Value& chain = recv[last];
  state["recvNext"] = integerField(chain, "next", 1);
  state["recvHead"] = chain.value("head", Value(""));
  state["held"] = chain.value("held", Value::array());
  state["missing"] = chain.value("missing", Value::array());
  state["heldSince"] = chain.value("heldSince", Value(nullptr));
}

namespace {

// Held messages are sorted by number: the first one not below `s`.
Value::iterator heldAtOrAfter(Value& held, int64_t s) {
  return std::lower_bound(held.begin(), held.end(), s,
                          [](const Value& entry, int64_t n) { return integerField(entry, "seq") < n; });
}

}  // namespace

Value newChainState(const std::string& own, const std::string& peer, bool restored, RandomSource& random) {
  const std::string id = chainId(random);
  Value state = {{"sendSeq", 0},
                 {"sendChainId", id},
                 {"sendHead", chainGenesis(own, peer, id)},
                 {"sentById", Value::object()},
                 {"recv", Value::object()},
                 {"recvNext", 1},
                 {"recvHead", chainGenesis(peer, own, "")},
                 {"replays", 0},
                 {"reordered", 0},
                 {"breaks", 0},
                 {"peerAck", 0}};
  // Lets receiveChained accept a first message numbered above 1 as a starting point instead of
  // reporting everything before it as a gap.
  if (restored) state["restored"] = true;
  return state;
}

// The key is used as given, so callers must spell `peer` the same way each time or a second state
// is created.
Value& chainFor(Value& store, const std::string& own, const std::string& peer, RandomSource& random) {
  Value& chains = objectIn(store, "chains");
  if (!chains.contains(peer) || !chains[peer].is_object()) {
    chains[peer] = newChainState(own, peer, store.contains("restoredAt"), random);
  }
  return chains[peer];
}

// Asking again for the same message ID returns its first number and previous head with a current
// acknowledgement, so a resend does not use up a number.
ChainLink nextSendLink(Value& state, const std::string& own, const std::string& peer, const std::string& messageId,
                       const Value& ts, const std::string& text, RandomSource& random) {
  // A state without a chain ID gets one here. The head is replaced only if nothing has been sent;
  // otherwise it runs on, which lets the receiver recognise the named chain as the continuation of
  // the unnamed one.
  if (textField(state, "sendChainId").empty()) {
    state["sendChainId"] = chainId(random);
    if (integerField(state, "sendSeq") == 0)
      state["sendHead"] = chainGenesis(own, peer, textField(state, "sendChainId"));
  }
  const std::string c = textField(state, "sendChainId");
  int64_t ack = 0;
  const Value& recv = objectIn(state, "recv");
  const std::string last = textField(state, "lastRecv");
  // `next` is the first number still awaited, so the acknowledgement is one less: with next 5 it
  // is 4, and before any message it is 0.
  if (recv.contains(last)) ack = integerField(recv[last], "next", 1) - 1;
  Value& sent = objectIn(state, "sentById");
  if (sent.contains(messageId) && sent[messageId].is_object()) {
    return ChainLink{integerField(sent[messageId], "s"), ack, textField(sent[messageId], "p"), c};
  }
  const int64_t s = integerField(state, "sendSeq") + 1;
  const std::string p = textField(state, "sendHead");
  const std::string h = chainLinkHash(own, s, p, messageId, ts, text);
  state["sendSeq"] = s;
  state["sendHead"] = h;
  sent[messageId] = Value{{"s", s}, {"p", p}, {"h", h}, {"t", ts}};
  // The lowest numbers are forgotten first. A forgotten message ID counts as new and would get a
  // new number.
  while (sent.size() > kSentRemembered) {
    auto oldest = sent.begin();
    for (auto it = sent.begin(); it != sent.end(); ++it) {
      if (integerField(it.value(), "s") < integerField(oldest.value(), "s")) oldest = it;
    }
    sent.erase(oldest);
  }
  return ChainLink{s, ack, p, c};
}

// With next 5, number 5 is delivered at once and 7 is held; 3 is late if it is listed as missing,
// and otherwise normally a repeat.
ChainReceive receiveChained(Value& state, const std::string& own, const std::string& peer, const ChainLink& link,
                            Value message, int64_t now) {
  ChainReceive out;
  // Messages can arrive out of order, so an older acknowledgement must not lower the value.
  state["peerAck"] = std::max(integerField(state, "peerAck"), link.a);
  const int64_t s = link.s;
  // Computed while `message` is still whole; later steps move it away.
  const std::string j = chainLinkHash(peer, s, link.p, textField(message, "id"), message.value("ts", Value(0)),
                                      textField(message, "text"));
  Value& recv = objectIn(state, "recv");
  const std::string& c = link.c;
  if (!recv.contains(c)) {
    // The unnamed chain continues under an ID: the number is the one awaited and the stated head
    // matches. Its progress moves to the new key, so no new chain is reported and no numbers are
    // lost.
    if (!c.empty() && recv.contains("") && integerField(recv[""], "next", 1) == s &&
        textField(recv[""], "head") == link.p) {
      recv[c] = recv[""];
      recv.erase("");
    } else {
      // Determined before the new entry is added. A first chain from a contact is no news; only
      // one that appears beside a chain with progress raises "newchain".
      bool otherProgress = false;
      for (auto it = recv.begin(); it != recv.end(); ++it) otherProgress = otherProgress || hasProgress(it.value());
      recv[c] = newReceiveChain(peer, own, c);
      if (!c.empty() && otherProgress) out.events.push_back({"newchain", c, s, {}});
    }
  }
  recv[c]["lastUsed"] = now;
  state["lastRecv"] = c;
  // The chain used longest ago goes first, and the current one is exempt because the code below
  // still needs it.
  while (static_cast<int64_t>(recv.size()) > kMaxReceiveChains) {
    std::string oldest;
    int64_t oldestUse = INT64_MAX;
    for (auto it = recv.begin(); it != recv.end(); ++it) {
      if (it.key() == c) continue;
      const int64_t used = integerField(it.value(), "lastUsed");
      if (used < oldestUse) {
        oldestUse = used;
        oldest = it.key();
      }
    }
    recv.erase(oldest);
  }
  Value& chain = recv[c];
  Value& held = arrayIn(chain, "held");
  Value& missing = arrayIn(chain, "missing");
  const int64_t next = integerField(chain, "next", 1);

  // Every way out of this function from here on calls it, so `restored` helps only the first
  // chained message after a restore.
  auto finish = [&]() { state.erase("restored"); };

  // If the first message after a restore is 40, then base becomes 40 and next 41, and 1 to 39 are
  // not reported missing. The stated previous head is not compared, as there is nothing here to
  // compare it with.
  if (state.value("restored", false) == true && !hasProgress(chain) && s > 1) {
    chain["base"] = s;
    chain["early"] = Value::array();
    chain["next"] = s + 1;
    chain["head"] = j;
    out.events.push_back({"resync", c, s, {}});
    out.delivered.push_back(deliverable(std::move(message), s, c, false));
    finish();
    return out;
  }

  const Value* heldSame = nullptr;
  const auto sameNumber = heldAtOrAfter(held, s);
  if (sameNumber != held.end() && integerField(*sameNumber, "seq") == s) heldSame = &*sameNumber;
  // The same message is already waiting, so the extra copy is dropped without counting as a
  // repeat.
  if (heldSame && textField(*heldSame, "hash") == j) {
    finish();
    return out;
  }
  // Also reached when a held number comes again with a different hash; it ends as a repeat and the
  // copy held first stays.
  if (s < next || heldSame) {
    if (contains(missing, s)) {
      // Taken off the list at once, so a second copy of the late message counts as a repeat.
      removeNumber(missing, s);
      Value& gapPrev = objectIn(chain, "gapPrev");
      const std::string key = std::to_string(s);
      if (gapPrev.contains(key)) {
        // The following message stated which hash this one must have. A mismatch is reported as a
        // break, but the message is still delivered.
        if (textField(gapPrev, key.c_str()) != j) {
          count(state, "breaks");
          out.events.push_back({"break", c, s, {}});
        }
        gapPrev.erase(key);
      }
      out.events.push_back({"late", c, s, {}});
      out.delivered.push_back(deliverable(std::move(message), s, c, true));
    } else if (chain.contains("base") && s < integerField(chain, "base") && !contains(arrayIn(chain, "early"), s)) {
      // Numbers below the restore point were never listed as missing, so `early` records those
      // accepted: with base 40, the first 38 is late and a second one is a repeat for as long as
      // 38 is remembered.
      Value& early = arrayIn(chain, "early");
      early.push_back(s);
      keepLast(early, kEarlyRemembered);
      out.events.push_back({"late", c, s, {}});
      out.delivered.push_back(deliverable(std::move(message), s, c, true));
    } else {
      count(state, "replays");
      out.events.push_back({"replay", c, s, {}});
    }
  } else if (s > next) {
    count(state, "reordered");
    out.events.push_back({"reorder", c, s, {}});
    // The stated previous head and the hash are stored with the message, because release checks
    // them only when its turn comes.
    Value entry = {{"seq", s}, {"prev", link.p}, {"hash", j}, {"msg", std::move(message)}};
    held.insert(heldAtOrAfter(held, s), std::move(entry));
    // Only the first held message starts the clock, so later arrivals do not prolong the wait.
    if (chain.value("heldSince", Value()).is_null()) chain["heldSince"] = now;
  } else {
    // The expected message goes out before those it unblocks, which keeps `delivered` in number
    // order.
    advance(state, chain, c, s, link.p, j, out);
    out.delivered.push_back(deliverable(std::move(message), s, c, false));
    release(state, chain, c, out);
  }
  finish();
  return out;
}

// With next 5 and 8, 9 held past the timeout, 5, 6 and 7 become missing, `next` jumps to 8, and
// both held messages are delivered.
ChainReceive expireGaps(Value& state, int64_t now, int64_t timeoutMs) {
  ChainReceive out;
  Value& recv = objectIn(state, "recv");
  for (auto it = recv.begin(); it != recv.end(); ++it) {
    Value& chain = it.value();
    const Value since = chain.value("heldSince", Value());
    Value& held = arrayIn(chain, "held");
    if (held.empty() || !since.is_number() || now - since.get<int64_t>() < timeoutMs) continue;
    const int64_t first = integerField(held[0], "seq");
    const int64_t next = integerField(chain, "next", 1);
    // Numbers below the last kMissingRemembered could never be matched later: one post naming a
    // number far ahead must not make the kernel list (or store) every number in between.
    const int64_t listedFrom = std::max(next, first - static_cast<int64_t>(kMissingRemembered));
    // If the limit were 100, with next 1 and first 501, numbers 401 to 500 would be listed and 1
    // to 400 reported as one span.
    if (listedFrom > next) {
      ChainEvent span{"gap", it.key(), listedFrom - 1, {}};
      span.spanFirst = next;
      span.spanLast = listedFrom - 1;
      out.events.push_back(std::move(span));
    }
    ChainEvent gap{"gap", it.key(), 0, {}};
    Value& missing = arrayIn(chain, "missing");
    for (int64_t n = listedFrom; n < first; ++n) {
      missing.push_back(n);
      gap.seqs.push_back(n);
    }
    // Earlier gaps may still be in the list, so it is trimmed again and the oldest numbers go
    // first.
    keepLast(missing, kMissingRemembered);
    if (!gap.seqs.empty()) {
      gap.seq = gap.seqs.back();
      out.events.push_back(std::move(gap));
    }
    // Must be set before release, which starts only when the first held number equals `next`.
    chain["next"] = first;
    chain["heldSince"] = nullptr;
    release(state, chain, it.key(), out);
  }
  return out;
}

// Only reads, with defaults for a state that has received nothing. `received` is the last number
// passed, so numbers given up as missing are included in it.
Value chainStatus(const Value& state) {
  const std::string last = textField(state, "lastRecv");
  const Value& recv = state.contains("recv") && state["recv"].is_object() ? state["recv"] : Value::object();
  const Value chain = recv.contains(last) ? recv[last] : Value::object();
  const Value missing = chain.value("missing", Value::array());
  const Value held = chain.value("held", Value::array());
  return Value{{"sent", integerField(state, "sendSeq")},
               {"received", integerField(chain, "next", 1) - 1},
               {"missing", missing},
               {"held", held.is_array() ? held.size() : 0},
               {"replays", integerField(state, "replays")},
               {"reordered", integerField(state, "reordered")},
               {"breaks", integerField(state, "breaks")},
               {"peerAck", integerField(state, "peerAck")}};
}

}  // namespace kx
