// kestrix-relay: the relay service the app talks to.
//
//   kestrix-relay --seed URL [--seed URL ...] [--allow-origin ORIGIN ...] [--host IPV4] [--port P]
//                 [--owner-key-file FILE] [--allow-private-nodes] [--node-timeout-ms MS]
//
// The owner key for the download statistics is read from the file named by --owner-key-file or
// from the environment variable KESTRIX_RELAY_OWNER_KEY (never from the command line, which other
// users of the machine can read); without one the statistics are not served. Prints
// "kestrix-relay listening on http://HOST:PORT" once it listens; runs until SIGINT or SIGTERM.

#include <curl/curl.h>
#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/common/http_server.h"
#include "tools/relay/relay_service.h"

namespace {

void usage() {
  std::fputs(
      "usage: kestrix-relay --seed URL [--seed URL ...] [--allow-origin ORIGIN ...] [--host IPV4] [--port P]\n"
      "                     [--owner-key-file FILE] [--allow-private-nodes] [--node-timeout-ms MS]\n",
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

}  // namespace

int main(int argc, char** argv) {
  kx::relay::RelayConfig config;
  std::string host = "127.0.0.1";
  long port = 8378;
  std::string keyFile;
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
      char* end = nullptr;
      const long ms = std::strtol(argv[++i], &end, 10);
      if (!end || *end || ms < 100 || ms > 120000) {
        usage();
        return 64;
      }
      config.nodeTimeoutMs = ms;
    } else if (arg == "--allow-private-nodes") {
      config.allowPrivateNodes = true;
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
  if (sodium_init() < 0 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  std::signal(SIGPIPE, SIG_IGN);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    kx::relay::Upstream upstream = [](const std::string& url, const std::string& body, const std::string& type,
                                      int64_t timeoutMs, bool verifyTls) {
      return kx::tools::postUpstream(url, body, type, timeoutMs, verifyTls, kx::relay::kMaxAnswer);
    };
    kx::relay::RelayService service(std::move(config), std::move(upstream), &wallMs);
    kx::tools::HttpServer server(host, static_cast<uint16_t>(port), kx::relay::kMaxOnionBody,
                                 [&service](const kx::tools::HttpServerRequest& r) { return service.handle(r); });
    std::cout << "kestrix-relay listening on http://" << host << ":" << server.port() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
