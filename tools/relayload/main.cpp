// kestrix-relay-load: load and abuse of a running kestrix-relay, for `make relay-load`.
//
//   kestrix-relay-load --port P --pid PID [--metrics-port M] [--idle N] [--per-address N]
//                      [--seconds S] [--max-rss-mb MB]
//
// The relay must listen on 127.0.0.1:P in front of a network it forwards onion requests to
// (simnet), with room for N + a few hundred connections and N / 25 + a few hundred addresses
// at `--per-address` (its cap per address). Clients connect from distinct loopback addresses
// (127.0.x.y) so that the cap per address sees many clients.
//
// In order: forwarded onion requests per second; N kept-alive connections held open (each asks
// /v1/health every 5 s, under the relay's idle deadline) while well-formed requests are timed;
// with those still held, one address past its cap, clients trickling headers and bodies,
// oversized and malformed requests, and a flood of /v1/seed. Throughout, a probe sends /v1/health,
// /v1/seed and an onion request one after another on fresh connections. Exits 1, naming each
// failure, when a probe goes unanswered for the app's 8 s, a check of a phase fails, the relay's
// peak RSS passes the bound, or the relay ends.

#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/relayload/http_probe.h"

namespace kx::relayload {
namespace {

// Upper bound on a well-formed exchange here: the probe, the throughput clients and the seed flood
// all pass it, so an answer slower than 8 s turns into status 0.
constexpr int kAppTimeoutMs = 8000;        // the app's own wait for a seed answer
constexpr int kRequestDeadlineMs = 10000;  // the relay's, for a whole request
// Added to the relay's deadline wherever a test waits for a cut: 10000 + 3000 ms, so a slow client
// or malformed request gets 13 s before it counts as a failure.
constexpr int kSlack = 3000;               // the reaper's tick, scheduling on a busy machine
constexpr int kPingEveryMs = 5000;
constexpr size_t kPerIdleAddress = 25;
const std::string kNodeQuery =
    R"({"jsonrpc":"2.0","id":"0","method":"get_n_service_nodes","params":{"active_only":true,"limit":20}})";

struct Settings {
  uint16_t port = 0;
  int pid = 0;
  uint16_t metricsPort = 0;
  // Number of connections held during the abuse phases; it is also the divisor of the
  // per-connection memory figure printed at the end.
  size_t idle = 5000;
  // Has to match the cap the relay was started with, because the past-cap phase judges the relay
  // by this value and opens three times as many connections.
  size_t perAddress = 32;
  // Length of each of the two throughput runs, and again of the quiet hold once the idle
  // connections are up; the abuse phases have timings of their own.
  int seconds = 10;
  long maxRssMb = 1024;
};

// One entry is enough to make the exit code 1. The probe thread and the main thread both append,
// hence the mutex.
std::vector<std::string> failures;
std::mutex failuresMutex;

// Records a failure without stopping the run, so one run can report several. The flush puts the
// line out at once even if the process dies later.
void fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(failuresMutex);
  failures.push_back(what);
  std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
}

// Loopback source addresses by block: block 0 for the probe, others per phase.
std::string address(int block, size_t index) {
  return "127." + std::to_string(block) + "." + std::to_string(index / 250) + "." + std::to_string(1 + index % 250);
}

// Shared by many client threads, so add() and summary() each take the mutex. Status 0 gets its own
// count like a real status, and its waiting time goes into the percentiles too.
struct Latencies {
  std::mutex mutex;
  std::vector<int64_t> micros;
  std::map<int, size_t> statuses;

  void add(const Answer& a) {
    std::lock_guard<std::mutex> lock(mutex);
    micros.push_back(a.micros);
    ++statuses[a.status];
  }
  std::string summary() {
    std::lock_guard<std::mutex> lock(mutex);
    if (micros.empty()) return "no requests";
    // Sorts the samples in place, which loses their arrival order; the percentiles and
    // micros.back() as the maximum rely on it.
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
      // Picks a sample by rank without interpolating: with 10 samples, p50 is index 5, the sixth
      // smallest, and p99 is index 9, the largest. Small sets therefore show p99 equal to the
      // maximum.
      return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))] / 1000.0;
    };
    char text[256];
    std::snprintf(text, sizeof text, "n=%zu p50=%.1fms p90=%.1fms p99=%.1fms max=%.1fms", micros.size(), at(0.5),
                  at(0.9), at(0.99), micros.back() / 1000.0);
    std::string out = text;
    out += " statuses:";
    for (const auto& [status, n] : statuses) out += " " + std::to_string(status) + "×" + std::to_string(n);
    return out;
  }
};

// Matches the field name, colon included, at the start of a line; atol then skips the padding and
// stops at the unit. Returns -1 when the file cannot be opened or has no such line, as for a
// process that has exited but is not yet reaped.
long rssKb(int pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Signal 0 delivers nothing and only checks that the process exists and may be signalled. An
// exited process that its parent has not reaped still passes, which is why the final check also
// looks at the RSS reading.
bool alive(int pid) { return kill(pid, 0) == 0; }

// The well-formed requests an app sends, timed on fresh connections for as long as it runs.
class Probe {
 public:
  Probe(const Settings& s, std::string onionPath) : s_(s), onionPath_(std::move(onionPath)) {
    // Started in the constructor body, after every member is initialised, since run() uses them at
    // once.
    thread_ = std::thread([this] { run(); });
  }
  ~Probe() {
    // The flag is read between rounds, so the join can wait for the rest of a round of three
    // requests, each with its own 8 s limit.
    stop_ = true;
    thread_.join();
  }
  // Later answers count towards the named phase. The pointer into the map stays valid because
  // std::map does not move its elements when others are inserted.
  void phase(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(name);
    current_ = &phases_[name];
  }
  // Prints in the order the phases were started, which the map, sorted by name, would not give.
  void report() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& name : order_)
      std::printf("  probe during %-14s %s\n", name.c_str(), phases_[name].summary().c_str());
  }

 private:
  void run() {
    const std::vector<std::pair<std::string, std::string>> requests = {{"/v1/health", get("/v1/health")},
                                                                       {"/v1/seed", post("/v1/seed", kNodeQuery)},
                                                                       {onionPath_, post(onionPath_, "probe")}};
    while (!stop_) {
      for (const auto& [path, request] : requests) {
        const Answer a = once(address(0, 1), s_.port, request, kAppTimeoutMs);
        Latencies* into = nullptr;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Read after the answer has come, so a request that spans a phase change counts towards
          // the newer phase. The lock covers only this copy; holding it during the exchange could
          // stall phase() for seconds.
          into = current_;
        }
        // Before the first phase is named there is nowhere to store the timing, but the answer is
        // still checked below.
        if (into) into->add(a);
        // A busy relay may turn a request away (503, retried by the app; health says so too when
        // every forwarding slot is taken), but it must answer.
        const bool good = a.status == 200 || a.status == 503;
        if (!good)
          fail("probe " + path + " answered " + std::to_string(a.status) + " after " + std::to_string(a.micros / 1000) +
               " ms");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  const Settings& s_;
  std::string onionPath_;
  std::atomic<bool> stop_{false};
  // Guards phases_, order_ and current_; the samples inside each Latencies have their own mutex.
  std::mutex mutex_;
  std::map<std::string, Latencies> phases_;
  std::vector<std::string> order_;
  Latencies* current_ = nullptr;
  std::thread thread_;
};

// Keeps `count` connections open on one epoll loop, each asking /v1/health every few seconds.
class IdleHolder {
 public:
  IdleHolder(const Settings& s, size_t count) : s_(s), conns_(count) {
    thread_ = std::thread([this] { run(); });
  }
  ~IdleHolder() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_) {
      if (c.fd >= 0) close(c.fd);
    }
  }
  size_t ready() const { return ready_.load(); }
  size_t closedByRelay() const { return closed_.load(); }
  uint64_t pings() const { return pings_.load(); }

 private:
  struct Conn {
    int fd = -1;
    int64_t nextPingUs = 0;
    bool waiting = false;
    // True once this connection has had a good answer since it was opened. It lets ready_ count a
    // connection once, however many pings it completes, and lets drop() undo exactly that count.
    bool answered = false;
    std::string buffer;
  };

  void openOne(int epoll, size_t i) {
    Conn& c = conns_[i];
    // Non-blocking, so the connect may still be in progress on return; the outcome shows up later
    // through epoll or the first send.
    c.fd = connectFrom(address(2, i / kPerIdleAddress), s_.port, true);
    c.waiting = false;
    c.buffer.clear();
    // Spreads the first pings over a second so that they do not arrive as one burst: connection
    // 2345 waits 200 + 345 = 545 ms after opening.
    c.nextPingUs = nowUs() + 200000 + static_cast<int64_t>(i % 1000) * 1000;
    // The slot stays at -1, and the sweep in run() tries it again on its next pass, at most about
    // 50 ms of waiting later.
    if (c.fd < 0) return;
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    // The event carries the slot index, not the descriptor, so run() can find the Conn directly.
    e.data.u64 = i;
    epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &e);
  }

  // Expects an open descriptor. The slot is left at -1 for the sweep to reopen, so the relay keeps
  // facing the full number of connections.
  void drop(int epoll, size_t i) {
    Conn& c = conns_[i];
    epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
    if (c.answered) {
      c.answered = false;
      --ready_;
    }
    ++closed_;
  }

  void run() {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < conns_.size(); ++i) {
      openOne(epoll, i);
      // Not all at once: the relay's accept queue is finite, and so is simnet's patience.
      if (i % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string ping = get("/v1/health");
    std::vector<epoll_event> events(1024);
    while (!stop_) {
      // The 50 ms limit keeps the ping sweep and the check of stop_ going when no socket has
      // anything to report.
      const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 50);
      for (int k = 0; k < n; ++k) {
        const size_t i = events[static_cast<size_t>(k)].data.u64;
        Conn& c = conns_[i];
        char chunk[4096];
        // Reads at most 4096 bytes per event. The registration is level-triggered, so whatever is
        // left is reported again by the next wait.
        const ssize_t got = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // Zero means the peer closed its side, and an error covers a failed connect or a reset;
        // EAGAIN only means there was nothing to read.
        if (got <= 0 && !(got < 0 && errno == EAGAIN)) {
          drop(epoll, i);
          continue;
        }
        if (got > 0) c.buffer.append(chunk, static_cast<size_t>(got));
        // An answer may arrive in pieces, so the search runs over everything gathered since the
        // last good one. It needs the blank line ending the headers followed directly by a body
        // starting with ok; with another answer the connection stays waiting and sends no further
        // ping.
        if (c.waiting && c.buffer.find("\r\n\r\nok") != std::string::npos) {
          c.buffer.clear();
          c.waiting = false;
          ++pings_;
          if (!c.answered) {
            c.answered = true;
            ++ready_;
          }
        }
      }
      const int64_t now = nowUs();
      for (size_t i = 0; i < conns_.size(); ++i) {
        Conn& c = conns_[i];
        // Reopening happens here, after the whole event batch is done. A descriptor number reused
        // inside the batch could otherwise be matched with an event meant for the old socket.
        if (c.fd < 0) {
          if (!stop_) openOne(epoll, i);
          continue;
        }
        // One ping at a time per connection: a new one goes out only when the last was answered
        // and its due time has come.
        if (c.waiting || now < c.nextPingUs) continue;
        // EAGAIN and ENOTCONN mean the connect is unfinished or the send buffer is full. The due
        // time is left as it is, so the next pass tries again.
        if (send(c.fd, ping.data(), ping.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(ping.size())) {
          c.waiting = true;
          // Counted from the send, not from the answer, so slow answers do not stretch the
          // interval unless they take longer than it.
          c.nextPingUs = now + int64_t{kPingEveryMs} * 1000;
        } else if (errno != EAGAIN && errno != ENOTCONN) {
          drop(epoll, i);
        }
      }
    }
    close(epoll);
  }

  const Settings& s_;
  std::vector<Conn> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> ready_{0};
  // A running total that never falls; as dropped slots are reopened, it can exceed the number of
  // connections.
  std::atomic<size_t> closed_{0};
  std::atomic<uint64_t> pings_{0};
  std::thread thread_;
};

nlohmann::json seedNodes(const Settings& s) {
  const Answer a = once(address(0, 2), s.port, post("/v1/seed", kNodeQuery), kAppTimeoutMs);
  // With exceptions turned off, a body that is not JSON gives a discarded value, which is not an
  // object and so ends in the empty array below.
  const auto rpc = nlohmann::json::parse(a.body, nullptr, false);
  if (a.status != 200 || !rpc.is_object()) return nlohmann::json::array();
  return rpc["result"].value("service_node_states", nlohmann::json::array());
}

// Clients sending onion requests as fast as the relay answers them, on kept-alive connections
// (as the app's fetch does) or on a fresh connection each time (a thread started and ended per
// request in the relay).
void throughput(const Settings& s, const std::vector<std::string>& paths, bool keepAlive) {
  constexpr size_t kClients = 64;
  std::atomic<uint64_t> forwarded{0};
  std::atomic<uint64_t> other{0};
  std::atomic<bool> stop{false};
  Latencies latencies;
  std::vector<std::thread> clients;
  const std::string blob(512, 'x');
  const int64_t start = nowUs();
  for (size_t i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      std::unique_ptr<Connection> c;
      // Each client keeps to one node, as an app sends its onion requests through its guard.
      const std::string& path = paths[i % paths.size()];
      while (!stop) {
        // The new connection is made before the old one is destroyed, so without keep-alive a
        // client can briefly hold two. Eight clients share an address, which makes at most 16
        // connections from it, under the default cap of 32.
        if (!c || !c->open() || !keepAlive) c = std::make_unique<Connection>(address(3, i / 8), s.port);
        const Answer a = c->exchange(post(path, blob), kAppTimeoutMs);
        latencies.add(a);
        // Status 0 and refusals count as not forwarded; only a 200 counts towards the rate.
        ++(a.status == 200 ? forwarded : other);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
  stop = true;
  for (auto& t : clients) t.join();
  // Measured after the joins, because requests in flight at the stop still finish and are counted;
  // dividing by the nominal duration would overstate the rate.
  const double seconds = static_cast<double>(nowUs() - start) / 1e6;
  std::printf("throughput, %s: %.0f forwarded onion requests/s over %.1f s (%zu clients), %llu not forwarded\n",
              keepAlive ? "kept-alive connections" : "a connection per request",
              static_cast<double>(forwarded.load()) / seconds, seconds, kClients,
              static_cast<unsigned long long>(other.load()));
  std::printf("  latency %s\n", latencies.summary().c_str());
  if (forwarded == 0) fail("no onion request was forwarded");
}

// `count` connections from `addresses` addresses, each sending `head` and then one byte of
// `trickle` every 500 ms. The relay must cut every one within its request deadline.
void trickle(const Settings& s, const std::string& name, size_t count, size_t addresses, int block,
             const std::string& head, char filler) {
  std::vector<int> fds;
  for (size_t i = 0; i < count; ++i) {
    const int fd = connectFrom(address(block, i % addresses), s.port);
    // Only connections that took the whole head join the test. Those that failed are noticed
    // later, when fds.size() is compared with count.
    if (fd >= 0 && send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
      fds.push_back(fd);
    } else if (fd >= 0) {
      close(fd);
    }
  }
  const int64_t start = nowUs();
  const int64_t limitUs = int64_t{kRequestDeadlineMs + kSlack} * 1000;
  size_t cut = 0;
  size_t answered = 0;
  int64_t lastCutUs = 0;
  std::vector<bool> done(fds.size(), false);
  // Ends early once every connection is cut, and otherwise after 13 s. A pass comes about every
  // 500 ms, so the reported cut times are no finer than that.
  while (cut < fds.size() && nowUs() - start < limitUs) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (done[i]) continue;
      char c = 0;
      // One byte is enough to tell an answer from silence; an answer ends the trickle for that
      // connection just as a close does.
      const ssize_t got = recv(fds[i], &c, 1, MSG_DONTWAIT);
      // The filler byte is sent only if the read did not already show the end, and a failing send
      // counts as an end as well.
      const bool ended =
          got == 0 || (got < 0 && errno != EAGAIN) || send(fds[i], &filler, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
      if (got > 0) ++answered;
      if (ended || got > 0) {
        done[i] = true;
        ++cut;
        lastCutUs = nowUs() - start;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (int fd : fds) close(fd);
  std::printf("%s: %zu of %zu cut (%zu with an answer), the last after %.1f s\n", name.c_str(), cut, fds.size(),
              answered, static_cast<double>(lastCutUs) / 1e6);
  if (fds.size() < count) fail(name + ": only " + std::to_string(fds.size()) + " connections opened");
  if (cut < fds.size()) fail(name + ": " + std::to_string(fds.size() - cut) + " still open past the request deadline");
}

// One address opening far more connections than its cap: the relay must keep only the cap.
void oneAddressPastItsCap(const Settings& s) {
  // With the default cap of 32 this opens 96 connections. Block 9 is used nowhere else, so the
  // whole cap is available to them.
  const size_t tries = s.perAddress * 3;
  std::vector<std::unique_ptr<Connection>> conns;
  for (size_t i = 0; i < tries; ++i) conns.push_back(std::make_unique<Connection>(address(9, 0), s.port));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t served = 0;
  // The vector keeps served connections open while the rest are tried; closing each after its
  // answer would free its place and let more than the cap be served in turn.
  for (auto& c : conns) served += c->exchange(get("/v1/health"), 2000).status == 200 ? 1 : 0;
  std::printf("one address, %zu connections: %zu served (cap %zu)\n", tries, served, s.perAddress);
  if (served > s.perAddress) fail("one address was served on " + std::to_string(served) + " connections");
  // The cap must limit an address, not shut it out, so zero served is a failure too.
  if (served == 0) fail("one address past its cap was not served at all");
}

struct Abuse {
  const char* name;
  std::string request;
  std::set<int> accepted;  // 0: the relay closes the connection without an answer
};

void oversizedAndMalformed(const Settings& s) {
  // 2 MiB is 2097152 bytes, 0x200000 in hex: the same size as the declared Content-Length case and
  // the chunk header below.
  const std::string big(2 << 20, 'b');
  const std::string onion = "/v1/onion/127.0.0.1/1";
  const std::vector<Abuse> cases = {
      {"declared onion body over 1 MiB",
       "POST " + onion + " HTTP/1.1\r\nHost: r\r\nContent-Length: 2097152\r\n\r\n",
       {413}},
      {"sent seed body over 64 KiB", post("/v1/seed", std::string(100 * 1024, 's')), {413}},
      {"body on a GET", "GET /v1/health HTTP/1.1\r\nHost: r\r\nContent-Length: 10\r\n\r\n0123456789", {413}},
      {"chunked onion body over 1 MiB",
       "POST " + onion + " HTTP/1.1\r\nHost: r\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" +
           big.substr(0, 0x200000) + "\r\n0\r\n\r\n",
       {0, 413}},
      {"100 KiB header",
       "GET /v1/health HTTP/1.1\r\nHost: r\r\nX-Pad: " + std::string(100 * 1024, 'h') + "\r\n\r\n",
       {0, 400, 413, 431}},
      {"binary request line", std::string("\x01\x02\x03 \xff\xfe HTTP/1.1\r\n\r\n", 22), {0, 400, 404}},
      {"unknown method on a route", "BREW /v1/seed HTTP/1.1\r\nHost: r\r\n\r\n", {405}},
      {"unknown HTTP version", "GET /v1/health HTTP/9.9\r\nHost: r\r\n\r\n", {0, 400, 505}},
      {"non-numeric Content-Length", "POST /v1/seed HTTP/1.1\r\nHost: r\r\nContent-Length: abc\r\n\r\n", {0, 400, 413}},
      {"bad chunk size", "POST /v1/seed HTTP/1.1\r\nHost: r\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", {0, 400}},
      {"seed body not JSON", post("/v1/seed", "{{{{"), {400}},
      {"seed asking another method", post("/v1/seed", R"({"method":"get_swarm"})"), {400}},
      {"onion to a private range", post("/v1/onion/10.0.0.1/80", "x"), {403}},
      {"onion to a non-canonical address", post("/v1/onion/127.000.0.1/80", "x"), {404}},
      {"path outside the API", get("/../../etc/passwd"), {0, 400, 404}},
      {"metrics on the public port", get("/metrics"), {404}},
  };
  for (const auto& c : cases) {
    const Answer a = once(address(4, 1), s.port, c.request, kRequestDeadlineMs + kSlack);
    // Status 0 stands for both a close and a timeout, so the elapsed time tells them apart. The
    // limit is 13 s less 100 ms: a close at 10.2 s is accepted, while status 0 after 12.95 s is
    // taken as the relay never closing.
    const bool closedInTime = a.status == 0 && a.micros < int64_t{kRequestDeadlineMs + kSlack} * 1000 - 100000;
    const bool ok = c.accepted.count(a.status) > 0 && (a.status != 0 || closedInTime);
    std::printf("  %-34s -> %s in %.1f ms%s\n", c.name, a.status ? std::to_string(a.status).c_str() : "closed",
                static_cast<double>(a.micros) / 1000.0, ok ? "" : "  (unexpected)");
    if (!ok) fail(std::string(c.name) + " answered " + std::to_string(a.status));
  }
}

void seedFlood(const Settings& s) {
  constexpr size_t kClients = 256;
  std::atomic<bool> stop{false};
  Latencies latencies;
  std::vector<std::thread> clients;
  const int64_t start = nowUs();
  for (size_t i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      std::unique_ptr<Connection> c;
      while (!stop) {
        // Sixteen clients per address over 16 addresses, so the flood stays under the default cap
        // and loads the relay's seed handling instead of its connection limit.
        if (!c || !c->open()) c = std::make_unique<Connection>(address(5, i / 16), s.port);
        latencies.add(c->exchange(post("/v1/seed", kNodeQuery), kAppTimeoutMs));
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  stop = true;
  for (auto& t : clients) t.join();
  const double seconds = static_cast<double>(nowUs() - start) / 1e6;
  std::printf("seed flood: %zu clients, %.0f answers/s, %s\n", kClients,
              static_cast<double>(latencies.micros.size()) / seconds, latencies.summary().c_str());
  // Read without the mutex, which is fine once every client thread has been joined.
  for (const auto& [status, n] : latencies.statuses) {
    if (status != 200 && status != 503)
      fail("seed flood: " + std::to_string(n) + " answers of " + std::to_string(status));
  }
}

std::string scrape(const Settings& s) {
  // Without a metrics port the text is empty, and each metric() lookup on it gives -1.
  if (!s.metricsPort) return {};
  return once(address(0, 3), s.metricsPort, get("/metrics"), 5000).body;
}

long metric(const std::string& text, const std::string& name) {
  // The newline before and the space after make the name match a whole series: a longer name, or
  // the same name with labels, does not count. The value starts past both, so a 7-character name
  // found at 10 is read from 10 + 7 + 2 = 19.
  const auto at = text.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + name.size() + 2);
}

int run(const Settings& s) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Each connection costs a descriptor, and thousands are open at once, so the soft limit is
  // raised as far as the hard limit allows.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);

  const auto nodes = seedNodes(s);
  std::vector<std::string> onionPaths;
  for (const auto& n : nodes) {
    if (n.is_object() && n.contains("public_ip") && n.contains("storage_port"))
      onionPaths.push_back("/v1/onion/" + n["public_ip"].get<std::string>() + "/" +
                           std::to_string(n["storage_port"].get<int>()));
  }
  // Stops here because later steps need at least one path: throughput() takes an index modulo
  // their number, and the probe uses the first.
  if (onionPaths.empty()) {
    fail("the relay's /v1/seed named no service nodes");
    return 1;
  }
  std::printf("relay pid %d, %zu service nodes\n", s.pid, onionPaths.size());
  throughput(s, onionPaths, true);
  throughput(s, onionPaths, false);

  Probe probe(s, onionPaths.front());
  probe.phase("start");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  probe.phase("idle-hold");
  {
    // Lives until the end of this block, so the abuse phases all run against a relay that is
    // already holding the idle connections.
    IdleHolder idle(s, s.idle);
    const int64_t start = nowUs();
    // Waits up to 60 s for every connection to have answered a ping, not merely to have connected.
    // A shortfall is recorded and the run goes on with what is held.
    while (idle.ready() < s.idle && nowUs() - start < 60000000)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("idle: %zu of %zu kept-alive connections open and answered after %.1f s\n", idle.ready(), s.idle,
                static_cast<double>(nowUs() - start) / 1e6);
    if (idle.ready() < s.idle) fail("only " + std::to_string(idle.ready()) + " idle connections could be held");
    std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
    const std::string metrics = scrape(s);
    std::printf("  relay RSS %ld KiB now, open connections (metrics) %ld, idle closed by the relay %zu\n",
                rssKb(s.pid, "VmRSS:"), metric(metrics, "kestrix_relay_open_connections"), idle.closedByRelay());

    probe.phase("past-cap");
    oneAddressPastItsCap(s);
    probe.phase("slow-headers");
    // 320 connections over 10 addresses is 32 each, exactly the default cap. The head has no blank
    // line, so the relay sees headers that never end.
    trickle(s, "slow headers", 320, 10, 6, "GET /v1/health HTTP/1.1\r\nHost: r\r\nX-Slow: ", 'a');
    probe.phase("slow-bodies");
    // At one byte per 500 ms about 26 of the 100000 announced bytes go out in 13 s, so the body
    // cannot complete before the deadline.
    trickle(s, "slow bodies", 320, 10, 7,
            "POST " + onionPaths.front() + " HTTP/1.1\r\nHost: r\r\nContent-Length: 100000\r\n\r\n", 'b');
    probe.phase("malformed");
    std::printf("oversized and malformed:\n");
    oversizedAndMalformed(s);
    probe.phase("seed-flood");
    seedFlood(s);
    probe.phase("after");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("idle: %zu still held at the end, %zu closed by the relay, %llu health pings answered\n", idle.ready(),
                idle.closedByRelay(), static_cast<unsigned long long>(idle.pings()));
  }
  probe.report();
  // The kernel's high-water mark covers the relay's whole life, so it includes the throughput runs
  // and whatever the relay did before this tool started.
  const long peak = rssKb(s.pid, "VmHWM:");
  std::printf("relay peak RSS %ld KiB (%.0f KiB per held connection), bound %ld MiB\n", peak,
              static_cast<double>(peak) / static_cast<double>(s.idle), s.maxRssMb);
  if (peak < 0 || !alive(s.pid)) fail("the relay ended");
  if (peak > s.maxRssMb * 1024)
    fail("peak RSS " + std::to_string(peak) + " KiB is over " + std::to_string(s.maxRssMb) + " MiB");
  const std::string metrics = scrape(s);
  if (s.metricsPort &&
      metrics.find("kestrix_relay_connections_rejected_total{reason=\"deadline\"}") == std::string::npos)
    fail("the metrics listener did not answer");
  // A value of -1 in this list means the series was not found in the scrape, unlike 0, which is a
  // count.
  for (const auto& line : {"deadline", "per_address", "room", "full"}) {
    const std::string key = std::string("kestrix_relay_connections_rejected_total{reason=\"") + line + "\"}";
    std::printf("  metrics: rejected %-12s %ld\n", line, metric(metrics, key));
  }
  // The first format takes no argument; printf ignores the surplus count.
  std::printf(failures.empty() ? "relay-load: all checks passed\n" : "relay-load: %zu checks failed\n",
              failures.size());
  return failures.empty() ? 0 : 1;
}

}  // namespace
}  // namespace kx::relayload

int main(int argc, char** argv) {
  kx::relayload::Settings s;
  // Options come in name and value pairs. A last option without its value is not read here and is
  // caught by the odd-count check below.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    // Text that is not a number becomes 0, so a bad port or pid ends in the usage message.
    const long v = std::atol(argv[i + 1]);
    if (arg == "--port")
      s.port = static_cast<uint16_t>(v);
    else if (arg == "--pid")
      s.pid = static_cast<int>(v);
    else if (arg == "--metrics-port")
      s.metricsPort = static_cast<uint16_t>(v);
    else if (arg == "--idle")
      s.idle = static_cast<size_t>(v);
    else if (arg == "--per-address")
      s.perAddress = static_cast<size_t>(v);
    else if (arg == "--seconds")
      s.seconds = static_cast<int>(v);
    else if (arg == "--max-rss-mb")
      s.maxRssMb = v;
    else {
      std::fprintf(stderr, "kestrix-relay-load: unknown option %s\n", argv[i]);
      return 64;
    }
  }
  if (!s.port || !s.pid || (argc - 1) % 2) {
    std::fputs(
        "usage: kestrix-relay-load --port P --pid PID [--metrics-port M] [--idle N] [--per-address N] "
        "[--seconds S] [--max-rss-mb MB]\n",
        stderr);
    return 64;
  }
  // Writing to a socket the relay has already cut would by default end this process; ignored, the
  // write returns an error that the callers can handle.
  std::signal(SIGPIPE, SIG_IGN);
  // Line buffering also when stdout is a pipe or file, so progress shows during a long run. It has
  // to be set before anything is printed.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  return kx::relayload::run(s);
}
