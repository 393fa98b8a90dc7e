/*
 * Runs a whole kernel on a temporary directory and checks when a send is accepted, and with which
 * message it is refused. Tests go through the calls the interface uses and reach into the profile
 * only to set up a state, such as a full queue, a damaged file or a changed key. For a refused
 * call, value() yields the error text, which is why sends are compared with sentences.
 */
#include <gtest/gtest.h>

#include "kernel/delivery/outbox.h"
#include "kernel/storage/account_files.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

const std::string kBo = "05" + std::string(64, 'b');

// Each test starts with a fresh account and kBo as its one contact.
struct SendAdmission : ::testing::Test {
  test::KernelOnDisk k;
  void SetUp() override {
    ASSERT_TRUE(k.call("createAccount")["ok"]);
    k.value("addContact", {kBo, "Bo"});
  }
};

TEST_F(SendAdmission, TheThousandthWaitingMessageIsTheLast) {
  Outbox& outbox = k.profile().messenger()->outbox();
  // Fills the queue through the Outbox itself, leaving one place free for the real send call. The
  // loop ends only because the messages stay waiting; if they were delivered meanwhile, the size
  // would not reach the limit.
  while (outbox.size() < kOutboxLimit - 1) {
    test::runTask(k.loop, outbox.add(kBo, "queued " + std::to_string(outbox.size()), std::nullopt, std::nullopt));
  }
  EXPECT_TRUE(k.call("send", {kBo, "the thousandth"})["ok"]);
  EXPECT_EQ(k.value("send", {kBo, "one too many"}), "Too many messages are waiting to be sent");
  EXPECT_EQ(k.value("outbox").size(), kOutboxLimit);
}

TEST_F(SendAdmission, UnwritableStoragePausesDeliveryAndKeepsWhatWasQueued) {
  ASSERT_TRUE(k.call("send", {kBo, "before"})["ok"]);
  // The settings file becomes unreadable: nothing may be written until it reads again.
  const std::string path = std::string(kProfileDirectory) + "/" + kSettingsFile;
  test::runTask(k.loop, k.profile().files()->writeFile(path, Bytes(64, 0x11)));
  k.profile().settings()->close();
  EXPECT_EQ(k.value("send", {kBo, "after"}), "Delivery is paused because storage could not be written");
  const Value items = k.value("outbox");
  // Only the earlier message is there: the refused one was not queued, and the pause did not drop
  // what was already waiting.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["text"], "before");
}

TEST(SendAdmissionAtStart, AnUnreadableOutboxPausesSendingAndIsNeverOverwritten) {
  const std::string path = std::string(kProfileDirectory) + "/" + kOutboxFile;
  const Bytes garbage(48, 0x5a);
  // Shared by two kernels in turn, so the directory must outlive the first one.
  auto dir = std::make_shared<test::TempDir>();
  {
    // The inner block ends this kernel before the next one opens the same directory, so the second
    // has to read the damaged outbox from disk at its start.
    test::KernelOnDisk first(dir);
    ASSERT_TRUE(first.call("createAccount")["ok"]);
    first.value("addContact", {kBo, "Bo"});
    test::runTask(first.loop, first.profile().files()->writeFile(path, garbage));
  }
  test::KernelOnDisk k(dir);
  EXPECT_EQ(k.value("outboxPaused"), true);
  EXPECT_EQ(k.value("send", {kBo, "hello?"}), "Delivery is paused because storage could not be written");
  EXPECT_EQ(k.value("retryOutboxMigration"), (Value{{"paused", true}}));
  // Compared after the refused send and the failed retry, since either could have saved an empty
  // queue over the unreadable bytes.
  EXPECT_EQ(test::runTask(k.loop, k.profile().files()->readFile(path)), garbage);

  // With the file gone there is nothing left to protect, so the next retry can start from an empty
  // outbox.
  test::runTask(k.loop, k.profile().files()->rm(path, true));
  // Taken right before the retry, so that events from the start and the earlier calls do not
  // count.
  const int changes = k.events("api:changed");
  EXPECT_EQ(k.value("retryOutboxMigration"), (Value{{"paused", false}}));
  EXPECT_EQ(k.value("outboxPaused"), false);
  EXPECT_GT(k.events("api:changed"), changes) << "the interface reads the chats again";
}

TEST_F(SendAdmission, AChangedKeyHoldsSendingUntilAcknowledged) {
  // The first key becomes the known one; only the second, being different, is a change that holds
  // sending.
  test::runTask(k.loop, k.profile().accounts()->noteIdentity(kBo, std::string(64, 'c')));
  test::runTask(k.loop, k.profile().accounts()->noteIdentity(kBo, std::string(64, 'd')));
  EXPECT_EQ(k.value("send", {kBo, "hi"}), "Your contact's key has changed. See the number before you send");
  EXPECT_EQ(k.value("ackKeyChange", {kBo}), true);
  EXPECT_TRUE(k.call("send", {kBo, "hi"})["ok"]);
}

// The interface awaits these only to learn that they are done; they carry no value.
TEST_F(SendAdmission, OutboxAndWindowCallsAnswerWithoutAValue) {
  // Real ids, so that retrySend and discardSend below each act on a message of their own.
  const std::string first = k.value("send", {kBo, "first"})["id"];
  const std::string second = k.value("send", {kBo, "second"})["id"];
  const std::vector<std::pair<std::string, Value>> calls = {
      {"retrySend", {first}},   {"discardSend", {second}}, {"visible", {false}},     {"visible", {true}},
      {"wake", Value::array()}, {"setActive", {kBo}},      {"setActive", {nullptr}},
  };
  for (const auto& [method, args] : calls) {
    const Value result = k.call(method, args);
    EXPECT_EQ(result["ok"], true) << method << args.dump();
    // Checks that the key is absent, so an answer with a null value would fail too.
    EXPECT_FALSE(result.contains("value")) << method << args.dump();
  }
}

}  // namespace
}  // namespace kx
