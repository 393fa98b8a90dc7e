#pragma once
// One side of the soak's conversation: a kestrix-kernel on its profile folder, the calls it has
// outstanding, and what its answers and events say about the messages of both directions.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "soak/kernel_process.h"
#include "soak/message_ledger.h"

namespace kx::soak {

class SoakPeer {
 public:
  using Clock = std::chrono::steady_clock;

  SoakPeer(std::string name, std::string binary, std::string profile, std::string relay, std::string errorLog);

  const std::string& name() const { return name_; }
  std::string id;      // its account
  std::string peerId;  // the other side's account
  DirectionLedger* outgoing = nullptr;
  DirectionLedger* incoming = nullptr;

  // Starts the kernel on the profile and (unless the account is still to be made) asks for the
  // account, which opens it; `ready` once that answered with the expected account.
  void start(bool openAccount = true);
  // SIGKILL; sends it had not answered are cut off.
  void kill();
  // Closes its input and lets it end on its own (SIGKILL after `limitMs`); true when it did.
  bool finish(int limitMs);
  bool ready() const { return ready_; }
  // The account was made in this run of the kernel: it is open.
  void setReady() { ready_ = true; }
  bool running() const { return process_ && process_->started(); }
  int outputFd() const { return process_ ? process_->outputFd() : -1; }
  // Ended without being killed by the soak (reaped then); its wait status in `status`.
  bool endedByItself(int* status);

  // Queues the next numbered message; false when the kernel no longer reads.
  bool sendNext();
  int sendsInFlight() const { return sendsInFlight_; }
  // A call whose answer is kept for `answer`.
  int callKept(const std::string& method, const nlohmann::json& args);
  // A call whose answer does not matter.
  void callIgnored(const std::string& method, const nlohmann::json& args);
  std::optional<nlohmann::json> answer(int callId);

  // Reads what the kernel wrote and files it.
  void pump();

  // Start to open account, per start that got there.
  const std::vector<int64_t>& openTimesMs() const { return openTimesMs_; }
  int openFailures() const { return openFailures_; }
  // Why sends were refused, with how often.
  const std::map<std::string, int>& refusals() const { return refusals_; }
  const std::vector<std::string>& openFailureTexts() const { return openFailureTexts_; }

 private:
  enum class Kind { Send, Open, Kept, Ignored };
  struct Pending {
    Kind kind;
    int64_t number;
  };

  int issue(Kind kind, int64_t number, const std::string& method, const nlohmann::json& args);
  void onResult(const nlohmann::json& line);
  void onEvent(const nlohmann::json& line);

  std::string name_;
  std::string binary_;
  std::string profile_;
  std::string relay_;
  std::string errorLog_;
  std::unique_ptr<KernelProcess> process_;
  int nextCallId_ = 1;
  std::map<int, Pending> pending_;
  std::map<int, nlohmann::json> answers_;
  int64_t nextNumber_ = 1;
  int sendsInFlight_ = 0;
  bool ready_ = false;
  Clock::time_point startedAt_;
  std::vector<int64_t> openTimesMs_;
  int openFailures_ = 0;
  std::vector<std::string> openFailureTexts_;
  std::map<std::string, int> refusals_;
};

}  // namespace kx::soak
