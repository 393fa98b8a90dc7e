/*
 * Drives the contact operations mostly through named kernel calls, from adding, listing and
 * searching to comparing safety numbers, and checks both the answers and the state left behind. A
 * refused call yields its error text as the value, so refusals are compared as strings. Tests
 * often append messages or requests straight to the account's store, or note an identity key for a
 * peer, to set up what a conversation would have produced. Where work goes on in the background,
 * the loop is turned before the outcome is checked.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kernel/contacts/contact_book.h"
#include "kernel/contacts/contact_symbols.h"
#include "kernel/contacts/safety_numbers.h"
#include "kernel/kernel_error.h"
#include "kernel/net/base64.h"
#include "kernel/storage/account_files.h"
#include "kernel/storage/storage_error.h"
#include "tests/support/account_device.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

// An account ID here is "05" and 64 hex digits, 66 characters in lower case; the identity key
// below is 64 hex digits.
const std::string kPeer = "05" + std::string(62, 'a') + "01";
const std::string kPeerKey = std::string(63, 'b') + "c";

struct Contacts : ::testing::Test {
  test::KernelOnDisk k;
  void SetUp() override { ASSERT_TRUE(k.call("createAccount")["ok"]); }
  // A reference into the live store: what a test pushes is seen by the next call without a save.
  Value& store() { return k.profile().accounts()->store(); }
  void noteKey(const std::string& peer, const std::string& key) {
    test::runTask(k.loop, k.profile().accounts()->noteIdentity(peer, key));
  }
  std::string digits() { return k.value("safetyNumber", {kPeer})["digits"]; }
  // Goes through listContacts, so it sees what a caller would see; a peer that is not listed gives
  // a null value, which equals neither true nor false.
  Value contact(const std::string& peer) {
    for (const auto& c : k.value("listContacts")) {
      if (c["id"] == peer) return c;
    }
    return Value();
  }
};

TEST(ContactBook, AFailedSaveTakesBackOnlyTheContactItAdded) {
  EventLoop loop;
  test::AccountDevice device;
  test::runTask(loop, device.accounts.createAccount());
  const std::string stranger = "05" + std::string(64, 'e');
  // With writes suspending on the loop, the add is still waiting for its save when startTracked
  // returns, which leaves room to push the stranger's entry before the failure is known.
  device.db->suspendWritesOn(loop);
  device.db->failWrite(1);
  test::TaskOutcome<Value> adding;
  test::startTracked(addContact(device.accounts, kPeer, "Ada", 1), adding);
  // A stranger's first message arrives and is saved while the contact is being saved.
  device.accounts.store()["contacts"].push_back({{"id", stranger}, {"name", ""}, {"addedAt", 2}, {"request", true}});
  test::TaskOutcome<void> saving;
  test::startTracked(device.accounts.saveStore(), saving);
  // The bound turns a save that never finishes into a failed assertion below instead of a test
  // that hangs.
  for (int i = 0; i < 1000 && !(adding.done && saving.done); ++i) loop.runUntilIdle();
  ASSERT_TRUE(adding.done && saving.done);
  EXPECT_THROW(adding.take(), StoreError);
  const Value& contacts = device.accounts.store()["contacts"];
  // Undoing the add by restoring an earlier copy of the list, or by dropping the last entry, would
  // lose the stranger or keep the wrong contact.
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0]["id"], stranger);

  // Accepting that request fails too: the request comes back as it was.
  device.db->failWrite(1);
  EXPECT_THROW(test::runTask(loop, addContact(device.accounts, stranger, "Eve", 3)), StoreError);
  EXPECT_EQ(device.accounts.store()["contacts"][0]["request"], true);
  EXPECT_EQ(device.accounts.store()["contacts"][0]["name"], "");
  forgetSigningKeys(device.accounts.me()->id);
}

TEST(ContactsWithoutAccount, AreRefused) {
  test::KernelOnDisk k;
  // Adding reports the missing account, while listing and searching answer with an empty array.
  EXPECT_EQ(k.value("addContact", {kPeer, ""}), "There is no account yet.");
  EXPECT_EQ(k.value("listContacts"), Value::array());
  EXPECT_EQ(k.value("search", {"a"}), Value::array());
}

TEST_F(Contacts, AddedFromAnythingThatHoldsAnId) {
  // The ID is given in capitals in the middle of a sentence and must come back in lower case,
  // equal to kPeer.
  std::string upper = kPeer;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int changedBefore = k.events("api:changed");
  const Value added = k.value("addContact", {"Hi! Add me: nodra://c/" + upper + " thanks", "  Ada Lovelace  "});
  EXPECT_EQ(added["id"], kPeer);
  EXPECT_EQ(added["name"], "Ada Lovelace");
  EXPECT_TRUE(added["addedAt"].is_number());
  EXPECT_EQ(k.events("api:changed"), changedBefore + 1);

  EXPECT_EQ(k.value("addContact", {kPeer, ""})["name"], "Ada Lovelace") << "an empty name keeps the old one";
  // A new name replaces the old one but is cut to 40 characters. Adding the same ID three times
  // still leaves one contact.
  EXPECT_EQ(k.value("addContact", {kPeer, std::string(50, 'n')})["name"], std::string(40, 'n'));
  EXPECT_EQ(k.value("listContacts").size(), 1u);

  const std::string own = k.value("getAccount")["id"];
  EXPECT_EQ(k.value("addContact", {own, ""}), "That is your own ID.");
  EXPECT_EQ(k.value("addContact", {"05xyz", ""}), "That does not look like a kestrix link or account ID.");
  // An argument that is not a string gets the same refusal as unreadable text, not a type error.
  EXPECT_EQ(k.value("addContact", {42, ""}), "That does not look like a kestrix link or account ID.");

  // A request becomes a contact when added.
  const std::string stranger = "05" + std::string(64, 'd');
  store()["contacts"].push_back({{"id", stranger}, {"name", ""}, {"addedAt", 1}, {"request", true}});
  EXPECT_EQ(k.value("addContact", {stranger, "Bob"})["request"], false);
}

TEST_F(Contacts, ListedNewestChatFirstAndSearched) {
  const std::string older = "05" + std::string(64, '1');
  const std::string newer = "05" + std::string(64, '2');
  // The literals are split because a hex escape swallows the hex digits after it: \x86 directly
  // followed by "b" would be read as one longer number.
  k.value("addContact", {older,
                         "\xC3\x86"
                         "bleg\xC3\xA5rd"});
  k.value("addContact", {newer, ""});
  auto& messages = store()["messages"];
  messages.push_back({{"id", "m1"}, {"peer", older}, {"out", false}, {"text", "apple pie"}, {"ts", 5000}});
  messages.push_back({{"id", "m2"}, {"peer", older}, {"out", true}, {"text", "Apple crumble"}, {"ts", 6000}});
  // This notice has by far the latest time and the search word in its text: it must not become the
  // chat's last message, yet the plain search does find it.
  messages.push_back(
      {{"id", "n1"}, {"peer", older}, {"out", false}, {"system", "gap"}, {"text", "apple"}, {"ts", 9e15}});
  messages.push_back({{"id", "m3"}, {"peer", newer}, {"out", false}, {"text", "hello"}, {"ts", 4000}});

  const Value list = k.value("listContacts");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], older) << "its newest message is the newer one; notices do not count";
  EXPECT_EQ(list[0]["last"], (Value{{"text", "Apple crumble"}, {"ts", 6000}, {"out", true}}));
  EXPECT_EQ(list[1]["last"]["text"], "hello");
  EXPECT_EQ(list[0]["verified"], false);
  EXPECT_EQ(list[0]["keyChanged"], false);

  // The term is trimmed and lower-cased beyond ASCII, so a small æ followed by capitals finds a
  // name that starts with a capital Æ.
  const Value hits = k.value("search", {"  \xC3\xA6"
                                        "BLE  "});
  ASSERT_GE(hits.size(), 1u);
  EXPECT_EQ(hits[0], (Value{{"peer", older},
                            {"name",
                             "\xC3\x86"
                             "bleg\xC3\xA5rd"},
                            {"kind", "contact"}}));
  // Hits come newest first, by times 9e15, 6000 and 5000, whatever the case of the stored text.
  const Value apple = k.value("search", {"APPLE"});
  ASSERT_EQ(apple.size(), 3u) << apple.dump();
  EXPECT_EQ(apple[0]["kind"], "message");
  EXPECT_EQ(apple[0]["messageId"], "n1");
  EXPECT_EQ(apple[1]["messageId"], "m2");
  EXPECT_EQ(apple[2]["messageId"], "m1");
  // Ten 2s match nothing but the second contact's ID. The label is the first six characters, an
  // ellipsis and the last four.
  const Value byId = k.value("search", {std::string(10, '2')});
  ASSERT_EQ(byId.size(), 1u);
  EXPECT_EQ(byId[0]["name"],
            "052222\xE2\x80\xA6"
            "2222")
      << "an unnamed contact shows its shortened ID";
  // A blank term is empty once trimmed and finds nothing, rather than matching everything.
  EXPECT_EQ(k.value("search", {"   "}), Value::array());
}

TEST_F(Contacts, MessagesStoredWithAnIdInCapitalsStillBelongToTheirChat) {
  const std::string peer = "05" + std::string(64, 'e');
  const std::string other = "05" + std::string(64, 'f');
  k.value("addContact", {peer, "Eve"});
  k.value("addContact", {other, "Fay"});
  auto& messages = store()["messages"];
  messages.push_back({{"id", "m1"}, {"peer", peer}, {"out", false}, {"text", "first"}, {"ts", 100}});
  // The capitals are what is tested: at time 300 this message puts Eve's chat ahead of Fay's at
  // 200. If it were missed, Eve's newest would be 100 and the order would flip.
  messages.push_back({{"id", "m2"}, {"peer", "05" + std::string(64, 'E')}, {"out", true}, {"text", "caps \xC3\xA6"}, {"ts", 300}});
  messages.push_back({{"id", "m3"}, {"peer", other}, {"out", false}, {"text", "between"}, {"ts", 200}});
  messages.push_back({{"id", "n1"}, {"peer", peer}, {"system", "gap"}, {"text", "notice text"}, {"ts", 400}});
  messages.push_back({{"id", "x1"}, {"peer", "05" + std::string(64, '9')}, {"text", "a stranger"}, {"ts", 500}});

  const Value list = k.value("listContacts");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], peer);
  EXPECT_EQ(list[0]["last"]["text"], "caps \xC3\xA6");

  // What each chat takes: its texts in UTF-8 bytes, notices and strangers left out.
  std::map<std::string, int64_t> use;
  for (const auto& u : k.value("storageUse")) use[u["peer"].get<std::string>()] = u["textBytes"].get<int64_t>();
  // "first" takes 5 bytes; "caps " takes 5 more and æ 2, which makes 7; "between" takes 7.
  EXPECT_EQ(use, (std::map<std::string, int64_t>{{peer, 5 + 7}, {other, 7}}));
}

TEST_F(Contacts, TheMessageSearchAsksForMessagesOnly) {
  const std::string apple = "05" + std::string(64, '3');
  k.value("addContact", {apple, "Apple grower"});
  auto& messages = store()["messages"];
  // 600 messages exceed the largest limit of 500, so the cap shows in the table below. Times rise
  // with the index, which makes a599 the newest.
  for (int i = 0; i < 600; ++i) {
    messages.push_back({{"id", "a" + std::to_string(i)}, {"peer", apple}, {"out", false}, {"text", "an apple a day"}, {"ts", 1000 + i}});
  }
  // The latest time of all, so this message would lead the hits if those without a contact were
  // let in.
  messages.push_back({{"id", "lost"}, {"peer", "05" + std::string(64, '4')}, {"text", "apple from nobody"}, {"ts", 99999}});

  const Value plain = k.value("search", {"apple"});
  // Without options the limit is 50, and the contact takes one of those places.
  ASSERT_EQ(plain.size(), 50u);
  EXPECT_EQ(plain[0]["kind"], "contact") << "the command centre's search still leads with the contact";
  EXPECT_EQ(plain[1]["messageId"], "a599");

  struct Case {
    Value options;
    size_t hits;
  };
  // The limit defaults to 50 and is held between 1 and 500, so 100000 gives 500 and -3 gives 1.
  // Only a boolean true narrows the search to messages: with "yes" the contact still leads, though
  // the limit of 3 counts. Options that are not an object act like none.
  for (const auto& [options, hits] : std::vector<Case>{{{{"messages", true}}, 50},
                                                        {{{"messages", true}, {"limit", 200}}, 200},
                                                        {{{"messages", true}, {"limit", 100000}}, 500},
                                                        {{{"messages", true}, {"limit", -3}}, 1},
                                                        {{{"messages", "yes"}, {"limit", 3}}, 3},
                                                        {"nonsense", 50}}) {
    const Value found = k.value("search", {"apple", options});
    ASSERT_EQ(found.size(), hits) << options.dump();
    const bool onlyMessages = options.is_object() && options.value("messages", Value()) == true;
    EXPECT_EQ(found[0]["kind"], onlyMessages ? "message" : "contact") << options.dump();
    for (const auto& hit : found) EXPECT_NE(hit.value("messageId", ""), "lost") << "a message without a contact is not found";
  }
  const Value newestFirst = k.value("search", {"apple", Value{{"messages", true}, {"limit", 3}}});
  EXPECT_EQ(newestFirst[2]["messageId"], "a597");

  // One chat only, for finding in it; chain notices are not messages to find.
  const std::string other = "05" + std::string(64, '5');
  k.value("addContact", {other, "Orchard"});
  messages.push_back({{"id", "o1"}, {"peer", other}, {"text", "apple tree"}, {"ts", 5}});
  messages.push_back({{"id", "o2"}, {"peer", other}, {"system", "gap"}, {"text", "apple notice"}, {"ts", 6}});
  // The peer option leaves out the 600 messages of the other chat, and messages-only leaves out
  // the notice o2, so o1 remains.
  const Value inChat = k.value("search", {"APPLE", Value{{"messages", true}, {"peer", "05" + std::string(64, '5')}}});
  ASSERT_EQ(inChat.size(), 1u) << inChat.dump();
  EXPECT_EQ(inChat[0]["messageId"], "o1");
  EXPECT_EQ(k.value("search", {"apple notice"}).size(), 1u) << "the command centre still finds notices";
  EXPECT_EQ(k.value("search", {"apple", Value{{"messages", true}, {"peer", "05" + std::string(64, '9')}}}), Value::array());
}

TEST_F(Contacts, TheSafetyNumberWaitsForTheFirstKey) {
  k.value("addContact", {kPeer, "Ada"});
  // Without a key for the peer there is nothing to compute from, so the call refuses until noteKey
  // has run.
  EXPECT_EQ(k.value("safetyNumber", {kPeer}), "The number is shown once you have exchanged the first message.");
  noteKey(kPeer, kPeerKey);
  const Value n = k.value("safetyNumber", {kPeer});
  const std::string d = n["digits"];
  ASSERT_EQ(d.size(), 60u);
  ASSERT_EQ(n["groups"].size(), 12u);
  // The 60 digits form 12 groups of 5, so the last group starts at digit 55.
  EXPECT_EQ(n["groups"][11], d.substr(55));
  EXPECT_EQ(n["qr"], "nodra-safety:2:" + d);
  EXPECT_EQ(n["verified"], false);
  EXPECT_EQ(n["mismatchHeld"], false);
}

TEST_F(Contacts, ComparingSetsTheMarkOrAHold) {
  k.value("addContact", {kPeer, "Ada"});
  noteKey(kPeer, kPeerKey);
  const std::string d = digits();
  std::string typed;
  // Groups are followed by a space and by " - " in turn, as a person might type them; the
  // comparison must look past the separators.
  for (size_t i = 0; i < 60; i += 5) typed += d.substr(i, 5) + (i % 10 ? " - " : " ");
  EXPECT_EQ(k.value("verifySafety", {kPeer, typed}), true);
  EXPECT_EQ(contact(kPeer)["verified"], true);
  EXPECT_EQ(k.value("safetyNumber", {kPeer})["verified"], true);

  // An older version is recognised by its prefix and answered before the digits count, so the mark
  // survives although the digits are the right ones.
  EXPECT_EQ(k.value("verifySafety", {kPeer, "nodra-safety:1:" + d}),
            "Your contact's app shows an older version of the number. Ask your contact to update, and compare again.");
  EXPECT_EQ(contact(kPeer)["verified"], true) << "an old-version scan leaves no hold";

  std::string wrong = d;
  // One wrong digit at the very end is enough to take the mark away and set a hold.
  wrong[59] = wrong[59] == '0' ? '1' : '0';
  EXPECT_EQ(k.value("verifySafety", {kPeer, "nodra-safety:2:" + wrong}),
            "The numbers do not match. Check the number together with your contact again.");
  EXPECT_EQ(contact(kPeer)["verified"], false);
  EXPECT_EQ(k.value("safetyNumber", {kPeer})["mismatchHeld"], true);
  // Null stands for confirming without giving a number. It is refused while the hold lasts, and
  // restartCompare below lifts the hold.
  EXPECT_EQ(k.value("verifySafety", {kPeer, nullptr}),
            "The numbers do not match. Check the number together with your contact again.")
      << "a hold stops confirming by eye";
  EXPECT_EQ(k.value("verifySafety", {kPeer, "123"}),
            "The numbers do not match. Check the number together with your contact again.");
  // This and unverify return the resulting mark, which is false in both cases; restarting clears
  // the way but does not verify.
  EXPECT_EQ(k.value("restartCompare", {kPeer}), false);
  EXPECT_EQ(k.value("verifySafety", {kPeer, nullptr}), true);
  EXPECT_EQ(k.value("unverify", {kPeer}), false);
  EXPECT_EQ(contact(kPeer)["verified"], false);
}

TEST_F(Contacts, AChangedKeyUndoesTheMarkUntilAcknowledged) {
  k.value("addContact", {kPeer, "Ada"});
  noteKey(kPeer, kPeerKey);
  // No hold exists yet, so confirming without a number sets the mark for the first key.
  EXPECT_EQ(k.value("verifySafety", {kPeer, nullptr}), true);
  std::string wrong = digits();
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  k.value("verifySafety", {kPeer, wrong});  // leaves a hold on the old key

  noteKey(kPeer, std::string(64, 'e'));
  // The clean-up after a key change runs in the background; these turns let it finish before the
  // state is read.
  for (int i = 0; i < 50; ++i) k.loop.runUntilIdle();
  Value c = contact(kPeer);
  EXPECT_EQ(c["keyChanged"], true);
  EXPECT_EQ(c["verified"], false);
  EXPECT_EQ(k.value("safetyNumber", {kPeer})["keyChanged"], true);
  EXPECT_FALSE(k.profile().settings()->get("safetyMismatch")->contains(kPeer)) << "a hold on a replaced key is pruned";

  // Acknowledging clears the warning but does not bring the mark back. The contact has to be
  // verified again, which then ties the mark to the new key.
  EXPECT_EQ(k.value("ackKeyChange", {kPeer}), true);
  EXPECT_EQ(contact(kPeer)["keyChanged"], false);
  EXPECT_EQ(contact(kPeer)["verified"], false) << "the mark named the old key";
  EXPECT_EQ(k.value("verifySafety", {kPeer, nullptr}), true);
  EXPECT_EQ(contact(kPeer)["verified"], true);
}

TEST(ContactsWithUnreadableSettings, AreAllHeldUntilTheFileReadsAgain) {
  // Shared so that the directory outlives the first kernel and the second opens the same profile.
  auto dir = std::make_shared<test::TempDir>();
  const std::string settingsPath = std::string(kProfileDirectory) + "/" + kSettingsFile;
  const std::string other = "05" + std::string(62, 'c') + "02";
  {
    // The block ends this kernel before the second one starts, so the second has to read the
    // settings from disk.
    test::KernelOnDisk first(dir);
    ASSERT_TRUE(first.call("createAccount")["ok"]);
    first.value("addContact", {kPeer, "Ada"});
    first.value("addContact", {other, "Bo"});
    test::runTask(first.loop, first.profile().accounts()->noteIdentity(kPeer, kPeerKey));
    ASSERT_EQ(first.value("verifySafety", {kPeer, nullptr}), true);
    // Pending settings writes must finish first; a late one would replace the unreadable bytes
    // written next.
    test::runTask(first.loop, first.profile().settings()->drain());
    test::runTask(first.loop, first.profile().files()->writeFile(settingsPath, Bytes(80, 0x5a)));
  }
  test::KernelOnDisk second(dir);
  ASSERT_EQ(second.value("prefs")["settingsFrozen"], true);
  const auto holds = *second.profile().settings()->get("safetyMismatch");
  // With the saved marks and holds unreadable, each contact gets a hold that names no key, even
  // the one that was never verified.
  EXPECT_EQ(holds[kPeer], "m:unreadable");
  EXPECT_EQ(holds[other], "m:unreadable");
  // The hold applies to the very key that was verified before the file was damaged.
  EXPECT_TRUE(holdApplies(*second.profile().settings(), kPeer, kPeerKey, std::nullopt));
  EXPECT_EQ(second.value("safetyNumber", {kPeer}), "The number cannot be shown right now. Try again later.");
  for (const auto& c : second.value("listContacts")) EXPECT_EQ(c["verified"], false) << c.dump();
  // The same 80 bytes are still there, so neither loading nor listing has written over the file.
  EXPECT_EQ(test::runTask(second.loop, second.profile().files()->readFile(settingsPath)), Bytes(80, 0x5a))
      << "the holds live in memory only";
}

TEST_F(Contacts, SymbolsArriveWithALaterListing) {
  k.value("addContact", {kPeer, "Ada"});
  // The symbols are derived from keys, so the peer needs one before the listing can start the
  // work.
  noteKey(kPeer, kPeerKey);
  const int changedBefore = k.events("api:changed");
  EXPECT_FALSE(contact(kPeer).contains("symbols")) << "the first request only starts the work";
  for (int i = 0; i < 10; ++i) k.loop.runUntilIdle();
  // The change event tells a listener to list again, and that second listing carries the symbols.
  EXPECT_GT(k.events("api:changed"), changedBefore);
  const Value symbols = contact(kPeer)["symbols"];
  ASSERT_TRUE(symbols.is_object());
  EXPECT_EQ(symbols["symbols"].size(), 4u);
  EXPECT_LT(symbols["digit"].get<int>(), 10);
}

TEST(ContactSymbolsOf, BothSidesSeeTheSameAndBadKeysAreRefused) {
  Bytes a(32, 1), b(32, 2);
  b[31] = 0;
  // Each side passes its own key first, so the result must not depend on the order of the two.
  const auto ab = contactSymbols(a, b);
  const auto ba = contactSymbols(b, a);
  EXPECT_EQ(ab.symbols, ba.symbols);
  EXPECT_EQ(ab.digit, ba.digit);
  auto failure = [](const Bytes& x, const Bytes& y) {
    try {
      (void)contactSymbols(x, y);
    } catch (const KernelError& e) {
      return std::string(e.what());
    }
    // An empty string means nothing was thrown, so a refusal that fails to come shows up as a
    // mismatch with the expected text.
    return std::string();
  };
  EXPECT_EQ(failure(a, a), "The two keys must differ.");
  EXPECT_EQ(failure(Bytes(31, 1), b), "Each key must be 32 bytes.");
}

}  // namespace
}  // namespace kx
