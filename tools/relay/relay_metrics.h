#pragma once
// The relay's counters for an operator's monitoring, in the Prometheus text format. They count
// requests by route and status class, never by client: what they reveal is traffic volume, which
// is why they are served only on a listener of their own (see relay_app.h).
//
// The server counts from many connection threads at once, so every counter is a relaxed atomic:
// a scrape may see a request in its status count a moment before its latency bucket.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/common/http_server.h"

namespace kx::relay {

enum class Route : size_t { Seed, Onion, MemberCount, Health, Other };
inline constexpr size_t kRouteCount = 5;

enum class UpstreamFailure : size_t { Timeout, Unreachable, BadStatus, Abandoned };
inline constexpr size_t kUpstreamFailureCount = 4;

Route routeOf(const std::string& path);

class RelayMetrics {
 public:
  // Upper bounds of the latency buckets, in microseconds; +Inf follows.
  static constexpr std::array<int64_t, 11> kBucketBoundsUs = {5000,   10000,   25000,   50000,   100000,  250000,
                                                              500000, 1000000, 2500000, 5000000, 10000000};
  // Status classes 1xx..5xx; index 0 holds requests dropped without an answer.
  static constexpr size_t kStatusClasses = 6;

  void countAnswer(Route route, int status, int64_t micros);
  void countUpstreamFailure(UpstreamFailure kind);

  [[nodiscard]] uint64_t answers(Route route, int status) const;  // in `status`'s class
  [[nodiscard]] uint64_t upstreamFailures(UpstreamFailure kind) const;

  // Every family, also those still at zero, so that a dashboard's series exist from the start.
  [[nodiscard]] std::string exposition(const tools::HttpServerCounts& server, size_t upstreamInFlight) const;

 private:
  using Counter = std::atomic<uint64_t>;
  std::array<std::array<Counter, kStatusClasses>, kRouteCount> answers_{};
  // Per bucket (not cumulative; summed when written out), +Inf last.
  std::array<std::array<Counter, kBucketBoundsUs.size() + 1>, kRouteCount> buckets_{};
  std::array<Counter, kRouteCount> sumUs_{};
  std::array<Counter, kUpstreamFailureCount> failures_{};
};

}  // namespace kx::relay
