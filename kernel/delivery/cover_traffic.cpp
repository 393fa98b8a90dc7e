/*
 * Sends padded dummy messages to the account's own mailbox on a self-renewing timer. Arming draws
 * a random delay, the timer starts a send in the background, and the end of that send, failed or
 * not, arms the next one. A shared flag, replaced at each stop, tells timers and sends begun
 * earlier not to continue.
 */
#include "kernel/delivery/cover_traffic.h"

#include <algorithm>
#include <cmath>

#include "kernel/messaging/message_content.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/padding.h"
#include "kernel/text/random_id.h"

namespace kx {

namespace {

constexpr int64_t kHourMs = 3600000;

uint32_t draw32(RandomSource& random) {
  uint8_t b[4];
  random.fill(b, sizeof b);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

int64_t coverDelayMs(int64_t meanMs, uint32_t draw) {
  // Adding 1 keeps u above 0, so the logarithm stays finite. With a mean of 45000, a draw of
  // 499999 gives u near 0.5 and about 31 s; a draw of 0 gives about 622 s, which the cap cuts to
  // 270 s.
  const double u = static_cast<double>(draw % 1000000 + 1) / 1000001.0;
  const double delay = std::max(2000.0, -std::log(u) * static_cast<double>(meanMs));
  return std::min<int64_t>(6 * meanMs, static_cast<int64_t>(std::llround(delay)));
}

size_t coverSizeTarget(double u) {
  const std::pair<size_t, double> targets[] = {{256, 0.7}, {1024, 0.2}, {4096, 0.08}, {16384, 0.02}};
  for (const auto& [size, probability] : targets) {
    // Walks the cumulative distribution: u = 0.75 leaves 0.05 after the first step and falls below
    // zero at the second, giving 1024.
    u -= probability;
    if (u <= 0) return size;
  }
  // Reached only if rounding leaves a tiny positive rest.
  return 256;
}

CoverTraffic::CoverTraffic(AccountManager& accounts, PeerDelivery& delivery, Transport& carrier, Platform& platform,
                           BackgroundWork& background, Hooks hooks)
    : accounts_(accounts),
      delivery_(delivery),
      carrier_(carrier),
      platform_(platform),
      background_(background),
      hooks_(std::move(hooks)) {}

CoverTraffic::~CoverTraffic() { stop(); }

void CoverTraffic::stop() {
  *alive_ = false;
  // A fresh flag lets arm() work again, while callbacks holding the old one see it false or
  // expired.
  alive_ = std::make_shared<bool>(true);
  if (timer_) platform_.loop().cancelTimer(timer_);
  timer_ = 0;
}

void CoverTraffic::arm() {
  if (timer_) platform_.loop().cancelTimer(timer_);
  timer_ = 0;
  // When cover is off no timer remains, so arm() has to be called again once it is switched on.
  if (hooks_.enabled && !hooks_.enabled()) return;
  const bool visible = !hooks_.visible || hooks_.visible();
  const int64_t delay = coverDelayMs(visible ? kCoverMeanVisibleMs : kCoverMeanHiddenMs, draw32(platform_.random()));
  std::weak_ptr<bool> alive = alive_;
  timer_ = platform_.loop().setTimer(delay, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    timer_ = 0;
    background_.start(fireAndRearm());
  });
}

Task<void> CoverTraffic::fireAndRearm() {
  std::weak_ptr<bool> alive = alive_;
  try {
    co_await fire();
  } catch (...) {
    // A cover message that could not be sent changes nothing; the next one is due anyway.
  }
  if (alive.expired() || !*alive.lock()) co_return;
  arm();
}

Task<bool> CoverTraffic::fire() {
  // The hourly limit is a sliding window: send times at least an hour old drop out before the
  // count is checked.
  const int64_t now = platform_.clock().nowMs();
  while (!sentTimes_.empty() && now - sentTimes_.front() >= kHourMs) sentTimes_.pop_front();
  if (hooks_.maySend && !hooks_.maySend()) co_return false;
  if (sentTimes_.size() >= kCoverPerHour || !accounts_.me()) co_return false;
  const std::string own = accounts_.me()->id;
  const Value bundle = co_await delivery_.currentOwnBundle();
  // Looked up again because the account may have gone during the await.
  const AccountIdentity* me = accounts_.me();
  if (!me) co_return false;
  const size_t target = coverSizeTarget(static_cast<double>(draw32(platform_.random())) / 4294967296.0);
  const std::string content = coverContent(randomUuid(platform_.random()), now);
  const Bytes padded = padPlaintext(Bytes(content.begin(), content.end()), 0, target);
  Bytes frame = sealV2(bundle, *me, padded, std::nullopt, platform_.random(), now);
  const size_t size = frame.size();
  const int64_t ttl = hooks_.ttlMs ? hooks_.ttlMs() : 0;
  std::optional<double> ttlMs;
  if (ttl > 0) ttlMs = static_cast<double>(ttl);
  co_await carrier_.send(own, std::move(frame), ttlMs);
  // Counted only after the send succeeded, so a failed send uses up none of the hourly limit.
  sentTimes_.push_back(now);
  ++sent_;
  bytes_ += static_cast<int64_t>(size);
  lastAt_ = now;
  if (hooks_.sent) hooks_.sent();
  co_return true;
}

Value CoverTraffic::stats(bool enabled) const {
  return Value{{"enabled", enabled}, {"sent", sent_}, {"bytes", bytes_}, {"lastAt", lastAt_ ? Value(lastAt_) : Value()}};
}

}  // namespace kx
