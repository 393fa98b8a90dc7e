/*
 * Kills a kernel process in the middle of many writes and then opens the same profile with a new
 * process to see that settings, key and account can still be read. Requests and replies are JSON
 * objects, one to a line, exchanged over the child's pipes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

const std::string kHost = KX_HOST_BINARY;

// Skips events and replies to other ids until the one with this id arrives. An empty line ends the
// wait and gives a null value, which then fails the caller's check.
json callAndWait(test::ChildProcess& host, int id, const std::string& method, json args = json::array()) {
  host.write(json{{"id", id}, {"method", method}, {"args", args}}.dump() + "\n");
  for (;;) {
    const std::string line = host.readLine(60000);
    if (line.empty()) return json();
    json m = json::parse(line);
    if (m["t"] == "res" && m["id"] == id) return m;
  }
}

// A burst of sealed writes (settings and the conversation store) cut short by SIGKILL at a random
// moment, many times: every file must still open, to a value that was written.
TEST(KernelHostCrash, FilesOpenToAWrittenValueAfterAKillMidBurst) {
  test::TempDir dir;
  {
    // The account is made by a process that ends normally, so the kills below hit a profile that
    // already holds one.
    test::ChildProcess host({kHost, "--profile", dir.path()});
    ASSERT_EQ(callAndWait(host, 1, "createAccount")["ok"], true);
    host.finish();
  }
  std::mt19937 rng(12345);
  // The empty name counts as written, because a kill may come before the first setName has taken
  // effect.
  std::set<std::string> written = {""};
  for (int round = 0; round < 12; ++round) {
    test::ChildProcess host({kHost, "--profile", dir.path()});
    std::string burst;
    for (int i = 0; i < 200; ++i) {
      const std::string name = "name-" + std::to_string(round) + "-" + std::to_string(i);
      written.insert(name);
      // Names take the even ids and preferences the odd ones: i = 3 uses 6 and 7.
      burst += json{{"id", 2 * i}, {"method", "setName"}, {"args", {name}}}.dump() + "\n";
      burst += json{{"id", 2 * i + 1}, {"method", "setPrefs"}, {"args", {{{"sound", i % 2 == 0}}}}}.dump() + "\n";
    }
    host.write(burst);
    // Waits 0 to 59 ms. The fixed seed repeats the delays from run to run, though not the exact
    // write that is cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
    host.kill();

    test::ChildProcess check({kHost, "--profile", dir.path()});
    const json prefs = callAndWait(check, 1, "prefs");
    EXPECT_EQ(prefs["value"]["settingsFrozen"], false) << "settings.bin opens after round " << round;
    const json account = callAndWait(check, 2, "getAccount");
    ASSERT_TRUE(account["value"].is_object()) << "store and key open after round " << round << ": " << account.dump();
    // Names of earlier rounds are valid too: a kill before this round's first write leaves the
    // last one stored before.
    EXPECT_TRUE(written.count(account["value"]["name"].get<std::string>())) << account.dump();
    check.finish();
  }
}

}  // namespace
}  // namespace kx
