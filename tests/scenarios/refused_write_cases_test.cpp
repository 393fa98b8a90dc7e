// One named write refused at the moment that once lost or misreported something, each on two
// full kernels over the simulated network.

#include <gtest/gtest.h>

#include <string>

#include "kernel/delivery/outbox.h"
#include "kernel/identity/account_manager.h"
#include "kernel/kernel_error.h"
#include "kernel/settings/settings_store.h"
#include "tests/scenarios/conversation_device.h"

namespace kx {
namespace {

using test::Phone;
using test::TwoPhones;

// Where the tests aim their faults. Saves of the settings, the store and the outbox are caught at
// their .tmp name; the plain store name is used only to refuse moving an old store aside.
constexpr const char* kDeviceKey = "deviceKey";
constexpr const char* kSettingsTemp = "nodra/settings.bin.tmp";
constexpr const char* kStoreFile = "nodra/store.bin";
constexpr const char* kStoreTemp = "nodra/store.bin.tmp";
constexpr const char* kKeyFile = "nodra/account.key";
constexpr const char* kOutboxTemp = "nodra/outbox.bin.tmp";
// A send looks up the contact's keys afresh and saves what it learnt before it posts.
constexpr int kSavesBeforeThePost = 2;

// Folds every outcome into one string, so a single EXPECT_EQ covers success, refusal and silence
// and prints which it was. A null result means the call's patience ran out; a result without "ok"
// counts as refused.
std::string errorOf(const Value& result) {
  if (result.is_null()) return "(no answer)";
  return result.value("ok", false) ? "(ok)" : result.value("error", "(no text)");
}

// Both accounts made, each the other's contact, their keys published.
void befriend(TwoPhones& phones) {
  // Both ids are needed before either addContact below, since each side adds the other by id.
  for (Phone* p : {&phones.alice, &phones.bob}) {
    phones.start(*p);
    ASSERT_EQ(errorOf(phones.call(*p, "createAccount")), "(ok)");
    p->id = phones.call(*p, "getAccount")["value"]["id"].get<std::string>();
  }
  ASSERT_EQ(errorOf(phones.call(phones.alice, "addContact", {phones.bob.id, "Bob"})), "(ok)");
  ASSERT_EQ(errorOf(phones.call(phones.bob, "addContact", {phones.alice.id, "Alice"})), "(ok)");
  // Time for the keys to be published and for polls to run. Tests arm their faults after this, so
  // the setup's own writes cannot use them up.
  phones.pass(10000);
}

// Counts over the phone's whole history: collect empties the running kernel's list into p.shown,
// which outlives restarts. A count still at 1 after a restart therefore means that the new kernel
// did not show the text again.
int shown(TwoPhones& phones, Phone& p, const std::string& text) {
  phones.collect(p);
  int n = 0;
  for (const auto& m : p.shown) n += m.value("text", "") == text;
  return n;
}

// Asks the running kernel what it holds now, unlike shown, which remembers records whose message
// has since disappeared. Sent and received texts both count.
int inChat(TwoPhones& phones, Phone& p, Phone& peer, const std::string& text) {
  int n = 0;
  for (const auto& m : phones.call(p, "listMessages", {peer.id}).value("value", Value::array()))
    n += m.value("text", "") == text;
  return n;
}

Value contactOf(TwoPhones& phones, Phone& p, Phone& peer) {
  for (const auto& c : phones.call(p, "listContacts").value("value", Value::array())) {
    if (c.value("id", "") == peer.id) return c;
  }
  return Value();
}

// The fault is armed before start because the refused write happens while the kernel starts. The
// kernel must still answer calls, with the reason it could not start, and a second life on the
// same device must not be held back by the first.
TEST(RefusedWrites, AStartWhoseFirstWriteIsRefusedSaysKestrixCouldNotStartAndTheNextStartWorks) {
  TwoPhones phones;
  phones.alice.device.faults->failNextWriteTo(kDeviceKey);
  phones.start(phones.alice);
  EXPECT_EQ(errorOf(phones.call(phones.alice, "getAccount")), texts::kCouldNotStart);
  EXPECT_EQ(phones.alice.device.faults->failed(), 1);
  phones.start(phones.alice);
  EXPECT_EQ(errorOf(phones.call(phones.alice, "createAccount")), "(ok)");
}

// The key decides the answer. A refusal at or before the key's write must leave no account behind,
// while a refused store save after it still answers ok, because the account can be opened again
// from its key.
TEST(RefusedWrites, ACreatedAccountIsAnsweredOkExactlyWhenItsKeyWasKept) {
  struct Case {
    const char* refused;
    const char* key;
    bool created;
  };
  for (const Case& c :
       {Case{"the onboarding settings", kSettingsTemp, false}, Case{"moving an old store aside", kStoreFile, false},
        Case{"the key", kKeyFile, false}, Case{"the store's first save", kStoreTemp, true}}) {
    // A new pair for each case, so no account or fault carries over. The fault is set only after
    // start, which makes writes of its own.
    TwoPhones phones;
    Phone& alice = phones.alice;
    phones.start(alice);
    alice.device.faults->failNextWriteTo(c.key);
    const Value answer = phones.call(alice, "createAccount");
    EXPECT_EQ(alice.device.faults->failed(), 1) << c.refused;
    EXPECT_EQ(errorOf(answer), c.created ? "(ok)" : texts::kKeyNotSaved) << c.refused;
    const std::string id = c.created ? answer["value"]["account"]["id"].get<std::string>() : "";

    // The restart drops what was only in memory, so the checks below see what the device really
    // kept.
    phones.start(alice);
    const Value account = phones.call(alice, "getAccount")["value"];
    if (c.created) {
      EXPECT_EQ(account.value("id", ""), id) << c.refused << ": the account answered is there after a restart";
      EXPECT_EQ(phones.call(alice, "keycardPending")["value"], true) << c.refused;
    } else {
      EXPECT_TRUE(account.is_null()) << c.refused;
      EXPECT_EQ(errorOf(phones.call(alice, "createAccount")), "(ok)") << c.refused << ": trying again works";
    }
  }
}

TEST(RefusedWrites, ASendTheDiskRefusesIsAnsweredInTheKernelsWordsAndNeverDelivered) {
  TwoPhones phones;
  befriend(phones);
  // Refuses one write only: the first send meets it, and the second shows that the outbox works
  // again straight away.
  phones.alice.device.faults->failNextWriteTo(kOutboxTemp);
  EXPECT_EQ(errorOf(phones.call(phones.alice, "send", {phones.bob.id, "refused"})), texts::kDeliveryPaused);
  EXPECT_EQ(errorOf(phones.call(phones.alice, "send", {phones.bob.id, "queued"})), "(ok)");
  phones.pass(20000);
  EXPECT_EQ(shown(phones, phones.bob, "refused"), 0);
  EXPECT_EQ(shown(phones, phones.bob, "queued"), 1);
  // The refused text must be missing from the sender's own chat too, or she would see a message
  // that is never going out.
  EXPECT_EQ(inChat(phones, phones.alice, phones.bob, "refused"), 0);
  EXPECT_EQ(inChat(phones, phones.alice, phones.bob, "queued"), 1);
}

TEST(RefusedWrites, AMessageWhoseSaveWasRefusedIsShownOnceByTheNextPollAndKept) {
  TwoPhones phones;
  befriend(phones);
  Phone& bob = phones.bob;
  bob.device.faults->failNextWriteTo(kStoreTemp);
  ASSERT_EQ(errorOf(phones.call(phones.alice, "send", {bob.id, "hello"})), "(ok)");
  // Stops at the moment the save is refused, before time moves on to the poll that fetches the
  // message again.
  ASSERT_TRUE(phones.passUntil([&] { return bob.device.faults->failed() > 0; }, 20000));
  EXPECT_EQ(shown(phones, bob, "hello"), 0) << "not shown while it is not saved";
  phones.pass(20000);
  EXPECT_EQ(shown(phones, bob, "hello"), 1);
  // Stopping bob collects what he showed before his kernel goes, so the 1 expected below spans
  // both lives.
  phones.start(bob);
  phones.pass(10000);
  EXPECT_EQ(shown(phones, bob, "hello"), 1) << "not shown again after a restart";
  EXPECT_EQ(inChat(phones, bob, phones.alice, "hello"), 1);
}

TEST(RefusedWrites, AMessageFetchedAgainDoesNotSetTheChatsTimerBack) {
  TwoPhones phones;
  befriend(phones);
  Phone& alice = phones.alice;
  Phone& bob = phones.bob;
  ASSERT_EQ(errorOf(phones.call(alice, "setDisappear", {bob.id, 30000})), "(ok)");
  phones.pass(10000);
  ASSERT_EQ(contactOf(phones, bob, alice).value("disappearMs", 0), 30000) << "bob follows";
  // Bob's text carries the 30 s; alice's poll cannot save it, so its post stays on the network
  // while she switches the timer off.
  alice.device.faults->failNextWriteTo(kStoreTemp);
  ASSERT_EQ(errorOf(phones.call(bob, "send", {alice.id, "late"})), "(ok)");
  ASSERT_TRUE(phones.passUntil([&] { return alice.device.faults->failed() > 0; }, 20000));
  ASSERT_EQ(errorOf(phones.call(alice, "setDisappear", {bob.id, 0})), "(ok)");
  phones.pass(20000);
  // The default of -1 keeps a missing field from passing as a timer that is off.
  EXPECT_EQ(contactOf(phones, alice, bob).value("disappearMs", -1), 0);
  EXPECT_EQ(shown(phones, alice, "late"), 1);
}

TEST(RefusedWrites, AResendOfAMessageThatAlreadyDisappearedDoesNotSetTheChatsTimerBack) {
  TwoPhones phones;
  befriend(phones);
  Phone& alice = phones.alice;
  Phone& bob = phones.bob;
  ASSERT_EQ(errorOf(phones.call(bob, "send", {alice.id, "hello"})), "(ok)");
  phones.pass(10000);
  ASSERT_EQ(errorOf(phones.call(alice, "setDisappear", {bob.id, 30000})), "(ok)");
  phones.pass(10000);
  ASSERT_EQ(contactOf(phones, bob, alice).value("disappearMs", 0), 30000) << "bob follows";
  // Bob's post goes out but his store cannot keep it, so his outbox sends it again later; by then
  // alice's copy has disappeared and she has switched the timer off.
  bob.device.faults->failWritesTo(kStoreTemp, kSavesBeforeThePost);
  const Value sent = phones.call(bob, "send", {alice.id, "gone soon"});
  ASSERT_EQ(errorOf(sent), "(ok)");
  // Longer than the 30 s timer, which leaves about 10 s for delivery before alice's copy runs out.
  phones.pass(40000);
  ASSERT_EQ(shown(phones, alice, "gone soon"), 1);
  ASSERT_EQ(inChat(phones, alice, bob, "gone soon"), 0) << "its time ran out";
  ASSERT_EQ(errorOf(phones.call(alice, "setDisappear", {bob.id, 0})), "(ok)");
  // Bob's store must take writes again before the retry, or the resend could not be recorded.
  bob.device.faults->healWrites();
  // Still carrying the 30 s bob's chat has until alice's change reaches him.
  ASSERT_EQ(errorOf(phones.call(bob, "retrySend", {sent["value"]["id"]})), "(ok)");
  phones.pass(20000);
  EXPECT_EQ(contactOf(phones, alice, bob).value("disappearMs", -1), 0);
  EXPECT_EQ(shown(phones, alice, "gone soon"), 1) << "a repeat is not shown again";
  // What alice sends now stays, on both sides.
  ASSERT_EQ(errorOf(phones.call(alice, "send", {bob.id, "stays"})), "(ok)");
  // Twice the old 30 s timer: had the resend switched it back on, "stays" would be gone from both
  // chats by now.
  phones.pass(60000);
  EXPECT_EQ(inChat(phones, alice, bob, "stays"), 1);
  EXPECT_EQ(inChat(phones, bob, alice, "stays"), 1);
}

TEST(RefusedWrites, AReadTheDiskRefusesKeepsTheCountAndSaysUnsaved) {
  TwoPhones phones;
  befriend(phones);
  Phone& alice = phones.alice;
  Phone& bob = phones.bob;
  for (const char* text : {"one", "two"}) ASSERT_EQ(errorOf(phones.call(alice, "send", {bob.id, text})), "(ok)");
  phones.pass(20000);
  ASSERT_EQ(contactOf(phones, bob, alice).value("unread", 0), 2);

  // The read mark is saved with the settings, not the store, so this is the write to refuse.
  bob.device.faults->failNextWriteTo(kSettingsTemp);
  EXPECT_EQ(errorOf(phones.call(bob, "setActive", {alice.id})), kChangeUnsaved);
  // The count in memory must not run ahead of the disk; the restart below then finds the same 2.
  EXPECT_EQ(contactOf(phones, bob, alice).value("unread", 0), 2) << "what a restart would show";
  phones.start(bob);
  EXPECT_EQ(contactOf(phones, bob, alice).value("unread", 0), 2);

  EXPECT_EQ(errorOf(phones.call(bob, "setActive", {alice.id})), "(ok)");
  // A chat with nothing unread has no "unread" field at all, so its absence is checked rather than
  // a 0.
  EXPECT_FALSE(contactOf(phones, bob, alice).contains("unread"));
  phones.start(bob);
  EXPECT_FALSE(contactOf(phones, bob, alice).contains("unread"));
}

}  // namespace
}  // namespace kx
