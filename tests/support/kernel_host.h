#pragma once
// A kestrix-kernel process driven one call at a time, collecting the events that arrive before
// each result.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kx::test {

struct KernelHost {
  ChildProcess process;
  int nextId = 1;
  std::vector<std::string> events;
  std::vector<nlohmann::json> eventMessages;

  explicit KernelHost(const std::string& profile, std::vector<std::string> extra = {})
      : process(argv(profile, std::move(extra))) {}

  nlohmann::json call(const std::string& method, nlohmann::json args = nlohmann::json::array()) {
    const int id = nextId++;
    process.write(nlohmann::json{{"id", id}, {"method", method}, {"args", args}}.dump() + "\n");
    for (;;) {
      const std::string line = process.readLine(60000);
      if (line.empty()) return nlohmann::json{{"error", "no answer"}};
      nlohmann::json message = nlohmann::json::parse(line);
      if (message["t"] == "ev") {
        events.push_back(message["channel"]);
        eventMessages.push_back(message);
      } else if (message["id"] == id) {
        return message;
      }
    }
  }

  // Reads events until one on `channel` satisfies `accept` (events seen earlier count too);
  // null when none came within `limitMs`.
  template <typename Accept>
  nlohmann::json waitForEvent(const std::string& channel, Accept accept, int limitMs) {
    for (const auto& m : eventMessages) {
      if (m["channel"] == channel && accept(m)) return m;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const std::string line = process.readLine(static_cast<int>(std::max<int64_t>(1, left.count())));
      if (line.empty()) break;
      nlohmann::json message = nlohmann::json::parse(line);
      if (message["t"] != "ev") continue;
      events.push_back(message["channel"]);
      eventMessages.push_back(message);
      if (message["channel"] == channel && accept(message)) return message;
    }
    return nullptr;
  }

 private:
  static std::vector<std::string> argv(const std::string& profile, std::vector<std::string> extra) {
    std::vector<std::string> out = {KX_HOST_BINARY, "--profile", profile};
    // Without a relay of its own a host is pointed at an address nothing listens on.
    if (std::find(extra.begin(), extra.end(), "--relay") == extra.end()) {
      extra.insert(extra.end(), {"--relay", "http://127.0.0.1:9"});
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
};

}  // namespace kx::test
