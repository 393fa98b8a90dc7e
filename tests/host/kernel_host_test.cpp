/*
 * Runs the built host program as a child process and checks its line protocol from outside. Calls
 * go in as one JSON object per line, answers are read back line by line, and finish() yields the
 * exit code and what is left of the output. The codes checked are 0 for a normal end, 2 for a
 * profile already in use and 64 for a bad command line. Every test has its own temporary
 * directory, so profiles do not meet unless a test wants them to.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

const std::string kHost = KX_HOST_BINARY;

// The last argument turns parse exceptions off: a line that is not JSON gives a discarded value,
// which then fails the comparison in the test.
json parse(const std::string& line) { return json::parse(line, nullptr, false); }

TEST(KernelHost, AnswersCallsAsJsonLinesAndStopsAtEndOfInput) {
  test::TempDir dir;
  test::ChildProcess host({kHost, "--profile", dir.path() + "/p"});
  host.write("{\"id\":1,\"method\":\"about\"}\n{\"id\":2,\"method\":\"toString\"}\n");
  EXPECT_EQ(parse(host.readLine()),
            (json{{"t", "res"},
                  {"id", 1},
                  {"ok", true},
                  {"value", {{"version", "0.1.0-web"}, {"packaged", true}, {"platform", "web"}}}}));
  EXPECT_EQ(parse(host.readLine()), (json{{"t", "res"}, {"id", 2}, {"ok", false}, {"error", "Unknown call."}}));
  std::string rest;
  EXPECT_EQ(host.finish(&rest), 0);
  EXPECT_EQ(rest, "");
}

TEST(KernelHost, AMalformedLineGetsAnErrorLineAndTheHostGoesOn) {
  test::TempDir dir;
  test::ChildProcess host({kHost, "--profile", dir.path()});
  // The last entry is valid JSON with an id, but its tagged bytes are not base64. It counts as
  // malformed like the others, and its id 3 is not echoed: the answer has a null id.
  const char* bad[] = {"not json", "[1,2,3]", "{\"id\":", "\"text\"", "{\"id\":3,\"args\":[{\"$bytes\":\"!!\"}]}"};
  for (const char* line : bad) {
    host.write(std::string(line) + "\n");
    const json r = parse(host.readLine());
    EXPECT_EQ(r["ok"], false) << line;
    EXPECT_EQ(r["id"], nullptr) << line;
    EXPECT_EQ(r["error"], "Malformed call: expected one JSON object per line.") << line;
  }
  // Blank lines get no answer, since the next line read must already belong to call 7. Its args
  // are a byte string instead of an array, and the call is still answered.
  host.write("\n   \n{\"id\":7,\"method\":\"transport\",\"args\":{\"$bytes\":\"AAE=\"}}\n");
  EXPECT_EQ(parse(host.readLine())["value"]["kind"], "session-network");
  EXPECT_EQ(host.finish(), 0);
}

TEST(KernelHost, ASecondHostOnTheSameProfileRefusesAtOnce) {
  test::TempDir dir;
  test::ChildProcess first({kHost, "--profile", dir.path()});
  first.write("{\"id\":1,\"method\":\"profile\"}\n");
  // Waiting for this answer fixes the order. Without it the second host could reach the profile
  // before the first.
  ASSERT_EQ(parse(first.readLine())["ok"], true) << "first host is running and holds the profile";

  test::ChildProcess second({kHost, "--profile", dir.path()});
  std::string out, err;
  EXPECT_EQ(second.finish(&out, &err), 2);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("already open in another kestrix-kernel"), std::string::npos) << err;

  EXPECT_EQ(first.finish(), 0);
  test::ChildProcess third({kHost, "--profile", dir.path()});
  third.write("{\"id\":1,\"method\":\"profile\"}\n");
  EXPECT_EQ(parse(third.readLine())["ok"], true) << "the profile is free once the first host ended";
}

TEST(KernelHost, RefusesABadCommandLine) {
  test::TempDir dir;
  // On Linux /proc/version is a regular file, so no profile directory can be made below it.
  const std::vector<std::vector<std::string>> cases = {
      {kHost},
      {kHost, "--profile"},
      {kHost, "--profile", dir.path(), "--unknown"},
      {kHost, "--profile", dir.path(), "--relay", "ftp://example.invalid"},
      {kHost, "--profile", "/proc/version/not-a-dir"},
  };
  for (const auto& argv : cases) {
    test::ChildProcess host(argv);
    std::string out, err;
    // The five command lines have 1, 2, 4, 5 and 3 entries, so the printed length tells which one
    // failed.
    EXPECT_EQ(host.finish(&out, &err), 64) << argv.size();
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
}  // namespace kx
