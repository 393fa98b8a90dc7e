#pragma once
// Cover messages: padded posts to the own mailbox at random intervals (exponentially distributed
// around 45 s while the window is visible, 3 min while hidden, at most 60 an hour) so that an
// observer of the network cannot tell sending from idling. The own inbox deletes them.

#include <deque>
#include <functional>
#include <memory>

#include "kernel/async/background_work.h"
#include "kernel/async/event_loop.h"
#include "kernel/identity/account_manager.h"
#include "kernel/messaging/peer_delivery.h"
#include "kernel/net/transport.h"

namespace kx {

inline constexpr int64_t kCoverMeanVisibleMs = 45000;
inline constexpr int64_t kCoverMeanHiddenMs = 180000;
inline constexpr size_t kCoverPerHour = 60;

// min(6 × mean, max(2000, −ln(u) × mean)) with u = (draw + 1) / 1000001, draw in [0, 999999].
int64_t coverDelayMs(int64_t meanMs, uint32_t draw);
// The size target for a uniform u in [0, 1): 256 (0.7), 1024 (0.2), 4096 (0.08), 16384 (0.02).
size_t coverSizeTarget(double u);

class CoverTraffic {
 public:
  struct Hooks {
    // Ready, cover not switched off.
    std::function<bool()> enabled;
    // Unlocked, with an account, network online.
    std::function<bool()> maySend;
    std::function<bool()> visible;
    std::function<int64_t()> ttlMs;  // the default disappearing time, 0 when off
    std::function<void()> sent;
  };
  CoverTraffic(AccountManager& accounts, PeerDelivery& delivery, Transport& carrier, Platform& platform,
               BackgroundWork& background, Hooks hooks);
  ~CoverTraffic();

  void arm();
  void stop();
  // {enabled, sent, bytes, lastAt}
  Value stats(bool enabled) const;
  // Sends one cover message now (the timer's work); false when nothing was sent.
  Task<bool> fire();

 private:
  Task<void> fireAndRearm();

  AccountManager& accounts_;
  PeerDelivery& delivery_;
  Transport& carrier_;
  Platform& platform_;
  BackgroundWork& background_;
  Hooks hooks_;
  EventLoop::TimerId timer_ = 0;
  std::deque<int64_t> sentTimes_;
  int64_t sent_ = 0;
  int64_t bytes_ = 0;
  int64_t lastAt_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx
