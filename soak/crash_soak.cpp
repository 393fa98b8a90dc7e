// kestrix-soak: two kestrix-kernel processes converse on the local network through a proxy that
// breaks a share of the requests, while one of them is SIGKILLed at random moments and started
// again on its profile folder. At the end the proxy heals, the network settles, and the soak
// checks that every message whose `send` answered ok arrived exactly once and in order, that no
// conversation shows a gap or repeat notice, and that both profiles open. It exits non-zero
// otherwise.
//
//   kestrix-soak [--kills N] [--seed S] [--port P] [--kill-min-ms MS] [--kill-max-ms MS]
//                [--send-min-ms MS] [--send-max-ms MS] [--fail-share F] [--settle-s S] [--keep]
//
// SOAK_KILLS sets the default of --kills. The proxy listens on P and the relay on P + 1.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "soak/hostile_proxy.h"
#include "soak/message_ledger.h"
#include "soak/soak_peer.h"
#include "tests/support/child_process.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using kx::soak::DirectionLedger;
using kx::soak::DirectionReport;
using kx::soak::SoakPeer;

constexpr int kDefaultKills = 1000;
constexpr int kDefaultPort = 19400;
constexpr int kMaxSendsInFlight = 2;
constexpr int kPumpWaitMs = 10;
constexpr int kSetupCallMs = 120000;
constexpr int kFinalCallMs = 120000;
constexpr int kOutboxCheckMs = 2000;
constexpr int kListingCheckMs = 3000;
// After everything arrived, a late copy still has this long to show up as a duplicate.
constexpr int kQuietAfterCompleteMs = 15000;
constexpr int kFinishMs = 20000;
constexpr int kProgressEveryKills = 100;
// A kernel that keeps ending on its own is a fault in itself; the run stops instead of spinning.
constexpr int kMaxUnexpectedExits = 10;
constexpr int kRestartPauseMs = 200;

// Raised by the signal handlers in main and read in pumpAndWait, so the exception is thrown on the
// main thread, where unwinding can run destructors.
std::atomic<bool> interrupted{false};

// Thrown by pumpAndWait on a signal or on too many unexpected exits. main catches it and leaves
// the result at 1.
struct Interrupted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Kill and send delays are drawn evenly from their ranges, both ends included, so equal ends give
// a fixed delay. failShare is a fraction from 0 to 1, not a percentage.
struct Options {
  int kills = kDefaultKills;
  uint32_t seed = 1;
  int port = kDefaultPort;
  int killMinMs = 300;
  int killMaxMs = 2500;
  // Slow enough that the outboxes keep up with 30 % of requests failing (each failure holds a
  // sender's queue back for its retry pause); faster, they fill up and refuse sends.
  int sendMinMs = 1000;
  int sendMaxMs = 3000;
  double failShare = 0.3;
  int settleSeconds = 600;
  bool keep = false;
};

struct Binaries {
  std::string kernel, localnet, simnet, relay;
};

[[noreturn]] void usage() {
  std::fputs(
      "usage: kestrix-soak [--kills N] [--seed S] [--port P] [--kill-min-ms MS] [--kill-max-ms MS]\n"
      "                    [--send-min-ms MS] [--send-max-ms MS] [--fail-share F] [--settle-s S] [--keep]\n",
      stderr);
  std::exit(64);
}

// Later sources win: the built-in default, then SOAK_KILLS, then the command line. A bad flag or
// value ends in usage(), which does not return, so what comes back has passed the range check.
Options parse(int argc, char** argv) {
  Options o;
  if (const char* kills = std::getenv("SOAK_KILLS")) o.kills = std::atoi(kills);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      o.keep = true;
      continue;
    }
    const std::map<std::string, int*> whole = {{"--kills", &o.kills},           {"--port", &o.port},
                                               {"--kill-min-ms", &o.killMinMs}, {"--kill-max-ms", &o.killMaxMs},
                                               {"--send-min-ms", &o.sendMinMs}, {"--send-max-ms", &o.sendMaxMs},
                                               {"--settle-s", &o.settleSeconds}};
    if (i + 1 >= argc) usage();
    const std::string v = argv[++i];
    // std::stoi, stoul and stod throw invalid_argument or out_of_range. Both derive from
    // logic_error, so one catch covers text that is no number and numbers that do not fit.
    try {
      if (auto it = whole.find(arg); it != whole.end()) {
        *it->second = std::stoi(v);
      } else if (arg == "--seed") {
        o.seed = static_cast<uint32_t>(std::stoul(v));
      } else if (arg == "--fail-share") {
        o.failShare = std::stod(v);
      } else {
        usage();
      }
    } catch (const std::logic_error&) {
      usage();
    }
  }
  // The port stops at 65534 because the relay takes the next one: 65534 leaves it 65535, the
  // highest there is.
  if (o.kills < 0 || o.killMinMs < 0 || o.killMaxMs < o.killMinMs || o.sendMinMs < 0 || o.sendMaxMs < o.sendMinMs ||
      o.failShare < 0 || o.failShare > 1 || o.port <= 0 || o.port > 65534)
    usage();
  return o;
}

// The tools beside this program (out/bin) when installed there, else the ones it was built with.
std::string tool(const std::string& name, const char* built) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / name;
    if (std::filesystem::exists(beside)) return beside.string();
  }
  return built;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Drives both kernels from one thread. The calls belong in the order setUp, run, settle, check:
// setUp fills in the ids that later calls use, settle records healAt_ and completeAt_, and check
// reads both. The peers hold pointers to the ledgers in this object and nextSend_ is keyed by the
// peers' addresses, so a Soak must stay where it was built.
class Soak {
 public:
  Soak(const Options& options, const Binaries& binaries, const std::string& dir, const std::string& relay)
      : options_(options),
        random_(options.seed),
        ab_("A", "B"),
        ba_("B", "A"),
        ada_("A", binaries.kernel, dir + "/a", relay, dir + "/a.log"),
        bo_("B", binaries.kernel, dir + "/b", relay, dir + "/b.log") {
    // Each ledger is shared by two peers: ab_ is what A sends and what B receives, ba_ the
    // reverse. One ledger can so match the sends of one kernel against the listing of the other.
    ada_.outgoing = &ab_;
    ada_.incoming = &ba_;
    bo_.outgoing = &ba_;
    bo_.incoming = &ab_;
  }

  // Both accounts, each the other's contact, and one message each way on a calm network.
  bool setUp() {
    ada_.start(false);
    bo_.start(false);
    const json a = callAndWait(ada_, "createAccount", json::array());
    const json b = callAndWait(bo_, "createAccount", json::array());
    if (a.value("ok", false) != true || b.value("ok", false) != true) return fail("createAccount", a, b);
    ada_.id = a["value"]["account"]["id"];
    bo_.id = b["value"]["account"]["id"];
    ada_.peerId = bo_.id;
    bo_.peerId = ada_.id;
    ada_.setReady();
    bo_.setReady();
    // Separate loops finish a step on both sides before the next starts: no contact is added until
    // both rotateKeys calls have answered ok.
    for (SoakPeer* p : {&ada_, &bo_}) {
      const json rotated = callAndWait(*p, "rotateKeys", json::array());
      if (rotated.value("ok", false) != true) return fail("rotateKeys", rotated, json());
    }
    for (SoakPeer* p : {&ada_, &bo_}) {
      const json added = callAndWait(*p, "addContact", {p->peerId, p == &ada_ ? "Bo" : "Ada"});
      if (added.value("ok", false) != true) return fail("addContact", added, json());
    }
    for (SoakPeer* p : {&ada_, &bo_}) {
      SoakPeer& other = p == &ada_ ? bo_ : ada_;
      if (callAndWait(*p, "send", {p->peerId, "hello from " + p->name()}).value("ok", false) != true) return false;
      if (!waitUntil([&] { return listingHas(other, "hello from " + p->name()); }, kSetupCallMs)) {
        std::fprintf(stderr, "kestrix-soak: the first message from %s never arrived\n", p->name().c_str());
        return false;
      }
    }
    return true;
  }

  // One loop does three jobs in turn: send what is due, kill when due, then pump. bo_ is not
  // killed here, so its calls can be waited for at the end. With --kills 0 the loop body does not
  // run and sendNext is not called at all.
  void run(kx::soak::HostileProxy& proxy) {
    proxy.setHostile(true);
    const auto start = Clock::now();
    for (SoakPeer* p : {&ada_, &bo_}) nextSend_[p] = start;
    killAt_ = start + killDelay();
    while (kills_ < options_.kills) {
      const auto now = Clock::now();
      for (SoakPeer* p : {&ada_, &bo_}) {
        // A peer that is not ready or has too many sends open stays due and sends as soon as it
        // can. The next time counts from now and not from the missed one, so a peer held up for 10
        // s then sends one message, not a burst.
        if (p->ready() && now >= nextSend_[p] && p->sendsInFlight() < kMaxSendsInFlight) {
          p->sendNext();
          nextSend_[p] = now + std::chrono::milliseconds(uniform(options_.sendMinMs, options_.sendMaxMs));
        }
      }
      // The kill does not ask whether ada_ is ready, so a short delay can hit a kernel that is
      // still opening its profile.
      if (now >= killAt_) {
        ada_.kill();
        ++kills_;
        ada_.start();
        killAt_ = Clock::now() + killDelay();
        if (kills_ % kProgressEveryKills == 0) {
          std::printf("  %d kills, %.0f s\n", kills_, seconds(Clock::now() - start));
          std::fflush(stdout);
        }
      }
      pumpAndWait();
    }
    // The survivor's last calls still answer; the killed one's are cut off by the last restart.
    waitUntil([&] { return bo_.sendsInFlight() == 0; }, kSetupCallMs);
    soakSeconds_ = seconds(Clock::now() - start);
  }

  // Heals the proxy and waits, at most the settle limit, until every sent message is there.
  void settle(kx::soak::HostileProxy& proxy) {
    proxy.heal();
    healAt_ = Clock::now();
    const auto limit = healAt_ + std::chrono::seconds(options_.settleSeconds);
    auto nextOutboxCheck = healAt_;
    auto nextListing = healAt_;
    // An entry means a call is still unanswered, which limits each peer to one open outbox call
    // and one open listing. If an outbox answer takes 2.5 s, the check due at 2 s is skipped for
    // that peer and its next call goes out at about 4 s.
    std::map<SoakPeer*, int> outboxCall, listingCall;
    // A peer that has not answered yet reads as false through operator[], so it holds completion
    // back.
    std::map<SoakPeer*, bool> outboxEmpty, listed;
    std::optional<Clock::time_point> quietUntil;
    while (Clock::now() < limit) {
      const auto now = Clock::now();
      for (SoakPeer* p : {&ada_, &bo_}) {
        if (now >= nextOutboxCheck && !outboxCall.count(p)) outboxCall[p] = p->callKept("outbox", json::array());
        if (now >= nextListing && !listingCall.count(p)) listingCall[p] = p->callKept("listMessages", {p->peerId});
        if (outboxCall.count(p)) {
          if (auto a = p->answer(outboxCall[p])) {
            outboxCall.erase(p);
            const json items = a->value("value", json::array());
            outboxEmpty[p] = items.empty();
            // A send that failed four times waits for the user; this is the user tapping retry.
            for (const auto& item : items) {
              if (item.value("state", std::string()) == "failed") {
                p->callIgnored("retrySend", {item.value("id", std::string())});
                ++manualRetries_;
              }
            }
          }
        }
        if (listingCall.count(p)) {
          if (auto a = p->answer(listingCall[p])) {
            listingCall.erase(p);
            // p lists its own conversation, so it is judged by the ledger of what the other side
            // sent. Each new listing replaces the verdict of the one before.
            listed[p] = p->incoming->complete(a->value("value", json::array()));
          }
        }
      }
      // Moved on after both peers have been looked at; inside the loop, the first peer would use
      // up the turn of the second.
      if (now >= nextOutboxCheck) nextOutboxCheck = now + std::chrono::milliseconds(kOutboxCheckMs);
      if (now >= nextListing) nextListing = now + std::chrono::milliseconds(kListingCheckMs);
      const bool done = listed[&ada_] && listed[&bo_] && outboxEmpty[&ada_] && outboxEmpty[&bo_];
      // The first completion is kept, and later listings do not take it back. The loop goes on for
      // the quiet time, but the settle limit still holds: with 600 s and completion at 590 s, it
      // ends after 10 of the 15 s.
      if (done && !completeAt_) {
        completeAt_ = now;
        quietUntil = now + std::chrono::milliseconds(kQuietAfterCompleteMs);
      }
      if (quietUntil && now >= *quietUntil) break;
      pumpAndWait();
    }
  }

  // Ends both kernels, opens each profile again and checks what the conversations hold.
  int check(const kx::soak::HostileProxy& proxy) {
    bool cleanExit = true;
    // finish stands before cleanExit in the &&. The other way round, a failed finish of ada_ would
    // short-circuit and bo_ would not be ended.
    for (SoakPeer* p : {&ada_, &bo_}) cleanExit = p->finish(kFinishMs) && cleanExit;
    // Index 0 is A and 1 is B. A profile that does not open leaves its listing null and its opened
    // flag false, and the other one is still tried.
    json listings[2];
    bool opened[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
      SoakPeer& p = i == 0 ? ada_ : bo_;
      // The count carries over from the soak, so the wait looks for an increase. An earlier
      // failure would otherwise end it at once.
      const int failuresBefore = p.openFailures();
      p.start();
      if (!waitUntil([&] { return p.ready() || p.openFailures() > failuresBefore; }, kFinalCallMs) || !p.ready()) {
        std::printf("profile %s did not open\n", p.name().c_str());
        continue;
      }
      // Every file opens: a store that did not would leave the account out, an outbox that did not
      // pauses delivery, settings that did not are frozen.
      const json paused = callAndWait(p, "outboxPaused", json::array(), kFinalCallMs);
      const json prefs = callAndWait(p, "prefs", json::array(), kFinalCallMs);
      // The defaults lean towards failure. An answer without a value yields null, which is not
      // equal to false, and a missing settingsFrozen is read as true.
      opened[i] = paused.value("value", json()) == false && prefs.contains("value") && prefs["value"].is_object() &&
                  prefs["value"].value("settingsFrozen", true) == false;
      if (!opened[i]) {
        std::printf("profile %s opened only in part: %s %s\n", p.name().c_str(), paused.dump().c_str(),
                    prefs.dump().c_str());
      }
      listings[i] = callAndWait(p, "listMessages", {p.peerId}, kFinalCallMs).value("value", json::array());
      p.finish(kFinishMs);
    }
    // The receiver's listing goes first and the sender's own second, so the two calls take the
    // same listings in opposite order.
    const DirectionReport ab = ab_.check(listings[1], listings[0]);
    const DirectionReport ba = ba_.check(listings[0], listings[1]);

    const auto& c = proxy.counts();
    // The counters are per accepted connection. An outage adds one however many connections the
    // closed port turns away, so the printed share leaves those out.
    const int64_t failed = c.closedAtOnce + c.outages + c.resets + c.serverErrors + c.late;
    std::printf("kills survived: %d of %d (soak %.0f s)\n", kills_, options_.kills, soakSeconds_);
    std::vector<int64_t> opens = ada_.openTimesMs();
    std::sort(opens.begin(), opens.end());
    if (!opens.empty()) {
      // The upper middle of the sorted times: with 200, 300, 400 and 500 ms, index 4 / 2 = 2 gives
      // 400.
      std::printf("restart to open profile: median %lld ms, max %lld ms, over %zu starts\n",
                  static_cast<long long>(opens[opens.size() / 2]), static_cast<long long>(opens.back()), opens.size());
    }
    std::printf("profile open failures: A %d, B %d; unexpected exits: %d\n", ada_.openFailures(), bo_.openFailures(),
                unexpectedExits_);
    for (SoakPeer* p : {&ada_, &bo_}) {
      for (const auto& text : p->openFailureTexts()) std::printf("  %s: %s\n", p->name().c_str(), text.c_str());
    }
    auto n = [](const std::atomic<int64_t>& v) { return static_cast<long long>(v.load()); };
    std::printf(
        "proxy: %lld requests, %lld while hostile, of which %lld failed (%.1f%%): closed at once %lld, outages %lld, "
        "resets mid-answer %lld, 5xx %lld, late %lld; clients gone before their request was whole %lld, upstream "
        "failures %lld\n",
        n(c.requests), n(c.hostileRequests), static_cast<long long>(failed),
        c.hostileRequests ? 100.0 * static_cast<double>(failed) / static_cast<double>(c.hostileRequests) : 0.0,
        n(c.closedAtOnce), n(c.outages), n(c.resets), n(c.serverErrors), n(c.late), n(c.abandoned),
        n(c.upstreamFailures));
    print(ab_, ab);
    print(ba_, ba);
    for (SoakPeer* p : {&ada_, &bo_}) {
      for (const auto& [why, times] : p->refusals())
        std::printf("  %s refused %d sends: %s\n", p->name().c_str(), times, why.c_str());
    }
    // A direction with no arrival falls back to healAt_, and a last arrival before the heal makes
    // the tail print as 0.0.
    const auto lastArrival =
        std::max(ab_.lastFirstArrival().value_or(healAt_), ba_.lastFirstArrival().value_or(healAt_));
    std::printf("tail: %.1f s from heal to the last delivery; ",
                lastArrival > healAt_ ? seconds(lastArrival - healAt_) : 0.0);
    if (completeAt_) {
      std::printf("all sent messages there %.1f s after heal", seconds(*completeAt_ - healAt_));
    } else {
      std::printf("not all there when the settle limit (%d s) ran out", options_.settleSeconds);
    }
    std::printf("; failed sends retried by hand: %d\n", manualRetries_);
    // The failure and exit counts cover the whole run, so a single failed open fails the soak even
    // if a later start worked. An unclean exit and retries by hand are reported but do not decide
    // the result.
    const bool pass = opened[0] && opened[1] && !ab.faulty() && !ba.faulty() && completeAt_ && unexpectedExits_ == 0 &&
                      ada_.openFailures() == 0 && bo_.openFailures() == 0;
    if (!cleanExit) std::printf("note: a kernel did not end cleanly when its input closed\n");
    std::printf("result: %s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
  }

 private:
  static void print(const DirectionLedger& d, const DirectionReport& r) {
    std::printf(
        "%s>%s: sent %lld (refused %lld, cut off by a kill %lld, of which delivered %lld), received %lld, "
        "duplicated %lld, lost %lld, out of order %lld (shown out of order %lld), refused but delivered %lld, own copy "
        "missing %lld, own copy "
        "doubled %lld, wrong notices %zu\n",
        d.from().c_str(), d.to().c_str(), static_cast<long long>(r.sent), static_cast<long long>(r.refused),
        static_cast<long long>(r.unanswered), static_cast<long long>(r.unansweredDelivered),
        static_cast<long long>(r.received), static_cast<long long>(r.duplicated), static_cast<long long>(r.lost),
        static_cast<long long>(r.outOfOrder), static_cast<long long>(r.shownOutOfOrder),
        static_cast<long long>(r.refusedDelivered), static_cast<long long>(r.ownCopyMissing),
        static_cast<long long>(r.ownCopyDuplicated), r.wrongNotices.size());
    for (int64_t n : r.lostNumbers) std::printf("  lost: %s\n", d.textOf(n).c_str());
    for (const auto& text : r.wrongNotices) std::printf("  notice: %s\n", text.c_str());
  }

  bool fail(const char* step, const json& a, const json& b) {
    std::fprintf(stderr, "kestrix-soak: %s failed: %s %s\n", step, a.dump().c_str(), b.dump().c_str());
    return false;
  }

  // Both ends can come up. Send gaps and kill delays draw from the same generator, so a seed
  // repeats the sequence of numbers, while timing decides which event gets which number.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  Clock::duration killDelay() { return std::chrono::milliseconds(uniform(options_.killMinMs, options_.killMaxMs)); }

  // Drains both kernels, restarts one that ended on its own (counted), and waits briefly for output.
  void pumpAndWait() {
    // run, settle and waitUntil all pass through here, so an interrupt during one of them is
    // noticed at the next round.
    if (interrupted) throw Interrupted("interrupted");
    pollfd fds[2];
    int n = 0;
    for (SoakPeer* p : {&ada_, &bo_}) {
      p->pump();
      int status = 0;
      if (p->endedByItself(&status)) {
        ++unexpectedExits_;
        std::printf("  %s ended by itself (%s %d); started again\n", p->name().c_str(),
                    WIFSIGNALED(status) ? "signal" : "exit status",
                    WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        if (unexpectedExits_ > kMaxUnexpectedExits) throw Interrupted("the kernels keep ending on their own");
        std::this_thread::sleep_for(std::chrono::milliseconds(kRestartPauseMs));
        p->start();
      }
      // A peer without an open output is left out. With none at all, poll gets n = 0 and simply
      // sleeps the wait, which keeps the callers from spinning.
      if (p->outputFd() >= 0) fds[n++] = {p->outputFd(), POLLIN, 0};
    }
    ::poll(fds, static_cast<nfds_t>(n), kPumpWaitMs);
  }

  template <typename Done>
  bool waitUntil(Done done, int limitMs) {
    // done() is tested before the deadline, so it runs at least once even with a limit of 0, and
    // an answer read by the last pump still counts. The pumping in between can restart a kernel or
    // throw Interrupted.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      pumpAndWait();
    }
    return true;
  }

  json callAndWait(SoakPeer& p, const std::string& method, const json& args, int limitMs = kSetupCallMs) {
    const int id = p.callKept(method, args);
    std::optional<json> got;
    waitUntil([&] { return (got = p.answer(id)).has_value(); }, limitMs);
    // A timeout becomes an answer with ok false and no value, so callers need no separate path: a
    // test of ok fails and value("value", ...) gives its default.
    return got.value_or(json{{"ok", false}, {"error", "no answer"}});
  }

  bool listingHas(SoakPeer& p, const std::string& text) {
    const json listed = callAndWait(p, "listMessages", {p.peerId}).value("value", json::array());
    return std::any_of(listed.begin(), listed.end(), [&](const json& m) { return m.value("text", "") == text; });
  }

  Options options_;
  std::mt19937 random_;
  // Declared before the peers, so the ledgers are built before them and destroyed after them; the
  // peers point here.
  DirectionLedger ab_, ba_;
  SoakPeer ada_, bo_;
  std::map<SoakPeer*, Clock::time_point> nextSend_;
  Clock::time_point killAt_;
  Clock::time_point healAt_;
  std::optional<Clock::time_point> completeAt_;
  int kills_ = 0;
  int unexpectedExits_ = 0;
  int manualRetries_ = 0;
  double soakSeconds_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  // Stopped by hand, the soak still ends its kernels and the local network on the way out.
  ::signal(SIGINT, [](int) { interrupted = true; });
  ::signal(SIGTERM, [](int) { interrupted = true; });
  const Binaries binaries{tool("kestrix-kernel", KX_HOST_BINARY), tool("kestrix-localnet", KX_LOCALNET_BINARY),
                          tool("kestrix-simnet", KX_SIMNET_BINARY), tool("kestrix-relay", KX_RELAY_BINARY)};
  // mkdtemp replaces the X's in the string itself, so it needs a writable buffer, and afterwards
  // pattern holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kx-soak-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::fputs("kestrix-soak: cannot make a working folder\n", stderr);
    return 1;
  }
  const std::string dir = pattern;
  const auto began = Clock::now();
  std::printf(
      "kestrix-soak: %d kills, seed %u, kill every %d-%d ms, send every %d-%d ms, %.0f%% of requests fail, "
      "folder %s\n",
      options.kills, options.seed, options.killMinMs, options.killMaxMs, options.sendMinMs, options.sendMaxMs,
      options.failShare * 100, dir.c_str());
  std::fflush(stdout);

  int result = 1;
  {
    // net is declared first in the block and so destroyed last, after the soak with its kernels
    // and the proxy. The block ends before the folder is removed.
    kx::test::ChildProcess net({binaries.localnet, "--simnet-binary", binaries.simnet, "--relay-binary", binaries.relay,
                                "--relay-port", std::to_string(options.port + 1)});
    const std::string first = net.readLine(20000);
    if (first.rfind("relay=", 0) != 0) {
      std::fprintf(stderr, "kestrix-soak: kestrix-localnet did not start: %s\n", first.c_str());
      return 1;
    }
    kx::soak::HostileProxy::Settings hostile;
    hostile.listenPort = options.port;
    hostile.upstreamPort = options.port + 1;
    hostile.failShare = options.failShare;
    hostile.seed = options.seed;
    kx::soak::HostileProxy proxy(hostile);
    // The kernels are given the proxy's origin as their relay, so their requests run into its
    // faults.
    Soak soak(options, binaries, dir, proxy.origin());
    try {
      if (soak.setUp()) {
        soak.run(proxy);
        soak.settle(proxy);
        result = soak.check(proxy);
      }
    } catch (const Interrupted& e) {
      std::printf("kestrix-soak: stopped: %s\nresult: FAIL\n", e.what());
    }
    net.terminate();
  }
  std::printf("run time: %.0f s\n", seconds(Clock::now() - began));
  // A pass without --keep removes the folder; after a failure the profiles and logs are what is
  // left to study.
  if (result == 0 && !options.keep) {
    std::filesystem::remove_all(dir);
  } else {
    std::printf("profiles and kernel logs kept in %s\n", dir.c_str());
  }
  return result;
}
