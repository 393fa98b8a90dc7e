/*
 * Runs the reminder timer on a clock moved by hand and checks when due reminders are announced,
 * dropped or tried again. remind() stores a list and re-aims the timer, advance() moves the clock
 * and drains the event loop, and the timer's hook collects the notifications in notes. left() and
 * bodies() then tell what is still stored and what was announced, in order. After changing the
 * lock flag or the contacts, a test calls schedule() to make the timer look again.
 */
#include <gtest/gtest.h>

#include "kernel/contacts/contact_book.h"
#include "kernel/organisation/reminder_timer.h"
#include "kernel/organisation/reminders.h"
#include "tests/support/account_device.h"
#include "tests/support/run_task.h"
#include "tests/support/loop_wall_clock.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');
constexpr int64_t kStart = 1700000000000;

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The loop and the wall clock refer to loopClock, and the timer refers to nearly everything above
// it, so it has to stay last.
struct ReminderTimerFixture : ::testing::Test {
  test::ManualClock loopClock;
  EventLoop loop{loopClock};
  test::LoopWallClock wall{loopClock};
  test::AccountDevice device;
  SettingsStore settings{std::make_unique<SealedJsonFile>(device.files, "nodra", kSettingsFile, device.device,
                                                          [] { return SettingsStore::defaults(); }),
                         [] {}};
  BackgroundWork background;
  bool locked = false;
  std::vector<Value> notes;
  ReminderTimer timer{device.accounts, settings, loop, wall, background,
                      ReminderTimer::Hooks{[this] { return locked; },
                                           [this](const std::string& channel, const Value& v) {
                                             // Whatever is sent on other channels is ignored, so
                                             // notes holds notifications alone.
                                             if (channel == "api:notify") notes.push_back(v);
                                           }}};

  void SetUp() override {
    loopClock.now = kStart;
    test::runTask(loop, settings.load());
    test::runTask(loop, device.accounts.createAccount());
    test::runTask(loop, addContact(device.accounts, kAda, "Ada", 1));
    test::runTask(loop, addContact(device.accounts, kBo, "Bo", 1));
    // Full detail puts the message text into the notification, which is what bodies() compares.
    settings.setInMemory("notifyDetail", "full");
    for (int i = 1; i <= 8; ++i) message(kAda, "m" + std::to_string(i));
    message(kBo, "b1");
  }
  // Only the account id is passed, so what is forgotten here is not held by the fixture and would
  // otherwise stay on into the next test.
  void TearDown() override { forgetSigningKeys(device.accounts.me()->id); }

  void message(const std::string& peer, const std::string& id) {
    device.accounts.store()["messages"].push_back(
        {{"id", id}, {"peer", peer}, {"out", false}, {"text", "text of " + id}, {"ts", 1}});
  }
  // Reminders of Ada's messages m1, m2, … due at the given times, then the timer re-aimed.
  void remind(const std::vector<std::pair<std::string, int64_t>>& due) {
    // Starts from an empty list, so each call replaces the reminders stored before.
    Reminders list;
    for (const auto& [message, at] : due) {
      // The first letter of the message id picks the chat: "b1" is Bo's, "m1" to "m8" are Ada's.
      const std::string peer = message[0] == 'b' ? kBo : kAda;
      addReminder(list, {peer, message, at}, kStart);
    }
    settings.setInMemory("reminders", remindersValue(list));
    timer.schedule();
  }
  // The clock jumps in one step before the loop runs, so reminders that fell due at different
  // times within the step are handled together.
  void advance(int64_t ms) {
    loopClock.advance(ms);
    loop.runUntilIdle();
  }
  // The filter accepts every chat, so reminders of chats that are gone would be counted as well.
  size_t left() const { return readReminders(settings.find("reminders"), [](const std::string&) { return true; }).items.size(); }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n["body"].get<std::string>());
    return out;
  }
};

TEST_F(ReminderTimerFixture, FiresAtTheDueTimeNotifiesAndForgets) {
  remind({{"m1", kStart + 5000}});
  advance(4999);
  EXPECT_TRUE(notes.empty());
  advance(1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (Value{{"peer", kAda}, {"title", "Ada"}, {"body", "text of m1"}, {"kind", "reminder"}}));
  EXPECT_EQ(left(), 0u);
  EXPECT_FALSE(timer.armed()) << "nothing left to wait for";

  settings.setInMemory("notifyDetail", "none");
  // The clock already stands at kStart + 5000, so this one is due in 1000 ms.
  remind({{"m2", kStart + 6000}});
  advance(1000);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1]["title"], nullptr) << "a reminder shows no more than the chosen detail level";
  EXPECT_EQ(notes[1]["body"], nullptr);
}

TEST_F(ReminderTimerFixture, DueWhileLockedWaitsForTheUnlock) {
  remind({{"m1", kStart + 1000}});
  locked = true;
  timer.stop();
  advance(3600000);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(left(), 1u);
  timer.schedule();
  EXPECT_FALSE(timer.armed()) << "nothing is armed while locked";
  locked = false;
  timer.schedule();
  // The reminder is long overdue, so it fires as soon as the loop runs, without the clock moving
  // on.
  loop.runUntilIdle();
  EXPECT_EQ(bodies(), std::vector<std::string>{"text of m1"});
  EXPECT_EQ(left(), 0u);
}

TEST_F(ReminderTimerFixture, AFailedSaveKeepsTheRemindersAndTriesAgainAMinuteLater) {
  remind({{"m1", kStart + 1000}, {"m2", kStart + 2000}});
  // Makes the next write fail. The shortened list is saved before anything is announced, so this
  // failure must hold back the notification and leave both reminders stored.
  device.db->failWrite(1);
  advance(1000);
  EXPECT_TRUE(notes.empty()) << "nothing is announced that could not be saved";
  EXPECT_EQ(left(), 2u);
  advance(kReminderRetryMs - 1);
  EXPECT_TRUE(notes.empty()) << "m2 fell due meanwhile, but the retry waits its minute";
  advance(1);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"text of m1", "text of m2"}));
  EXPECT_EQ(left(), 0u);
}

TEST_F(ReminderTimerFixture, AtMostThreeAtOnceTheRestComeInTheNextRun) {
  // Bo's chat is muted and m8 is gone: theirs are dropped without a notification.
  settings.setInMemory("mutes", Value{{kBo, "always"}});
  auto& messages = device.accounts.store()["messages"];
  messages.erase(std::remove_if(messages.begin(), messages.end(), [](const Value& m) { return m["id"] == "m8"; }),
                 messages.end());
  // By due time the order is b1 and m8 (10), m5 (50), m1 and m2 (100), m4 (200), m3 (300). The
  // first two are dropped and don't count towards the three, so m5, m1 and m2 go out and two wait.
  // m1 and m2 are due together and keep the order in which they were added.
  remind({{"m1", kStart + 100}, {"m2", kStart + 100}, {"m3", kStart + 300}, {"m4", kStart + 200},
          {"m5", kStart + 50}, {"b1", kStart + 10}, {"m8", kStart + 10}});
  advance(300);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"text of m5", "text of m1", "text of m2"}));
  EXPECT_EQ(left(), 2u) << "m4 and m3 wait; the muted and the vanished ones are gone";
  advance(kReminderBurstGapMs - 1);
  EXPECT_EQ(notes.size(), 3u);
  advance(1);
  EXPECT_EQ(bodies(), (std::vector<std::string>{"text of m5", "text of m1", "text of m2", "text of m4", "text of m3"}));
  EXPECT_EQ(left(), 0u);
}

TEST_F(ReminderTimerFixture, WithNotificationsOffDueRemindersGoQuietly) {
  settings.setInMemory("notifications", false);
  // Four are due at once, one more than a run announces, yet none is left afterwards: reminders
  // that make no notification don't wait for a next run.
  remind({{"m1", kStart + 10}, {"m2", kStart + 10}, {"m3", kStart + 10}, {"m4", kStart + 10}});
  advance(10);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(left(), 0u);
}

TEST_F(ReminderTimerFixture, RemindersOfChatsThatAreGoneNeverFire) {
  remind({{"m1", kStart + 10}});
  // The contacts vanish after the timer was armed, so schedule() has to find that nothing is left
  // to wait for.
  device.accounts.store()["contacts"] = Value::array();
  timer.schedule();
  advance(10);
  EXPECT_TRUE(notes.empty());
  EXPECT_FALSE(timer.armed());
}

}  // namespace
}  // namespace kx
