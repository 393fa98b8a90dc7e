// kestrix-relay: the relay service the app talks to.
//
//   kestrix-relay [--config FILE] --seed URL [--seed URL ...] [--allow-origin ORIGIN ...] [--host IPV4]
//                 [--port P] [--owner-key-file FILE] [--allow-loopback-nodes] [--node-timeout-ms MS]
//                 [--max-connections N] [--max-connections-per-address N] [--max-upstream N]
//                 [--metrics-listen [IPV4:]PORT] [--trusted-proxy IPV4 ...]
//
// Every option can also be a line of the file named by --config (relay_options.h has the format);
// the command line wins over the file. The owner key for the download statistics is read from
// the file named by owner-key-file or from the environment variable KESTRIX_RELAY_OWNER_KEY (never
// from the command line, which other users of the machine can read, nor from the file of
// options); without one the statistics are not served. Prints
// "kestrix-relay listening on http://HOST:PORT" once it listens (and "metrics on http://…" when
// asked for); runs until SIGINT or SIGTERM.
//
// --allow-loopback-nodes lets onion requests reach service nodes on 127.0.0.0/8 over plain HTTP,
// for a local network; no other private range is ever a target. The connection caps default to
// 256 in all and 32 from one address (0: no cap per address), 64 requests forwarded at once.
// With --trusted-proxy the cap per address counts, for requests arriving through that proxy, the
// client it names in X-Forwarded-For.

#include <curl/curl.h>
#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/http_server.h"
#include "tools/relay/relay_app.h"
#include "tools/relay/relay_options.h"

namespace {

void usage() {
  std::fputs("usage: kestrix-relay [options]   (at least one seed, here or in the --config file)\n", stderr);
  std::fputs(kx::relay::optionsUsage().c_str(), stderr);
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The key's copies are wiped where this program can reach them; the service keeps its own.
void wipe(std::string& s) {
  sodium_memzero(s.data(), s.size());
  s.clear();
}

int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Each connection holds a descriptor, and one more for the upstream connection its thread keeps
// between requests; each upstream request being made may hold two (curl may try two addresses
// at once); the rest is for logs and libraries.
bool enoughDescriptors(size_t sockets, size_t upstream) {
  const auto need = static_cast<rlim_t>(2 * sockets + 2 * upstream + 64);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= need) return true;
  limit.rlim_cur = std::min(need, limit.rlim_max);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= need;
}

}  // namespace

int main(int argc, char** argv) {
  kx::relay::RelayOptions options;
  const std::string wrong =
      kx::relay::readCommandLine(std::vector<std::string>(argv + 1, argv + argc), &readWhole, options);
  if (!wrong.empty()) {
    std::fprintf(stderr, "kestrix-relay: %s\n", wrong.c_str());
    usage();
    return 64;
  }
  if (options.service.seedEndpoints.empty()) {
    usage();
    return 64;
  }
  if (!options.ownerKeyFile.empty()) {
    auto text = readWhole(options.ownerKeyFile);
    if (!text) {
      std::fprintf(stderr, "kestrix-relay: cannot read the owner key file\n");
      return 1;
    }
    options.service.ownerKey = trimmed(*text);
    wipe(*text);
  } else if (const char* env = std::getenv("KESTRIX_RELAY_OWNER_KEY")) {
    options.service.ownerKey = trimmed(env);
  }
  if (!options.service.ownerKey.empty() && options.service.ownerKey.size() < 16) {
    std::fprintf(stderr, "kestrix-relay: the owner key must be at least 16 characters\n");
    return 64;
  }
  const size_t sockets = kx::tools::maxSockets(kx::relay::publicLimits(options)) + kx::relay::kMetricsConnections * 2;
  if (!enoughDescriptors(sockets, options.service.maxUpstream)) {
    std::fprintf(stderr, "kestrix-relay: the descriptor limit is too low for the connection caps\n");
    return 1;
  }
  if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  std::signal(SIGPIPE, SIG_IGN);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    // A connection to a service node is kept for the client's next onion request, which mostly
    // goes to the same guard; a seed is asked once per app start, so a connection kept for it
    // would only sit idle.
    const std::set<std::string> seeds(options.service.seedEndpoints.begin(), options.service.seedEndpoints.end());
    kx::relay::Upstream upstream = [seeds](const std::string& url, const std::string& body, const std::string& type,
                                           int64_t timeoutMs, bool verifyTls, const std::function<bool()>& abandoned) {
      return kx::tools::postUpstream(url, body, type, timeoutMs, verifyTls, kx::relay::kMaxAnswer, abandoned,
                                     seeds.count(url) == 0);
    };
    kx::relay::RelayApp relay(options, std::move(upstream), {&wallMs, &steadyMs});
    wipe(options.service.ownerKey);
    std::cout << "kestrix-relay listening on http://" << options.host << ":" << relay.port() << std::endl;
    if (const auto metrics = relay.metricsPort())
      std::cout << "kestrix-relay metrics on http://" << options.metricsHost << ":" << *metrics << "/metrics"
                << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
