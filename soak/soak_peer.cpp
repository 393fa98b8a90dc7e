/*
 * Runs one kernel process and matches each answer with the call that asked for it, by call id.
 * `issue` files a call in `pending_`, `pump` reads the output, and `onResult` takes the call out
 * again and turns the answer into a send fate, an opened account or a kept answer. Events go to
 * the incoming ledger instead. When the process goes, sends still pending become Unanswered. `id`,
 * `peerId` and both ledgers must be set before messages flow.
 */
#include "soak/soak_peer.h"

namespace kx::soak {

namespace {
constexpr size_t kFailureTextsKept = 10;
}  // namespace

SoakPeer::SoakPeer(std::string name, std::string binary, std::string profile, std::string relay, std::string errorLog)
    : name_(std::move(name)),
      binary_(std::move(binary)),
      profile_(std::move(profile)),
      relay_(std::move(relay)),
      errorLog_(std::move(errorLog)) {}

// End the previous kernel with `kill` or `finish` first: the new process is created before the
// assignment destroys the old one, so both would share the profile for a moment.
void SoakPeer::start(bool openAccount) {
  process_ = std::make_unique<KernelProcess>(binary_, profile_, relay_, errorLog_);
  startedAt_ = Clock::now();
  ready_ = false;
  if (openAccount) issue(Kind::Open, 0, "getAccount", nlohmann::json::array());
}

bool SoakPeer::finish(int limitMs) {
  const bool clean = process_ && process_->finish(limitMs);
  // The process has ended by now; this files the calls left without an answer and drops the
  // process object.
  kill();
  return clean;
}

void SoakPeer::kill() {
  process_.reset();  // its destructor kills and reaps the process
  // The kernel may or may not have acted on these sends before it died, so they count as neither
  // sent nor refused.
  for (const auto& [callId, call] : pending_) {
    if (call.kind == Kind::Send) outgoing->set(call.number, SendFate::Unanswered);
  }
  pending_.clear();
  sendsInFlight_ = 0;
  ready_ = false;
}

// Call `pump` first: output not yet read is lost with the process object, and sends answered there
// would be filed as Unanswered.
bool SoakPeer::endedByItself(int* status) {
  if (!process_ || !process_->ended(status)) return false;
  for (const auto& [callId, call] : pending_) {
    if (call.kind == Kind::Send) outgoing->set(call.number, SendFate::Unanswered);
  }
  pending_.clear();
  sendsInFlight_ = 0;
  ready_ = false;
  process_.reset();
  return true;
}

int SoakPeer::issue(Kind kind, int64_t number, const std::string& method, const nlohmann::json& args) {
  // Ids run on across restarts, so an answer cannot be taken for that of a call to an earlier
  // kernel.
  const int callId = nextCallId_++;
  pending_[callId] = {kind, number};
  // A write that fails means the kernel has ended; the kill or exit behind that files the call.
  if (process_) (void)process_->call(callId, method, args);
  return callId;
}

bool SoakPeer::sendNext() {
  const int64_t number = nextNumber_++;
  outgoing->set(number, SendFate::Pending);
  ++sendsInFlight_;
  // The two strings in braces become a JSON array, as an object would need each element to be a
  // pair.
  issue(Kind::Send, number, "send", {peerId, outgoing->textOf(number)});
  return running();
}

int SoakPeer::callKept(const std::string& method, const nlohmann::json& args) {
  return issue(Kind::Kept, 0, method, args);
}

void SoakPeer::callIgnored(const std::string& method, const nlohmann::json& args) {
  issue(Kind::Ignored, 0, method, args);
}

// Hands out each answer once; it is empty until `pump` has read the answer, and again after it was
// taken.
std::optional<nlohmann::json> SoakPeer::answer(int callId) {
  auto it = answers_.find(callId);
  if (it == answers_.end()) return std::nullopt;
  nlohmann::json out = std::move(it->second);
  answers_.erase(it);
  return out;
}

void SoakPeer::pump() {
  if (!process_) return;
  for (const auto& line : process_->drain()) {
    const std::string t = line.value("t", std::string());
    if (t == "res") onResult(line);
    if (t == "ev") onEvent(line);
  }
}

void SoakPeer::onResult(const nlohmann::json& line) {
  if (!line.contains("id") || !line["id"].is_number_integer()) return;
  auto it = pending_.find(line["id"].get<int>());
  if (it == pending_.end()) return;
  const Pending call = it->second;
  pending_.erase(it);
  const bool ok = line.value("ok", false) == true;
  switch (call.kind) {
    case Kind::Send:
      outgoing->set(call.number, ok ? SendFate::Sent : SendFate::Refused);
      if (!ok) ++refusals_[line.value("error", std::string("?"))];
      --sendsInFlight_;
      break;
    case Kind::Open: {
      const nlohmann::json value = line.value("value", nlohmann::json());
      // An ok answer for another account counts as a failed opening too.
      if (ok && value.is_object() && value.value("id", std::string()) == id) {
        ready_ = true;
        openTimesMs_.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt_).count());
      } else {
        ++openFailures_;
        if (openFailureTexts_.size() < kFailureTextsKept) openFailureTexts_.push_back(line.dump());
      }
      break;
    }
    case Kind::Kept:
      answers_[line["id"].get<int>()] = line;
      break;
    case Kind::Ignored:
      break;
  }
}

void SoakPeer::onEvent(const nlohmann::json& line) {
  if (line.value("channel", std::string()) != "api:message") return;
  const nlohmann::json value = line.value("value", nlohmann::json());
  // The sender's own copies and system notices are no arrivals; the ledger then drops texts that
  // are not numbered for this direction.
  if (!value.is_object() || value.value("out", false) == true || value.contains("system")) return;
  if (auto n = incoming->numberOf(value.value("text", std::string()))) incoming->arrivedLive(*n, Clock::now());
}

}  // namespace kx::soak
