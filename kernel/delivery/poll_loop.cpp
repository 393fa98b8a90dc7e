/*
 * Runs a timer that rearms itself: it starts a cycle, the cycle polls and derives the status from
 * the result, and the next delay follows from that status, the window's visibility and the last
 * activity. Immediate polls cancel the armed timer and take the same path, and overlapping calls
 * share one running cycle. A liveness token, replaced on stop, keeps a cycle that outlasts the
 * stop from arming again.
 */
#include "kernel/delivery/poll_loop.h"

#include <algorithm>
#include <cmath>

#include "kernel/net/user_text.h"

namespace kx {

namespace {

constexpr int64_t kOfflineBase[] = {5000, 10000, 20000, 40000, 60000};
constexpr int kLastOfflineStep = 4;

// Reads four random bytes as a big-endian number and divides by 2^32; the largest result is
// 4294967295/4294967296, so it stays below 1 as offlineDelayMs expects.
double uniform(RandomSource& random) {
  uint8_t b[4];
  random.fill(b, sizeof b);
  const uint32_t n = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return static_cast<double>(n) / 4294967296.0;
}

}  // namespace

Value NetState::toJson() const {
  Value out = {{"state", state}, {"lastOk", lastOk}};
  if (state == "retrying" || state == "offline") out["error"] = error;
  return out;
}

// Spreads the base delay by up to 15 percent either way, then clamps it. Step 0 gives 4250 ms at r
// = 0 and 5000 at r = 0.5; step 4 starts at 51000, and from r = 0.5 upwards the clamp holds it at
// 60000.
int64_t offlineDelayMs(int step, double r) {
  const int k = std::clamp(step, 0, kLastOfflineStep);
  const auto delay = static_cast<int64_t>(std::llround(static_cast<double>(kOfflineBase[k]) * (0.85 + 0.3 * r)));
  return std::clamp<int64_t>(delay, 1000, 60000);
}

PollLoop::PollLoop(EventLoop& loop, WallClock& clock, RandomSource& random, BackgroundWork& background, Hooks hooks)
    : loop_(loop), clock_(clock), random_(random), background_(background), hooks_(std::move(hooks)) {
  lastActivity_ = clock_.nowMs();
}

PollLoop::~PollLoop() { stop(); }

void PollLoop::start() {
  if (started_) return;
  started_ = true;
  arm(0);
}

void PollLoop::stop() {
  *alive_ = false;
  // Pending callbacks hold weak pointers to the old token, which is given up here, so a later
  // start cannot bring them back to life.
  alive_ = std::make_shared<bool>(true);
  started_ = false;
  if (timer_) loop_.cancelTimer(timer_);
  timer_ = 0;
}

void PollLoop::set(NetState next) {
  if (next == state_) return;
  state_ = std::move(next);
  if (hooks_.changed) hooks_.changed(state_);
}

int64_t PollLoop::nextDelayMs() {
  if (state_.state == "offline") {
    const int64_t delay = offlineDelayMs(offlineStep_, uniform(random_));
    offlineStep_ = std::min(offlineStep_ + 1, kLastOfflineStep);
    return delay;
  }
  if (!visible_) return kPollHiddenMs;
  return clock_.nowMs() - lastActivity_ <= kActiveWithinMs ? kPollActiveMs : kPollIdleMs;
}

void PollLoop::arm(int64_t delayMs) {
  if (!started_) return;
  if (timer_) loop_.cancelTimer(timer_);
  std::weak_ptr<bool> alive = alive_;
  timer_ = loop_.setTimer(delayMs, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    timer_ = 0;
    background_.start(runAndArm());
  });
}

Task<void> PollLoop::runAndArm() {
  std::weak_ptr<bool> alive = alive_;
  co_await pollCycle();
  if (alive.expired()) co_return;
  arm(nextDelayMs());
}

void PollLoop::pollNow() {
  noteActivity();
  if (!started_) return;
  if (timer_) loop_.cancelTimer(timer_);
  timer_ = 0;
  background_.start(runAndArm());
}

void PollLoop::wake() {
  offlineStep_ = 0;
  if (hooks_.networkBack) hooks_.networkBack();
  pollNow();
}

void PollLoop::connecting() {
  failures_ = 0;
  offlineStep_ = 0;
  NetState next = state_;
  next.state = "connecting";
  next.error.clear();
  set(std::move(next));
  pollNow();
}

Task<NetState> PollLoop::pollCycle() {
  SingleFlight<NetState>::Job job = [this] { return cycle(); };
  co_return co_await running_.run(std::move(job));
}

Task<NetState> PollLoop::cycle() {
  // The status stays as it is, but runAndArm still arms the next timer, so polling resumes by
  // itself once it is allowed.
  if (hooks_.mayPoll && !hooks_.mayPoll()) co_return state_;
  if (hooks_.hasAccount && !hooks_.hasAccount()) {
    failures_ = 0;
    set(NetState{});
    co_return state_;
  }
  if (state_.state == "idle") {
    NetState next = state_;
    next.state = "connecting";
    set(std::move(next));
  }
  const bool wasOffline = state_.state == "offline";
  std::string failure;
  bool ok = false;
  try {
    co_await hooks_.poll(wasOffline ? 1 : 0);
    if (hooks_.succeeded) co_await hooks_.succeeded();
    ok = true;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure.clear();
  }
  if (ok) {
    const bool cameOnline = state_.state != "online";
    failures_ = 0;
    offlineStep_ = 0;
    set(NetState{"online", "", clock_.nowMs()});
    if (cameOnline && hooks_.online) hooks_.online();
    if (hooks_.afterSuccess) hooks_.afterSuccess();
    co_return state_;
  }
  if (hooks_.failed) hooks_.failed();
  ++failures_;
  NetState next;
  // Failures one and two give "retrying", the third "offline". A wake resets the delay step but
  // not this count, so another failure after it stays "offline".
  next.state = failures_ >= kFailuresBeforeOffline ? "offline" : "retrying";
  next.error = userTextForNetworkError(failure);
  next.lastOk = state_.lastOk;
  set(std::move(next));
  co_return state_;
}

}  // namespace kx
