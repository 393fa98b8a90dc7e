#pragma once
// A TCP proxy in front of the relay that breaks a share of the requests it carries, in the ways
// a bad mobile network or an overloaded relay does: connections closed at once or refused while
// the port is not listening, connections reset half way through the answer, 5xx answers, and
// answers held back for seconds (sometimes past the client's own time-out, so the relay still
// acts on a request its sender has given up on).
//
// It works on raw sockets rather than on an HTTP library because a reset in the middle of an
// answer needs control of the socket itself (SO_LINGER with a zero time-out). The kernel's HTTP
// client opens one connection per request, so every connection carries exactly one request;
// the request is read whole (Content-Length), sent upstream with "Connection: close", and the
// whole answer is read before the fault is applied to it.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace kx::soak {

// What happens to one request.
enum class Fault { None, CloseAtOnce, Outage, ResetMidAnswer, ServerError, Late };

struct FaultCounts {
  std::atomic<int64_t> requests{0};
  std::atomic<int64_t> hostileRequests{0};  // arrived while hostile
  std::atomic<int64_t> closedAtOnce{0};
  std::atomic<int64_t> outages{0};
  std::atomic<int64_t> resets{0};
  std::atomic<int64_t> serverErrors{0};
  std::atomic<int64_t> late{0};
  std::atomic<int64_t> upstreamFailures{0};
  // The client went away before its request was whole (a kernel killed while it sent).
  std::atomic<int64_t> abandoned{0};
};

class HostileProxy {
 public:
  struct Settings {
    int listenPort = 0;  // 0: a free port, kept across outages
    int upstreamPort = 0;
    double failShare = 0.3;
    uint32_t seed = 1;
    // Late answers wait this long; the upper part lies past the kernel's 12 s request time-out.
    int lateMinMs = 500;
    int lateMaxMs = 16000;
    int outageMinMs = 500;
    int outageMaxMs = 3000;
    // Every failing request fails this one way instead of a mix.
    std::optional<Fault> only;
  };

  // Listens on 127.0.0.1:listenPort at once; throws when the port cannot be had.
  explicit HostileProxy(Settings settings);
  ~HostileProxy();
  HostileProxy(const HostileProxy&) = delete;
  HostileProxy& operator=(const HostileProxy&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(settings_.listenPort); }
  // It starts calm, carrying every request faithfully; hostile, it breaks its share of them.
  void setHostile(bool hostile) { hostile_ = hostile; }
  // Calm from now on (an outage under way still ends first).
  void heal() { hostile_ = false; }
  const FaultCounts& counts() const { return counts_; }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void acceptLoop();
  void serve(int client, Fault fault, int lateMs);
  Fault drawFault(int& lateMs);
  void count(Fault fault);
  void openListener();
  void reapWorkers(bool all);

  Settings settings_;
  FaultCounts counts_;
  std::atomic<bool> hostile_{false};
  std::atomic<bool> stopping_{false};
  int listener_ = -1;
  std::mutex randomMutex_;
  std::mt19937 random_;
  std::list<Worker> workers_;
  std::thread acceptThread_;
};

}  // namespace kx::soak
