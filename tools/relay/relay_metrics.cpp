/*
 * Counts answered requests and upstream failures in relaxed atomics and writes them out as
 * Prometheus text. A path is first reduced to one of five routes, and that route with the status
 * class and the duration picks the cells countAnswer raises. Buckets hold separate counts and are
 * summed only while exposition writes them, so counting a request touches a single bucket. The
 * connection figures and the number of requests in flight are not kept here; the caller passes
 * them in for each scrape.
 */
#include "tools/relay/relay_metrics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace kx::relay {

namespace {

// Indexed by the value of Route, so the names must stay in the enum's order; a name too few would
// leave a null pointer for exposition to read.
constexpr std::array<const char*, kRouteCount> kRouteNames = {"seed", "onion", "member_count", "health", "other"};
constexpr std::array<const char*, kUpstreamFailureCount> kFailureNames = {"timeout", "unreachable", "bad_status",
                                                                          "abandoned"};
constexpr std::array<const char*, RelayMetrics::kStatusClasses> kClassNames = {"dropped", "1xx", "2xx",
                                                                               "3xx",     "4xx", "5xx"};
// The bucket bounds as Prometheus reads them, in seconds.
constexpr std::array<const char*, RelayMetrics::kBucketBoundsUs.size()> kBoundNames = {
    "0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "10"};

// 204 gives 2 and 404 gives 4; zero or below gives 0. The clamp keeps odd values inside the array:
// 42 counts as 1xx and 700 as 5xx.
size_t classOf(int status) {
  if (status <= 0) return 0;
  return static_cast<size_t>(std::clamp(status / 100, 1, 5));
}

void family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

void sample(std::string& out, const std::string& nameAndLabels, uint64_t value) {
  out += nameAndLabels;
  out += ' ';
  out += std::to_string(value);
  out += '\n';
}

// Whole-number arithmetic keeps the microseconds exact: 1234567 becomes 1.234567 and 5000 becomes
// 0.005000.
std::string seconds(uint64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, micros / 1000000, micros % 1000000);
  return text;
}

}  // namespace

Route routeOf(const std::string& path) {
  static const std::string onion = "/v1/onion/";
  if (path == "/v1/seed") return Route::Seed;
  // A prefix match: /v1/onion/ counts with whatever follows it, while /v1/onion without the last
  // slash is Other.
  if (path.compare(0, onion.size(), onion) == 0) return Route::Onion;
  if (path == "/v1/member-count") return Route::MemberCount;
  if (path == "/v1/health") return Route::Health;
  return Route::Other;
}

void RelayMetrics::countAnswer(Route route, int status, int64_t micros) {
  const auto r = static_cast<size_t>(route);
  answers_[r][classOf(status)].fetch_add(1, std::memory_order_relaxed);
  // A negative duration would turn into a huge unsigned number in the sum, so it counts as zero.
  const int64_t us = std::max<int64_t>(micros, 0);
  // Finds the first bound not below the duration, because a Prometheus le bound includes its own
  // value: 5000 goes to bucket 0, 5001 to bucket 1, and a duration above 10000000 to index 11, the
  // +Inf slot.
  const auto bucket = static_cast<size_t>(std::lower_bound(kBucketBoundsUs.begin(), kBucketBoundsUs.end(), us) -
                                          kBucketBoundsUs.begin());
  buckets_[r][bucket].fetch_add(1, std::memory_order_relaxed);
  sumUs_[r].fetch_add(static_cast<uint64_t>(us), std::memory_order_relaxed);
}

void RelayMetrics::countUpstreamFailure(UpstreamFailure kind) {
  failures_[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t RelayMetrics::answers(Route route, int status) const {
  return answers_[static_cast<size_t>(route)][classOf(status)].load(std::memory_order_relaxed);
}

uint64_t RelayMetrics::upstreamFailures(UpstreamFailure kind) const {
  return failures_[static_cast<size_t>(kind)].load(std::memory_order_relaxed);
}

std::string RelayMetrics::exposition(const tools::HttpServerCounts& server, size_t upstreamInFlight) const {
  std::string out;
  family(out, "kestrix_relay_requests_total", "counter", "Requests answered, by route and status class.");
  for (size_t r = 0; r < kRouteCount; ++r) {
    for (size_t c = 0; c < kStatusClasses; ++c) {
      sample(out,
             std::string("kestrix_relay_requests_total{route=\"") + kRouteNames[r] + "\",status=\"" + kClassNames[c] +
                 "\"}",
             answers_[r][c].load(std::memory_order_relaxed));
    }
  }
  family(out, "kestrix_relay_request_duration_seconds", "histogram",
         "Time from a complete request header to the answer, by route.");
  for (size_t r = 0; r < kRouteCount; ++r) {
    const std::string prefix = std::string("kestrix_relay_request_duration_seconds");
    const std::string route = std::string("route=\"") + kRouteNames[r] + "\"";
    uint64_t cumulative = 0;
    for (size_t b = 0; b < kBucketBoundsUs.size(); ++b) {
      // With 3 and 2 in the first two buckets, le 0.005 shows 3 and le 0.01 shows 5.
      cumulative += buckets_[r][b].load(std::memory_order_relaxed);
      sample(out, prefix + "_bucket{" + route + ",le=\"" + kBoundNames[b] + "\"}", cumulative);
    }
    cumulative += buckets_[r][kBucketBoundsUs.size()].load(std::memory_order_relaxed);
    sample(out, prefix + "_bucket{" + route + ",le=\"+Inf\"}", cumulative);
    out += prefix + "_sum{" + route + "} " + seconds(sumUs_[r].load(std::memory_order_relaxed)) + "\n";
    // The count repeats the +Inf total instead of adding up answers_, so the two agree, as the
    // format requires, even while requests are being counted.
    sample(out, prefix + "_count{" + route + "}", cumulative);
  }
  family(out, "kestrix_relay_upstream_errors_total", "counter",
         "Forwarded requests that failed upstream, by kind (seeds and service nodes).");
  for (size_t k = 0; k < kUpstreamFailureCount; ++k) {
    sample(out, std::string("kestrix_relay_upstream_errors_total{kind=\"") + kFailureNames[k] + "\"}",
           failures_[k].load(std::memory_order_relaxed));
  }
  family(out, "kestrix_relay_upstream_in_flight", "gauge", "Requests being forwarded now.");
  sample(out, "kestrix_relay_upstream_in_flight", upstreamInFlight);
  family(out, "kestrix_relay_open_connections", "gauge", "Client connections open now.");
  sample(out, "kestrix_relay_open_connections", server.open);
  family(out, "kestrix_relay_connections_rejected_total", "counter",
         "Connections and requests turned away or cut, by reason.");
  const std::array<std::pair<const char*, uint64_t>, 5> reasons = {
      {{"deadline", server.cutAtDeadline},
       {"room", server.cutForRoom},
       {"full", server.refusedFull},
       {"per_address", server.refusedPerAddress},
       {"per_forwarded_address", server.refusedPerForwarded}}};
  for (const auto& [reason, count] : reasons) {
    sample(out, std::string("kestrix_relay_connections_rejected_total{reason=\"") + reason + "\"}", count);
  }
  return out;
}

}  // namespace kx::relay
