/*
 * Gives every message of a direction a numbered text, so that arrivals can be matched with sends
 * by number alone. Fates are filed as calls are answered, and live arrivals update the shown order
 * as they come. `check` then compares the fates with the final listings of both sides, while
 * `complete` is the shorter question of whether any sent number is still missing.
 */
#include "soak/message_ledger.h"

#include <algorithm>
#include <set>

namespace kx::soak {

namespace {

// Caps the two lists in the report; the `lost` count itself runs on past it.
constexpr size_t kNoticesKept = 20;

bool isChainNotice(const nlohmann::json& record) {
  const auto id = record.value("id", std::string());
  return record.contains("system") && id.rfind("chain-", 0) == 0;
}

bool isOut(const nlohmann::json& record) { return record.value("out", false) == true; }

}  // namespace

std::string DirectionLedger::textOf(int64_t number) const {
  return "soak " + from_ + ">" + to_ + " " + std::to_string(number);
}

// Undoes `textOf`: with names a and b, "soak a>b 12" gives 12, while the text of the other
// direction, a bare prefix or any non-digit gives nothing.
std::optional<int64_t> DirectionLedger::numberOf(const std::string& text) const {
  const std::string prefix = "soak " + from_ + ">" + to_ + " ";
  if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size()) return std::nullopt;
  int64_t n = 0;
  for (size_t i = prefix.size(); i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

SendFate DirectionLedger::fate(int64_t number) const {
  const auto it = fates_.find(number);
  return it == fates_.end() ? SendFate::Pending : it->second;
}

void DirectionLedger::arrivedLive(int64_t number, Clock::time_point at) {
  // A repeated event stops here, so it neither moves the time nor counts as out of order. Shown 1,
  // 3, 2, 3, only the 2 is counted, once.
  if (!firstArrival_.emplace(number, at).second) return;
  lastFirstArrival_ = at;
  if (number < highestShown_) ++shownOutOfOrder_;
  highestShown_ = std::max(highestShown_, number);
}

bool DirectionLedger::complete(const nlohmann::json& receiverListing) const {
  std::set<int64_t> arrived;
  for (const auto& record : receiverListing) {
    if (isOut(record) || record.contains("system")) continue;
    if (auto n = numberOf(record.value("text", std::string()))) arrived.insert(*n);
  }
  for (const auto& [n, fate] : fates_) {
    if (fate == SendFate::Sent && !arrived.count(n)) return false;
  }
  return true;
}

DirectionReport DirectionLedger::check(const nlohmann::json& receiverListing,
                                       const nlohmann::json& senderListing) const {
  DirectionReport r;
  r.shownOutOfOrder = shownOutOfOrder_;
  for (const auto& [n, fate] : fates_) {
    r.sent += fate == SendFate::Sent;
    r.refused += fate == SendFate::Refused;
    r.unanswered += fate == SendFate::Unanswered || fate == SendFate::Pending;
  }
  std::map<int64_t, int> arrivals;
  int64_t highest = 0;
  for (const auto& record : receiverListing) {
    if (isChainNotice(record)) {
      if (r.wrongNotices.size() < kNoticesKept) r.wrongNotices.push_back(record.value("text", std::string()));
      continue;
    }
    if (isOut(record) || record.contains("system")) continue;
    const auto n = numberOf(record.value("text", std::string()));
    if (!n) continue;
    // A repeat is judged as a duplicate only, not for its place. A listing of 1, 3, 2, 3 gives
    // three received, one out of order and one duplicated.
    if (++arrivals[*n] > 1) continue;
    if (*n < highest) ++r.outOfOrder;
    highest = std::max(highest, *n);
  }
  for (const auto& [n, count] : arrivals) {
    ++r.received;
    if (count > 1) ++r.duplicated;
    // A number that was never filed has the fate Pending, so its arrival counts with the
    // unanswered ones.
    const SendFate f = fate(n);
    if (f == SendFate::Refused) ++r.refusedDelivered;
    if (f == SendFate::Unanswered || f == SendFate::Pending) ++r.unansweredDelivered;
  }
  std::map<int64_t, int> own;
  for (const auto& record : senderListing) {
    if (!isOut(record)) continue;
    if (auto n = numberOf(record.value("text", std::string()))) ++own[*n];
  }
  // Only sent messages must have both an arrival and an own copy; a cut-off call may lack either.
  for (const auto& [n, fate] : fates_) {
    if (fate != SendFate::Sent) continue;
    if (!arrivals.count(n)) {
      ++r.lost;
      if (r.lostNumbers.size() < kNoticesKept) r.lostNumbers.push_back(n);
    }
    if (!own.count(n)) ++r.ownCopyMissing;
  }
  for (const auto& [n, count] : own) r.ownCopyDuplicated += count > 1;
  return r;
}

}  // namespace kx::soak
