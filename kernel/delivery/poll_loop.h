#pragma once
// The schedule of mailbox polls and the network status it produces. Polls follow the user's
// presence (3 s while active, 10 s while idle, 30 s hidden); after three failures in a row the
// status is "offline" and polls back off from about 5 s to about 60 s. The status object changes
// only when one of its fields does, and only then is it reported.

#include <functional>
#include <memory>
#include <string>

#include "kernel/async/background_work.h"
#include "kernel/async/event_loop.h"
#include "kernel/async/single_flight.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr int64_t kPollActiveMs = 3000;
inline constexpr int64_t kPollIdleMs = 10000;
inline constexpr int64_t kPollHiddenMs = 30000;
inline constexpr int64_t kActiveWithinMs = 120000;
inline constexpr int kFailuresBeforeOffline = 3;

struct NetState {
  std::string state = "idle";  // idle, connecting, online, retrying, offline
  std::string error;           // only in retrying and offline
  int64_t lastOk = 0;
  Value toJson() const;
  bool operator==(const NetState& other) const {
    return state == other.state && error == other.error && lastOk == other.lastOk;
  }
};

// The delay of offline back-off step k (0..4) for a uniform draw r in [0, 1).
int64_t offlineDelayMs(int step, double r);

class PollLoop {
 public:
  struct Hooks {
    // Whether a cycle may run now (kernel ready, profile unlocked) and whether there is an account.
    std::function<bool()> mayPoll;
    std::function<bool()> hasAccount;
    // One messenger poll; `attempts` is 1 when offline. Throws on failure.
    std::function<Task<void>(int attempts)> poll;
    // A poll succeeded: commit what it saw (a failure here fails the cycle). Then, with the
    // status online, `afterSuccess` (outbox run, delete-queue drain). `failed` after a failure.
    std::function<Task<void>()> succeeded;
    std::function<void()> afterSuccess;
    std::function<void()> failed;
    // The network came back online; and every request of an immediate poll that resets back-off.
    std::function<void()> online;
    std::function<void()> networkBack;
    // The status changed.
    std::function<void(const NetState&)> changed;
  };

  PollLoop(EventLoop& loop, WallClock& clock, RandomSource& random, BackgroundWork& background, Hooks hooks);
  ~PollLoop();

  // Arms the first cycle at once.
  void start();
  void stop();

  // Single-flight: a call while a cycle runs joins it. Answers the status afterwards.
  Task<NetState> pollCycle();
  // Cancels the armed timer and polls at once.
  void pollNow();
  // A send while offline, `wake`, the window becoming visible: back-off reset, outbox told.
  void wake();
  // After an account is created or restored (or the profile unlocked): "connecting", poll now.
  void connecting();
  void noteActivity() { lastActivity_ = clock_.nowMs(); }
  void setVisible(bool visible) { visible_ = visible; }
  bool visible() const { return visible_; }

  const NetState& state() const { return state_; }
  bool onlineOrConnecting() const { return state_.state == "online" || state_.state == "connecting"; }
  // The delay the next cycle is armed with (raises the offline step when offline).
  int64_t nextDelayMs();

 private:
  Task<NetState> cycle();
  Task<void> runAndArm();
  void arm(int64_t delayMs);
  void set(NetState next);

  EventLoop& loop_;
  WallClock& clock_;
  RandomSource& random_;
  BackgroundWork& background_;
  Hooks hooks_;
  NetState state_;
  SingleFlight<NetState> running_;
  EventLoop::TimerId timer_ = 0;
  bool started_ = false;
  bool visible_ = true;
  int64_t lastActivity_ = 0;
  int failures_ = 0;
  int offlineStep_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx
