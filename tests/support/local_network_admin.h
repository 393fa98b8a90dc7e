#pragma once
// The local network's admin endpoint from a test: make every node fail, drop or answer late,
// and count the posts a mailbox holds.

#include <nlohmann/json.hpp>

#include <string>

#include "kernel/platform/native/native_platform.h"
#include "tests/support/local_network.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

struct LocalNetworkAdmin {
  TempDir dir;
  EventLoop loop;
  NativePlatform platform{loop, dir.path()};
  const LocalNetwork& net;

  explicit LocalNetworkAdmin(const LocalNetwork& n) : net(n) {}

  nlohmann::json get(const std::string& path) {
    HttpRequest request;
    request.method = "GET";
    request.url = net.adminUrl + path;
    const auto answer = runTask(loop, platform.http().send(std::move(request)));
    return nlohmann::json::parse(answer.body.begin(), answer.body.end());
  }
  // "normal", "fail", "drop" or "delay" (with `delayMs`) for every node.
  void setAllNodes(const std::string& mode, int delayMs = 0) {
    for (const auto& node : get("/nodes")) {
      HttpRequest request;
      request.url = net.adminUrl + "/behaviour";
      const std::string order = nlohmann::json{{"node", node["index"]}, {"mode", mode}, {"delayMs", delayMs}}.dump();
      request.body = Bytes(order.begin(), order.end());
      runTask(loop, platform.http().send(std::move(request)));
    }
  }
  int postsIn(const std::string& accountId) { return get("/posts/" + accountId).get<int>(); }
};

}  // namespace kx::test
