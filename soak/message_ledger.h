#pragma once
// What one direction of the conversation sent and what arrived, and the verdict on it.
//
// A message counts as sent once its `send` call answered ok: it is then in the sender's outbox
// on disk and must arrive exactly once, in order. A call cut off by a kill (no answer) may have
// been queued or not: its message may arrive or be lost, but never twice. A refused call must
// never arrive.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kx::soak {

enum class SendFate { Pending, Sent, Refused, Unanswered };

struct DirectionReport {
  int64_t sent = 0;
  int64_t refused = 0;
  int64_t unanswered = 0;
  int64_t received = 0;             // distinct numbers that arrived
  int64_t duplicated = 0;           // numbers that arrived more than once
  int64_t lost = 0;                 // sent, never arrived
  int64_t outOfOrder = 0;           // arrived below a number already placed before it
  int64_t unansweredDelivered = 0;  // cut-off calls whose message still arrived (allowed)
  int64_t refusedDelivered = 0;
  int64_t ownCopyMissing = 0;  // sent, but not in the sender's own conversation
  int64_t ownCopyDuplicated = 0;
  int64_t shownOutOfOrder = 0;            // first shown (an event) after a higher number
  std::vector<std::string> wrongNotices;  // chain notices in the receiver's conversation
  std::vector<int64_t> lostNumbers;
  bool faulty() const {
    return duplicated || lost || outOfOrder || shownOutOfOrder || refusedDelivered || ownCopyMissing ||
           ownCopyDuplicated || !wrongNotices.empty();
  }
};

class DirectionLedger {
 public:
  using Clock = std::chrono::steady_clock;

  DirectionLedger(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

  const std::string& from() const { return from_; }
  const std::string& to() const { return to_; }
  std::string textOf(int64_t number) const;
  // The number a text of this direction carries, if it is one.
  std::optional<int64_t> numberOf(const std::string& text) const;

  void set(int64_t number, SendFate fate) { fates_[number] = fate; }
  SendFate fate(int64_t number) const;
  // An arrival seen live (an event); the first of each number is timed and must come after
  // every lower number that was shown before it.
  void arrivedLive(int64_t number, Clock::time_point at);
  std::optional<Clock::time_point> lastFirstArrival() const { return lastFirstArrival_; }
  int64_t liveArrivals() const { return static_cast<int64_t>(firstArrival_.size()); }

  // Whether every sent message is in `receiverListing` (a listMessages answer).
  bool complete(const nlohmann::json& receiverListing) const;
  DirectionReport check(const nlohmann::json& receiverListing, const nlohmann::json& senderListing) const;

 private:
  std::string from_;
  std::string to_;
  std::map<int64_t, SendFate> fates_;
  std::map<int64_t, Clock::time_point> firstArrival_;
  std::optional<Clock::time_point> lastFirstArrival_;
  int64_t highestShown_ = 0;
  int64_t shownOutOfOrder_ = 0;
};

}  // namespace kx::soak
