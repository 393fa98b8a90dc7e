// kestrix-simnet: a local Session network on loopback for tests and demonstrations.
//
//   kestrix-simnet [--nodes N] [--swarm-size S] [--seed-port P] [--clock-window-ms MS]
//
// Prints one JSON line when every node listens: the seed endpoint, the admin endpoint and the
// nodes. GET <admin>/posts/<account ID> answers how many posts that mailbox holds. POST {"node": i, "mode":
// "normal"|"drop"|"fail"|"delay", "delayMs": n} to the admin endpoint makes a node misbehave: "drop" closes connections
// without answering (and a hop before it answers 502), "fail" answers 503, "delay" waits before doing its work. Runs
// until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sodium.h>

#include "tools/common/http_server.h"
#include "tools/simnet/sim_network.h"

using kx::simnet::Behaviour;
using kx::simnet::Json;
using kx::tools::HttpServer;
using kx::tools::HttpServerRequest;
using kx::tools::HttpServerResponse;

namespace {

// 1 << 20 is 1,048,576 bytes. The largest post that store accepts, 76,800 bytes, takes 102,400
// characters of base64, so it fits with room for the onion layers around it.
constexpr size_t kMaxBody = 1 << 20;

void usage() {
  std::fputs("usage: kestrix-simnet [--nodes N] [--swarm-size S] [--seed-port P] [--clock-window-ms MS]\n", stderr);
}

// Writes out only on success, so a rejected value leaves the default in place. The whole text must
// be a number: "12x" fails because end stops at the x. A number too big for long comes back from
// strtol as its largest value and then fails the range check.
bool parseNumber(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

HttpServerResponse text(int status, std::string body) {
  return {status, {{"Content-Type", "text/plain"}}, std::move(body)};
}

}  // namespace

int main(int argc, char** argv) {
  // The defaults give 12 / 4 = 3 swarms of four nodes each and a clock window of one minute.
  long nodes = 12;
  long swarmSize = 4;
  long seedPort = 0;
  long window = 60000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An unknown flag leaves target null, which the check below turns into the usage text and exit
    // code 64.
    long* target = arg == "--nodes"             ? &nodes
                   : arg == "--swarm-size"      ? &swarmSize
                   : arg == "--seed-port"       ? &seedPort
                   : arg == "--clock-window-ms" ? &window
                                                : nullptr;
    const long max = arg == "--seed-port" ? 65535 : 1000000;
    // The order of the tests matters: argv[++i] is read only once i + 1 < argc has held, and the
    // increment also steps past the value so that the loop resumes at the next flag. Only the seed
    // port may be 0.
    if (!target || i + 1 >= argc || !parseNumber(argv[++i], arg == "--seed-port" ? 0 : 1, max, *target)) {
      usage();
      return 64;
    }
  }
  // libsodium returns 1 when it is already initialised, so only a negative result is a failure.
  // This must come before SimNetwork, whose constructor generates keys.
  if (sodium_init() < 0) return 1;
  // Without this, writing to a connection that the client has already closed would end the whole
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    // Declared before the servers because their handlers hold a reference to it: locals are
    // destroyed in reverse order, so the network outlives them all.
    kx::simnet::SimNetwork network(static_cast<int>(nodes), static_cast<int>(swarmSize), window);
    std::vector<std::unique_ptr<HttpServer>> servers;
    for (int i = 0; i < static_cast<int>(nodes); ++i) {
      // The index is captured by value, so each handler keeps its own node number after the loop
      // variable has moved on.
      auto server = std::make_unique<HttpServer>("127.0.0.1", 0, kMaxBody,
                                                 [&network, i](const HttpServerRequest& r) -> HttpServerResponse {
                                                   if (r.method != "POST" || r.path != "/onion_req/v2")
                                                     return text(404, "Not found");
                                                   const auto answer = network.onionRequest(i, r.body);
                                                   return text(answer.status, answer.body);
                                                 });
      // The node asked for port 0, so its real port is known only after the server exists. The
      // node and swarm listings report what is stored here.
      network.setPort(i, server->port());
      servers.push_back(std::move(server));
    }
    // Created after the loop, so that node lists served from here already carry all the ports.
    HttpServer seed("127.0.0.1", static_cast<uint16_t>(seedPort), kMaxBody,
                    [&network](const HttpServerRequest& r) -> HttpServerResponse {
                      if (r.method == "POST" && r.path == "/json_rpc") {
                        const auto answer = network.seedRequest(r.body);
                        return {answer.status, {{"Content-Type", "application/json"}}, answer.body};
                      }
                      if (r.method == "GET" && r.path == "/admin/nodes")
                        return text(200, network.describeNodes().dump());
                      const std::string postsPrefix = "/admin/posts/";
                      if (r.method == "GET" && r.path.compare(0, postsPrefix.size(), postsPrefix) == 0) {
                        // What follows the prefix is used unchanged as the mailbox key. An account
                        // with no mailbox gives 0, not an error.
                        return text(200, std::to_string(network.postCount(r.path.substr(postsPrefix.size()))));
                      }
                      if (r.method == "POST" && r.path == "/admin/behaviour") {
                        // With exceptions turned off, bad JSON yields a discarded value, which
                        // fails is_object() and is answered with 400.
                        const Json order = Json::parse(r.body, nullptr, false);
                        if (!order.is_object() || !order.contains("node") || !order["node"].is_number_integer())
                          return text(400, "expected {node, mode, delayMs}");
                        // A missing mode means "normal", so {"node": 3} alone restores node 3.
                        const std::string mode = order.value("mode", "normal");
                        const Behaviour b = mode == "drop"    ? Behaviour::Drop
                                            : mode == "fail"  ? Behaviour::Fail
                                            : mode == "delay" ? Behaviour::Delay
                                                              : Behaviour::Normal;
                        // The mapping above turns an unknown mode into Normal, so it has to be
                        // refused here before the node is changed.
                        if (mode != "drop" && mode != "fail" && mode != "delay" && mode != "normal")
                          return text(400, "unknown mode");
                        const int64_t delay = order.value("delayMs", int64_t{0});
                        if (!network.setBehaviour(order["node"].get<int>(), b, delay)) return text(404, "no such node");
                        return text(200, "ok");
                      }
                      return text(404, "Not found");
                    });
    const std::string base = "http://127.0.0.1:" + std::to_string(seed.port());
    const Json ready = {{"seed", base + "/json_rpc"}, {"admin", base + "/admin"}, {"nodes", network.describeNodes()}};
    // std::endl flushes, so a parent process reading through a pipe gets the line at once.
    std::cout << ready.dump() << std::endl;

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-simnet: %s\n", e.what());
    return 1;
  }
  return 0;
}
