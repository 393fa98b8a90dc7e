// kestrix-relay: the relay service the app talks to.
//
//   kestrix-relay --seed URL [--seed URL ...] [--allow-origin ORIGIN ...] [--host IPV4] [--port P]
//                 [--owner-key-file FILE] [--allow-loopback-nodes] [--node-timeout-ms MS]
//                 [--max-connections N] [--max-connections-per-address N] [--max-upstream N]
//
// The owner key for the download statistics is read from the file named by --owner-key-file or
// from the environment variable KESTRIX_RELAY_OWNER_KEY (never from the command line, which other
// users of the machine can read); without one the statistics are not served. Prints
// "kestrix-relay listening on http://HOST:PORT" once it listens; runs until SIGINT or SIGTERM.
//
// --allow-loopback-nodes lets onion requests reach service nodes on 127.0.0.0/8 over plain HTTP,
// for a local network; no other private range is ever a target. The connection caps default to
// 256 in all and 32 from one address (0: no cap per address), 64 requests forwarded at once.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/http_server.h"
#include "tools/relay/relay_service.h"

namespace {

void usage() {
  std::fputs(
      "usage: kestrix-relay --seed URL [--seed URL ...] [--allow-origin ORIGIN ...] [--host IPV4] [--port P]\n"
      "                     [--owner-key-file FILE] [--allow-loopback-nodes] [--node-timeout-ms MS]\n"
      "                     [--max-connections N] [--max-connections-per-address N] [--max-upstream N]\n",
      stderr);
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

int64_t wallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool parseCount(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end && !*end && end != text && out >= min && out <= max;
}

// The addresses a request to `host` reaches this relay on: every local IPv4 address when it
// listens on all of them.
std::vector<kx::relay::NodeAddress> ownAddresses(const std::string& host, int port) {
  std::vector<kx::relay::NodeAddress> out;
  if (host != "0.0.0.0") return {{host, port}};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text))
      out.push_back({text, port});
  }
  freeifaddrs(list);
  return out;
}

// Each connection and each upstream request holds a descriptor (curl may try two addresses at
// once); the rest is for logs and libraries.
bool enoughDescriptors(size_t sockets, size_t upstream) {
  const auto need = static_cast<rlim_t>(sockets + 2 * upstream + 64);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= need) return true;
  limit.rlim_cur = std::min(need, limit.rlim_max);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= need;
}

}  // namespace

int main(int argc, char** argv) {
  kx::relay::RelayConfig config;
  std::string host = "127.0.0.1";
  long port = 8378;
  std::string keyFile;
  long maxConnections = 256;
  long maxPerAddress = 32;
  long maxUpstream = static_cast<long>(config.maxUpstream);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--seed" && hasValue) {
      config.seedEndpoints.push_back(argv[++i]);
    } else if (arg == "--allow-origin" && hasValue) {
      config.allowedOrigins.insert(argv[++i]);
    } else if (arg == "--host" && hasValue) {
      host = argv[++i];
    } else if (arg == "--port" && hasValue) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (!end || *end || port < 0 || port > 65535) {
        usage();
        return 64;
      }
    } else if (arg == "--owner-key-file" && hasValue) {
      keyFile = argv[++i];
    } else if (arg == "--node-timeout-ms" && hasValue) {
      long ms = 0;
      if (!parseCount(argv[++i], 100, config.budgetMs, ms)) {
        usage();
        return 64;
      }
      config.nodeTimeoutMs = ms;
    } else if (arg == "--max-connections" && hasValue) {
      if (!parseCount(argv[++i], 1, 100000, maxConnections)) {
        usage();
        return 64;
      }
    } else if (arg == "--max-connections-per-address" && hasValue) {
      if (!parseCount(argv[++i], 0, 100000, maxPerAddress)) {
        usage();
        return 64;
      }
    } else if (arg == "--max-upstream" && hasValue) {
      if (!parseCount(argv[++i], 1, 100000, maxUpstream)) {
        usage();
        return 64;
      }
    } else if (arg == "--allow-loopback-nodes") {
      config.allowLoopbackNodes = true;
    } else {
      usage();
      return 64;
    }
  }
  if (config.seedEndpoints.empty()) {
    usage();
    return 64;
  }
  if (!keyFile.empty()) {
    std::ifstream in(keyFile);
    if (!in) {
      std::fprintf(stderr, "kestrix-relay: cannot read the owner key file\n");
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    config.ownerKey = trimmed(text.str());
  } else if (const char* env = std::getenv("KESTRIX_RELAY_OWNER_KEY")) {
    config.ownerKey = trimmed(env);
  }
  if (!config.ownerKey.empty() && config.ownerKey.size() < 16) {
    std::fprintf(stderr, "kestrix-relay: the owner key must be at least 16 characters\n");
    return 64;
  }
  config.maxUpstream = static_cast<size_t>(maxUpstream);
  const auto limits =
      kx::relay::relayServerLimits(static_cast<size_t>(maxConnections), static_cast<size_t>(maxPerAddress));
  if (!enoughDescriptors(kx::tools::maxSockets(limits), config.maxUpstream)) {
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
    kx::relay::Upstream upstream = [](const std::string& url, const std::string& body, const std::string& type,
                                      int64_t timeoutMs, bool verifyTls, const std::function<bool()>& abandoned) {
      return kx::tools::postUpstream(url, body, type, timeoutMs, verifyTls, kx::relay::kMaxAnswer, abandoned);
    };
    kx::relay::RelayService service(std::move(config), std::move(upstream), {&wallMs, &steadyMs});
    // Known before the first request can arrive unless the port is picked when listening.
    if (port != 0) service.setOwnAddresses(ownAddresses(host, static_cast<int>(port)));
    kx::tools::HttpServer server(host, static_cast<uint16_t>(port), limits,
                                 [&service](const kx::tools::HttpServerRequest& r) { return service.handle(r); });
    service.setOwnAddresses(ownAddresses(host, server.port()));
    std::cout << "kestrix-relay listening on http://" << host << ":" << server.port() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
