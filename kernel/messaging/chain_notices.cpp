/*
 * Turns the result of receiving chained messages into changes to the stored conversation.
 * `applyChainReceive` first updates gap notices already stored when a missing number turns up,
 * then builds notice records for the other events worth telling, and places notices and delivered
 * messages together by number. Notices are ordinary records marked by `system`, and their IDs are
 * built from the event, so the index lookup that drops a duplicate message also drops a gap or
 * break told twice. That index holds array positions, so it must hear of every insertion straight
 * away.
 */
#include "kernel/messaging/chain_notices.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"

#include <algorithm>
#include <set>

namespace kx {

namespace {

std::string range(int64_t first, int64_t last) {
  std::string r = "no. " + std::to_string(first);
  if (last != first) r += " to " + std::to_string(last);
  return r;
}

// Needs at least one number. Only the ends are shown, so 3 and 5 read as "no. 3 to 5".
std::string range(const std::vector<int64_t>& n) { return range(n.front(), n.back()); }

std::string notArrivedText(int64_t count, int64_t first, int64_t last) {
  if (count == 1) return "1 message has not arrived (" + range(first, last) + ").";
  return std::to_string(count) + " messages have not arrived (" + range(first, last) + ").";
}

// Anything but an array gives an empty list, so a notice without `gapSeqs`, such as one for a
// break, never matches a late number.
std::vector<int64_t> numbers(const Value& list) {
  std::vector<int64_t> out;
  if (!list.is_array()) return out;
  for (const auto& x : list) {
    if (x.is_number()) out.push_back(x.get<int64_t>());
  }
  return out;
}

Value notice(const std::string& id, const std::string& peer, const char* system, const std::string& text, int64_t now) {
  return Value{{"id", id}, {"peer", peer}, {"out", false}, {"system", system}, {"text", text}, {"ts", now}};
}

std::optional<Value> noticeFor(const ChainEvent& e, const std::string& peer, int64_t now) {
  // Part of the gap's ID, so that gaps starting at the same number in two chains of one peer stay
  // separate notices.
  const std::string named = e.chain.empty() ? "" : e.chain + "-";
  if (e.kind == "gap" && e.seqs.empty()) {
    Value n = notice("chain-gap-" + peer + "-" + named + std::to_string(e.spanFirst), peer, "gap",
                     notArrivedText(e.spanLast - e.spanFirst + 1, e.spanFirst, e.spanLast), now);
    if (!e.chain.empty()) n["chain"] = e.chain;
    // With no listed numbers, a late arrival never rewrites this notice.
    n["gapSeqs"] = Value::array();
    n["gapArrived"] = Value::array();
    n["seq"] = static_cast<double>(e.spanLast) + 0.5;
    return n;
  }
  if (e.kind == "gap") {
    Value n = notice("chain-gap-" + peer + "-" + named + std::to_string(e.seqs.front()), peer, "gap",
                     gapText(e.seqs, {}), now);
    if (!e.chain.empty()) n["chain"] = e.chain;
    n["gapSeqs"] = e.seqs;
    n["gapArrived"] = Value::array();
    // The half step puts the notice after the last missing number and before the next message.
    // With 3 to 5 missing it gets 5.5: a later 4 still lands above it, and 6 stays below.
    n["seq"] = static_cast<double>(e.seqs.back()) + 0.5;
    return n;
  }
  if (e.kind == "replay") {
    // The time in the ID lets the same number be reported again when it is repeated later; the
    // other notices keep one ID per event.
    return notice("chain-replay-" + peer + "-" + std::to_string(e.seq) + "-" + std::to_string(now), peer, "replay",
                  "A repeated message (no. " + std::to_string(e.seq) + ") was detected and rejected.", now);
  }
  if (e.kind == "break") {
    return notice("chain-break-" + peer + "-" + std::to_string(e.seq), peer, "gap",
                  "The order does not match at message no. " + std::to_string(e.seq) + ". Check the safety number.",
                  now);
  }
  if (e.kind == "newchain") {
    return notice("chain-new-" + peer + "-" + e.chain, peer, "info",
                  "The contact has restored their account or is using a new device.", now);
  }
  if (e.kind == "resync") {
    return notice("chain-resync-" + peer + "-" + e.chain, peer, "info",
                  "Older messages from before the restore are not on this device.", now);
  }
  return std::nullopt;
}

// A field compared in place: looking up a conversation must not copy every message's strings.
bool fieldIs(const Value& v, const char* key, const std::string& expected) {
  auto it = v.find(key);
  // A missing field equals an empty string, so records without `chain` belong to the unnamed
  // chain.
  if (it == v.end()) return expected.empty();
  const auto* text = it->get_ptr<const std::string*>();
  return text ? *text == expected : false;
}

// The index is keyed by the lower-cased peer, so a hit may be spelled differently; the stored peer
// must match exactly before the record counts as a duplicate.
bool exists(MessageIndex& index, const Value& messages, const Value& record) {
  const std::string peer = textField(record, "peer");
  for (size_t at : index.positions(messages, asciiLower(peer), textView(record, "id"))) {
    if (fieldIs(messages[at], "peer", peer)) return true;
  }
  return false;
}

bool sameThread(const Value& m, const std::string& peer, const std::string& chain) {
  return fieldIs(m, "peer", peer) && !(m.contains("out") && m["out"] == true) && fieldIs(m, "chain", chain);
}

double seqOf(const Value& m) {
  auto it = m.find("seq");
  return it != m.end() && it->is_number() ? it->get<double>() : -1;
}

// Received messages of one chat and chain stand in rising number order, so walking back from the
// end finds the place at once for the usual in-order arrival.
void place(MessageIndex& index, Value& messages, const Value& record) {
  if (record.contains("seq") && record["seq"].is_number()) {
    const double seq = record["seq"].get<double>();
    const std::string peer = textField(record, "peer");
    const std::string chain = textField(record, "chain");
    size_t insertAt = messages.size();
    // Keeps moving the insertion point to the earliest higher number and stops at the first one
    // not higher. Placing 4 among 2, 5.5 and 6 passes 6 and 5.5, stops at 2, and inserts before
    // 5.5. Other chats, own messages and records without a number are stepped over.
    for (size_t i = messages.size(); i-- > 0;) {
      const Value& m = messages[i];
      if (!sameThread(m, peer, chain)) continue;
      const double other = seqOf(m);
      if (other < 0) continue;
      if (other > seq) {
        insertAt = i;
      } else {
        break;
      }
    }
    messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(insertAt), record);
    index.inserted(messages, insertAt);
    return;
  }
  messages.push_back(record);
  index.appended(messages);
}

}  // namespace

// `missing` must not be empty. For 3, 4, 5 with 4 arrived, the text is "1 of 3 messages (no. 3 to
// 5) arrived later. Still not arrived: no. 3, 5."
std::string gapText(const std::vector<int64_t>& missing, const std::vector<int64_t>& arrived) {
  const std::string r = range(missing);
  const std::set<int64_t> came(arrived.begin(), arrived.end());
  std::vector<int64_t> still;
  for (int64_t n : missing) {
    if (!came.count(n)) still.push_back(n);
  }
  if (came.empty()) {
    return notArrivedText(static_cast<int64_t>(missing.size()), missing.front(), missing.back());
  }
  if (!still.empty()) {
    std::string others;
    for (int64_t n : still) others += (others.empty() ? "" : ", ") + std::to_string(n);
    return std::to_string(missing.size() - still.size()) + " of " + std::to_string(missing.size()) + " messages (" + r +
           ") arrived later. Still not arrived: no. " + others + ".";
  }
  if (missing.size() == 1) return "Message " + r + " arrived later.";
  return std::to_string(missing.size()) + " messages (" + r + ") arrived later.";
}

AppliedChain applyChainReceive(Value& store, const std::string& peer, const ChainReceive& received, int64_t now,
                               std::vector<Value>* edits, MessageIndex* index) {
  AppliedChain out;
  MessageIndex ownIndex;
  // Without a caller's index, a temporary one is built at the first duplicate check and serves the
  // rest of this call.
  MessageIndex& where = index ? *index : ownIndex;
  if (!store.contains("messages") || !store["messages"].is_array()) store["messages"] = Value::array();
  Value& messages = store["messages"];
  std::vector<Value> first, later;
  for (const auto& e : received.events) {
    if (e.kind == "break") out.broke = true;
    if (e.kind == "late") {
      // Runs before anything new is placed, so it reaches only notices stored by earlier calls.
      // Peer and ID stay untouched, which keeps the index keys valid.
      for (auto& m : messages) {
        if (textField(m, "peer") != peer || textField(m, "system").empty() || textField(m, "chain") != e.chain)
          continue;
        auto seqs = numbers(m.value("gapSeqs", Value()));
        if (std::find(seqs.begin(), seqs.end(), e.seq) == seqs.end()) continue;
        auto arrived = numbers(m.value("gapArrived", Value()));
        if (std::find(arrived.begin(), arrived.end(), e.seq) == arrived.end()) arrived.push_back(e.seq);
        std::sort(arrived.begin(), arrived.end());
        m["gapArrived"] = arrived;
        m["text"] = gapText(seqs, arrived);
        // Numbers enter `arrived` once and only from `seqs`, so equal sizes mean the gap is
        // filled. With 3 and 4 missing, the notice stays "gap" after 3 and becomes "info" after 4.
        if (arrived.size() == seqs.size()) m["system"] = "info";
        out.changed.push_back(m);
      }
      continue;
    }
    auto n = noticeFor(e, peer, now);
    if (!n) continue;
    (e.kind == "newchain" || e.kind == "resync" ? first : later).push_back(std::move(*n));
  }
  // News of a new or restored chain goes above the messages it explains. Gap notices come last
  // here, yet their number still moves them in front of the message that revealed the gap.
  std::vector<Value> ordered = std::move(first);
  for (const auto& d : received.delivered) ordered.push_back(d);
  for (auto& n : later) ordered.push_back(std::move(n));
  for (auto& record : ordered) {
    if (record.contains("edit")) {
      if (edits) edits->push_back(record);
      continue;
    }
    if (exists(where, messages, record)) continue;
    place(where, messages, record);
    // `place` stored its own copy, so the record can be moved out now.
    out.added.push_back(std::move(record));
  }
  return out;
}

}  // namespace kx
