#include "shell/rules/update_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/rules/base64_text.h"
#include "tests/shell/shell_fixtures.h"
#include "tests/support/temp_dir.h"

namespace kx::shell {
namespace {

using test::bytesOf;
using test::fixture;
using test::readFile;

const std::string kEndpoint = "https://updates.example/desktop/latest.json";
const std::string kDownload = "https://updates.example/desktop/kestrix-linux-x86_64";
const std::string kPlatform = "linux-x86_64";

// A scripted update server: one answer per address, every request noted.
class FakeServer {
 public:
  void answer(const std::string& url, FetchResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[url] = std::move(result);
  }
  Fetch fetch() {
    return [this](const std::string& url, std::size_t limit) {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.emplace_back(url, limit);
      const auto it = answers_.find(url);
      return it == answers_.end() ? FetchResult{0, "", "Could not connect"} : it->second;
    };
  }
  std::vector<std::pair<std::string, std::size_t>> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, FetchResult> answers_;
  std::vector<std::pair<std::string, std::size_t>> requests_;
};

std::string manifest(const std::string& version, const std::string& signatureFile = "release.bin.minisig") {
  nlohmann::json m = {
      {"version", version},
      {"notes", ""},
      {"pub_date", "2026-01-02T12:00:00Z"},
      {"platforms", {{kPlatform, {{"url", kDownload}, {"signature", encodeBase64(bytesOf(fixture(signatureFile)))}}}}}};
  return m.dump();
}

class UpdateChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(binary.string(), "old program");
    std::filesystem::permissions(binary, std::filesystem::perms(0755));
    server.answer(kDownload, {200, fixture("release.bin"), ""});
  }

  UpdateChannel channel(const std::string& running = "0.2.1") {
    const auto key = parseMinisignPublicKey(fixture("update_key.pub"));
    if (!key) throw std::runtime_error("the update key fixture does not parse");
    return UpdateChannel(ChannelConfig{kEndpoint, *key, running, kPlatform, binary}, server.fetch());
  }

  void offer(const std::string& version, const std::string& signatureFile = "release.bin.minisig") {
    server.answer(kEndpoint, {200, manifest(version, signatureFile), ""});
  }

  kx::test::TempDir dir;
  std::filesystem::path binary = std::filesystem::path(dir.path()) / "kestrix";
  FakeServer server;
};

TEST_F(UpdateChannelTest, ACheckAnnouncesANewerReleaseAndReplacesThePendingOne) {
  auto updates = channel();
  offer("0.2.2");
  EXPECT_EQ(updates.check(), "0.2.2");
  offer("0.2.3");
  EXPECT_EQ(updates.check(), "0.2.3");
  server.answer(kEndpoint, {503, "", ""});
  EXPECT_EQ(updates.check(), std::nullopt);

  const auto release = updates.beginRestart();
  ASSERT_TRUE(release) << "a failed check leaves the pending release alone";
  EXPECT_EQ(release->version, "0.2.3");
  EXPECT_EQ(release->url, kDownload);
  EXPECT_EQ(release->signature, fixture("release.bin.minisig"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& [url, limit] : requests) {
    EXPECT_EQ(url, kEndpoint);
    EXPECT_EQ(limit, kMaxManifestBytes);
  }
}

TEST_F(UpdateChannelTest, NoUpdateAndEveryFailureAreSilent) {
  struct Case {
    const char* name;
    FetchResult answer;
  };
  const Case cases[] = {
      {"no content", {204, "", ""}},
      {"not found", {404, manifest("0.2.2"), ""}},
      {"server error", {500, "", ""}},
      {"no answer", {0, "", "Connection refused"}},
      {"an answer cut short", {200, manifest("0.2.2"), "The answer is larger than 65536 bytes"}},
      {"not JSON", {200, "<html>", ""}},
      {"the running version", {200, manifest("0.2.1"), ""}},
      {"an older version", {200, manifest("0.2.0"), ""}},
      {"a pre-release", {200, manifest("0.3.0-beta"), ""}},
      {"a version over 32 characters", {200, manifest("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0"), ""}},
      {"a malformed version", {200, manifest("1..0"), ""}},
      {"another platform only",
       {200,
        [] {
          auto m = nlohmann::json::parse(manifest("0.2.2"));
          m["platforms"] = {{"linux-aarch64", m["platforms"][kPlatform]}};
          return m.dump();
        }(),
        ""}},
  };
  for (const auto& c : cases) {
    FakeServer local;
    local.answer(kEndpoint, c.answer);
    const auto key = parseMinisignPublicKey(fixture("update_key.pub"));
    UpdateChannel updates(ChannelConfig{kEndpoint, *key, "0.2.1", kPlatform, binary}, local.fetch());
    EXPECT_EQ(updates.check(), std::nullopt) << c.name;
    EXPECT_EQ(updates.beginRestart(), std::nullopt) << c.name;
  }
}

TEST_F(UpdateChannelTest, ARestartBeforeAnyUpdateDoesNothing) {
  auto updates = channel();
  EXPECT_EQ(updates.beginRestart(), std::nullopt);
  EXPECT_FALSE(updates.restartUnderWay());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(readFile(binary.string()), "old program");
}

TEST_F(UpdateChannelTest, RestartingTwiceStartsOneInstall) {
  auto updates = channel();
  offer("0.2.2");
  ASSERT_EQ(updates.check(), "0.2.2");
  ASSERT_TRUE(updates.beginRestart());
  EXPECT_TRUE(updates.restartUnderWay());
  EXPECT_EQ(updates.beginRestart(), std::nullopt);
  ASSERT_EQ(updates.check(), "0.2.2");
  EXPECT_EQ(updates.beginRestart(), std::nullopt) << "a newer offer waits until the restart under way ends";

  // Many presses at once still start one.
  auto fresh = channel();
  ASSERT_EQ(fresh.check(), "0.2.2");
  std::atomic<int> started{0};
  std::vector<std::thread> presses;
  for (int i = 0; i < 8; ++i) presses.emplace_back([&] { started += fresh.beginRestart().has_value() ? 1 : 0; });
  for (auto& t : presses) t.join();
  EXPECT_EQ(started.load(), 1);
}

TEST_F(UpdateChannelTest, InstallsAVerifiedReleaseAndCanPutThePreviousBack) {
  struct Case {
    const char* signatureFile;
  };
  for (const Case c : {Case{"release.bin.minisig"}, Case{"release.bin.legacy.minisig"}}) {
    test::writeFile(binary.string(), "old program");
    auto updates = channel();
    offer("0.2.2", c.signatureFile);
    ASSERT_EQ(updates.check(), "0.2.2");
    const auto release = updates.beginRestart();
    ASSERT_TRUE(release);
    const auto outcome = updates.install(*release);
    ASSERT_TRUE(outcome.ok) << c.signatureFile << ": " << outcome.error;
    EXPECT_EQ(readFile(binary.string()), fixture("release.bin"));
    EXPECT_TRUE(updates.restartUnderWay()) << "the caller starts the new program next";
    EXPECT_EQ(server.requests().back(), std::make_pair(kDownload, kMaxReleaseBytes));

    updates.restartFailed();
    EXPECT_FALSE(updates.restartUnderWay());
    EXPECT_EQ(readFile(binary.string()), "old program") << c.signatureFile;
  }
}

TEST_F(UpdateChannelTest, AFailedDownloadReportsTheStatusAndEndsTheRestart) {
  auto updates = channel();
  offer("0.2.2");
  ASSERT_EQ(updates.check(), "0.2.2");
  server.answer(kDownload, {404, "missing", ""});
  const auto outcome = updates.install(*updates.beginRestart());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Download request failed with status: 404");
  EXPECT_FALSE(updates.restartUnderWay());
  EXPECT_EQ(updates.beginRestart(), std::nullopt) << "the release left its slot";
  EXPECT_EQ(readFile(binary.string()), "old program");

  server.answer(kDownload, {0, "", "Connection reset"});
  ASSERT_EQ(updates.check(), "0.2.2");
  const auto noAnswer = updates.install(*updates.beginRestart());
  EXPECT_FALSE(noAnswer.ok);
  EXPECT_NE(noAnswer.error.find("Connection reset"), std::string::npos) << noAnswer.error;
  EXPECT_FALSE(updates.restartUnderWay());

  server.answer(kDownload, {200, fixture("release.bin"), ""});
  ASSERT_EQ(updates.check(), "0.2.2") << "the next check offers it again";
  const auto retry = updates.install(*updates.beginRestart());
  EXPECT_TRUE(retry.ok) << retry.error;
  EXPECT_EQ(readFile(binary.string()), fixture("release.bin"));
}

TEST_F(UpdateChannelTest, RefusesAnOlderSignedReleaseOfferedUnderAHigherNumber) {
  auto updates = channel();
  offer("0.3.0");  // the file is signed as 0.2.2
  ASSERT_EQ(updates.check(), "0.3.0");
  const auto outcome = updates.install(*updates.beginRestart());
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.error.find("signed version"), std::string::npos) << outcome.error;
  EXPECT_FALSE(updates.restartUnderWay());
  EXPECT_EQ(readFile(binary.string()), "old program");

  // Signed as 0.2.2 and offered as 0.2.2, but that is what is running already.
  auto current = channel("0.2.2");
  const auto same = current.install(Release{"0.2.2", kDownload, fixture("release.bin.minisig")});
  EXPECT_FALSE(same.ok);
  EXPECT_NE(same.error.find("not newer"), std::string::npos) << same.error;
  EXPECT_EQ(readFile(binary.string()), "old program");
}

TEST_F(UpdateChannelTest, RefusesATamperedOrForeignFile) {
  std::string tampered = fixture("release.bin");
  tampered[3] ^= 0x20;
  const std::string signature = fixture("release.bin.minisig");
  struct Case {
    const char* name;
    std::string body;
    std::string signature;
    const char* keyFile;
  };
  const Case cases[] = {
      {"a changed byte", tampered, signature, "update_key.pub"},
      {"a file cut short", fixture("release.bin").substr(1), signature, "update_key.pub"},
      {"signed with a key the shell does not trust", fixture("release.bin"), signature, "other_key.pub"},
      {"a signature file cut short", fixture("release.bin"), signature.substr(0, signature.size() / 2),
       "update_key.pub"},
      {"no signature", fixture("release.bin"), "", "update_key.pub"},
  };
  for (const auto& c : cases) {
    const auto key = parseMinisignPublicKey(fixture(c.keyFile));
    ASSERT_TRUE(key);
    UpdateChannel updates(ChannelConfig{kEndpoint, *key, "0.2.1", kPlatform, binary}, server.fetch());
    server.answer(kDownload, {200, c.body, ""});
    const auto outcome = updates.install(Release{"0.2.2", kDownload, c.signature});
    EXPECT_FALSE(outcome.ok) << c.name;
    EXPECT_EQ(outcome.error.rfind("Signature check failed", 0), 0u) << c.name << ": " << outcome.error;
    EXPECT_EQ(readFile(binary.string()), "old program") << c.name;
    EXPECT_FALSE(std::filesystem::exists(stagedUpdatePath(binary))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(previousBinaryPath(binary))) << c.name;
  }
}

TEST_F(UpdateChannelTest, DoesNotFetchADownloadAddressItMayNotUse) {
  auto updates = channel();
  const auto outcome =
      updates.install(Release{"0.2.2", "http://updates.example/kestrix", fixture("release.bin.minisig")});
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateChannelTest, RefusesASettingItCannotWorkWith) {
  const auto key = *parseMinisignPublicKey(fixture("update_key.pub"));
  auto make = [&](std::string endpoint, std::string running, Fetch fetch) {
    return UpdateChannel(ChannelConfig{std::move(endpoint), key, std::move(running), kPlatform, binary},
                         std::move(fetch));
  };
  EXPECT_THROW(make("https://updates.example/latest.json", "0.2.1", server.fetch()), std::invalid_argument);
  EXPECT_THROW(make("http://updates.example/desktop/latest.json", "0.2.1", server.fetch()), std::invalid_argument);
  EXPECT_THROW(make(kEndpoint, "0.2.x", server.fetch()), std::invalid_argument);
  EXPECT_THROW(make(kEndpoint, "0.2.1", Fetch{}), std::invalid_argument);
  EXPECT_NO_THROW(make("http://127.0.0.1:8380/desktop/latest.json", "0.2.1", server.fetch()));
}

}  // namespace
}  // namespace kx::shell
