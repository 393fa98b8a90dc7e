#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tools/relay/relay_metrics.h"

namespace kx::relay {
namespace {

// The value of the one sample named exactly `series`, or -1.
double sampleOf(const std::string& text, const std::string& series) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
  }
  return -1;
}

TEST(RelayMetrics, CountsAnswersByRouteAndStatusClass) {
  struct Case {
    std::string path;
    int status;
    Route route;
    const char* series;
  };
  const std::vector<Case> cases = {
      {"/v1/seed", 200, Route::Seed, R"(route="seed",status="2xx")"},
      {"/v1/seed", 503, Route::Seed, R"(route="seed",status="5xx")"},
      {"/v1/onion/144.76.164.202/22021", 200, Route::Onion, R"(route="onion",status="2xx")"},
      {"/v1/onion/x", 404, Route::Onion, R"(route="onion",status="4xx")"},
      {"/v1/member-count", 401, Route::MemberCount, R"(route="member_count",status="4xx")"},
      {"/v1/health", 200, Route::Health, R"(route="health",status="2xx")"},
      {"/v1/seeds", 404, Route::Other, R"(route="other",status="4xx")"},
      {"/v1/onion", 404, Route::Other, R"(route="other",status="4xx")"},
      {"/v1/onion/1.2.3.4/5", 0, Route::Onion, R"(route="onion",status="dropped")"},
      {"/", 302, Route::Other, R"(route="other",status="3xx")"},
  };
  RelayMetrics metrics;
  for (const auto& c : cases) {
    EXPECT_EQ(routeOf(c.path), c.route) << c.path;
    const uint64_t before = metrics.answers(c.route, c.status);
    metrics.countAnswer(routeOf(c.path), c.status, 1000);
    EXPECT_EQ(metrics.answers(c.route, c.status), before + 1) << c.path << " " << c.status;
  }
  const std::string text = metrics.exposition({}, 0);
  for (const auto& c : cases) {
    const std::string series = std::string("kestrix_relay_requests_total{") + c.series + "}";
    EXPECT_GE(sampleOf(text, series), 1) << series;
  }
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_requests_total{route="other",status="4xx"})"), 2);
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_requests_total{route="member_count",status="2xx"})"), 0)
      << "series at zero are written too";
}

TEST(RelayMetrics, LatencyBucketsAreCumulativeAndInclusive) {
  RelayMetrics metrics;
  // 5 ms exactly belongs to le="0.005"; 20 s to +Inf only.
  for (const int64_t us : {0, 4999, 5000, 5001, 999999, 1000000, 20000000}) metrics.countAnswer(Route::Seed, 200, us);
  metrics.countAnswer(Route::Onion, 200, -5);  // a clock step backwards counts as no time
  const std::string text = metrics.exposition({}, 0);
  const std::string bucket = R"(kestrix_relay_request_duration_seconds_bucket{route="seed",le=")";
  const std::vector<std::pair<std::string, double>> expected = {{"0.005", 3}, {"0.01", 4}, {"0.5", 4},
                                                                {"1", 6},     {"10", 6},   {"+Inf", 7}};
  for (const auto& [le, count] : expected) EXPECT_EQ(sampleOf(text, bucket + le + "\"}"), count) << le;
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_request_duration_seconds_count{route="seed"})"), 7);
  EXPECT_DOUBLE_EQ(sampleOf(text, R"(kestrix_relay_request_duration_seconds_sum{route="seed"})"), 22.014999);
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_request_duration_seconds_bucket{route="onion",le="0.005"})"), 1);
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_request_duration_seconds_sum{route="onion"})"), 0);
}

TEST(RelayMetrics, TheExpositionIsWellFormedPrometheusText) {
  RelayMetrics metrics;
  metrics.countAnswer(Route::Health, 200, 10);
  metrics.countUpstreamFailure(UpstreamFailure::Timeout);
  metrics.countUpstreamFailure(UpstreamFailure::Timeout);
  metrics.countUpstreamFailure(UpstreamFailure::BadStatus);
  tools::HttpServerCounts server;
  server.open = 4321;
  server.cutAtDeadline = 7;
  server.cutForRoom = 6;
  server.refusedFull = 5;
  server.refusedPerAddress = 3;
  server.refusedPerForwarded = 2;
  const std::string text = metrics.exposition(server, 11);

  const std::regex sample(R"(^([a-z_]+)(\{[a-z_]+="[^"\\]*"(,[a-z_]+="[^"\\]*")*\})? [0-9]+(\.[0-9]+)?$)");
  const std::regex comment(R"(^# (HELP|TYPE) ([a-z_]+) .+$)");
  std::set<std::string> typed;
  std::set<std::string> seen;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, comment)) {
      if (m[1] == "TYPE") typed.insert(m[2]);
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
    std::string family = m[1];
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
      const std::string s = suffix;
      if (family.size() > s.size() && family.compare(family.size() - s.size(), s.size(), s) == 0 &&
          typed.count(family.substr(0, family.size() - s.size())))
        family = family.substr(0, family.size() - s.size());
    }
    EXPECT_TRUE(typed.count(family)) << "a sample before its family's TYPE: " << line;
    EXPECT_TRUE(seen.insert(line.substr(0, line.rfind(' '))).second) << "a series twice: " << line;
  }
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_upstream_errors_total{kind="timeout"})"), 2);
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_upstream_errors_total{kind="bad_status"})"), 1);
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_upstream_errors_total{kind="unreachable"})"), 0);
  EXPECT_EQ(sampleOf(text, "kestrix_relay_open_connections"), 4321);
  EXPECT_EQ(sampleOf(text, "kestrix_relay_upstream_in_flight"), 11);
  const std::vector<std::pair<std::string, double>> rejected = {
      {"deadline", 7}, {"room", 6}, {"full", 5}, {"per_address", 3}, {"per_forwarded_address", 2}};
  for (const auto& [reason, n] : rejected)
    EXPECT_EQ(sampleOf(text, "kestrix_relay_connections_rejected_total{reason=\"" + reason + "\"}"), n) << reason;
}

TEST(RelayMetrics, CountsFromManyThreadsAreNotLost) {
  RelayMetrics metrics;
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&metrics, t] {
      for (int i = 0; i < kEach; ++i) {
        metrics.countAnswer(t % 2 ? Route::Onion : Route::Seed, 200, 3000);
        metrics.countUpstreamFailure(UpstreamFailure::Unreachable);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(metrics.answers(Route::Seed, 200) + metrics.answers(Route::Onion, 200), uint64_t{kThreads} * kEach);
  EXPECT_EQ(metrics.upstreamFailures(UpstreamFailure::Unreachable), uint64_t{kThreads} * kEach);
  const std::string text = metrics.exposition({}, 0);
  EXPECT_EQ(sampleOf(text, R"(kestrix_relay_request_duration_seconds_count{route="seed"})"), kThreads / 2 * kEach);
  EXPECT_DOUBLE_EQ(sampleOf(text, R"(kestrix_relay_request_duration_seconds_sum{route="seed"})"),
                   kThreads / 2 * kEach * 0.003);
}

}  // namespace
}  // namespace kx::relay
