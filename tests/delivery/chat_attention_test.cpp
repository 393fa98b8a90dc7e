/*
 * Follows what happens around a chat when messages arrive: unread counts, events for the window,
 * notifications, and the pins, mutes, archive and drafts kept in settings. The Attention tests
 * feed records straight into ChatAttention and read the events it emits through its hook, with
 * visibility, lock state and settings set beforehand. The ChatState tests go through a whole
 * kernel on disk instead, calling it by method name and reading the contact listing. Both kinds
 * rest on the same settings, such as "mutes" and "archived", so a change in their form affects
 * both.
 */
#include <gtest/gtest.h>

#include <map>

#include "kernel/chats/chat_attention.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/protocol/bytes_json.h"
#include "kernel/protocol/cbor_values.h"
#include "tests/support/account_device.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');

// Members are built in declaration order, and attention refers to the device, the settings and,
// through its hooks, to events and locked. It therefore has to stay last, which also makes it the
// first to be destroyed.
struct Attention : ::testing::Test {
  EventLoop loop;
  test::AccountDevice device;
  SettingsStore settings{std::make_unique<SealedJsonFile>(device.files, "nodra", kSettingsFile, device.device,
                                                          [] { return SettingsStore::defaults(); }),
                         [] {}};
  bool locked = false;
  std::vector<std::pair<std::string, Value>> events;
  ChatAttention attention{device.accounts, settings, device.clock,
                          ChatAttention::Hooks{[this](const std::string& c, const Value& v) { events.emplace_back(c, v); },
                                               [this] { return locked; }, {}}};

  // The settings are loaded before anything reads them, and the account exists before the contact
  // is added to it. The name "Ada" is what later appears as the notification title.
  void SetUp() override {
    test::runTask(loop, settings.load());
    test::runTask(loop, device.accounts.createAccount());
    test::runTask(loop, addContact(device.accounts, kAda, "Ada", 1));
  }
  void TearDown() override { forgetSigningKeys(device.accounts.me()->id); }
  void receive(Value record) { test::runTask(loop, attention.incoming({std::move(record)})); }
  // The text doubles as the message id, so two records in one test are distinct as long as their
  // texts differ.
  static Value text(const std::string& t) { return {{"id", t}, {"peer", kAda}, {"out", false}, {"text", t}, {"ts", 1}}; }
  int count(const std::string& channel) const {
    int n = 0;
    for (const auto& e : events) n += e.first == channel;
    return n;
  }
  // Searches from the newest event back; a channel that has had no event gives null.
  Value last(const std::string& channel) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->first == channel) return it->second;
    }
    return Value();
  }
};

TEST_F(Attention, HiddenMessagesCountAndBecomingVisibleClearsTheActiveChat) {
  // The window counts as visible from the start, so making Ada's chat active is enough for the
  // first message to be taken as read.
  test::runTask(loop, attention.setActive(kAda));
  receive(text("read at once"));
  EXPECT_EQ(attention.unreadTotal(), 0) << "visible and active: being read";
  test::runTask(loop, attention.setVisible(false));
  receive(text("while away"));
  receive(text("and another"));
  EXPECT_EQ(attention.unreadTotal(), 2);
  EXPECT_EQ(last("api:unread"), 2);
  // All three messages were shown, including the one read at once; only the two that came while
  // hidden were counted.
  EXPECT_EQ(count("api:message"), 3);
  // Showing the window again clears the count of the chat that is still active, and the call
  // answers true.
  EXPECT_TRUE(test::runTask(loop, attention.setVisible(true)));
  EXPECT_EQ(attention.unreadTotal(), 0);
  EXPECT_EQ(last("api:unread"), 0);
}

TEST_F(Attention, NoticesAreShownButNeitherCountedNorNotified) {
  test::runTask(loop, attention.setVisible(false));
  Value gap = text("2 messages have not arrived (3–4).");
  gap["system"] = "gap";
  receive(gap);
  // Of the three records only the "gap" notice gets through: one with another system kind and one
  // without a peer are dropped without an event.
  Value odd = text("odd");
  odd["system"] = "other";
  receive(odd);
  receive(Value{{"id", "x"}, {"text", "no peer"}});
  EXPECT_EQ(count("api:message"), 1);
  EXPECT_EQ(count("api:notify"), 0);
  EXPECT_EQ(attention.unreadTotal(), 0);
}

TEST_F(Attention, NotificationsFollowTheDetailLevelTheLockAndMutes) {
  test::runTask(loop, attention.setVisible(false));
  test::runTask(loop, settings.changeSetting("notifyDetail", "full"));
  receive(text("secret plans"));
  EXPECT_EQ(last("api:notify"), (Value{{"peer", kAda}, {"title", "Ada"}, {"body", "secret plans"}}));
  // The lock overrides the detail level: it is still "full", yet title and body both become null
  // and only the peer is left.
  locked = true;
  receive(text("while locked"));
  EXPECT_EQ(last("api:notify"), (Value{{"peer", kAda}, {"title", nullptr}, {"body", nullptr}}))
      << "a locked profile names nobody and shows nothing";
  EXPECT_EQ(count("api:message"), 1) << "nothing is shown while locked";
  locked = false;
  test::runTask(loop, settings.changeSetting("mutes", Value{{kAda, "always"}}));
  const int before = count("api:notify");
  receive(text("muted"));
  EXPECT_EQ(count("api:notify"), before);
  // The three are the first message, the one received while locked and the muted one; neither the
  // lock nor a mute keeps a message from being counted.
  EXPECT_EQ(attention.unreadTotal(), 3) << "muted messages still count";
}

TEST_F(Attention, BlockedSendersAreHiddenOrNeverNotified) {
  test::runTask(loop, attention.setVisible(false));
  // An entry without muteOnly hides the sender altogether: no event and no count. With muteOnly
  // set, as further down, the message is shown and counted and just the notification is left out.
  test::runTask(loop, settings.changeSetting("uiPrefs", Value{{"blocks", {{"list", Value::array({{{"contactId", kAda}}})}}}}));
  receive(text("from a blocked sender"));
  EXPECT_EQ(count("api:message") + count("api:notify"), 0);
  EXPECT_EQ(attention.unreadTotal(), 0);
  test::runTask(loop, settings.changeSetting("uiPrefs", Value{{"blocks", {{"list", Value::array({{{"contactId", kAda}, {"muteOnly", true}}})}}}}));
  receive(text("muted, not hidden"));
  EXPECT_EQ(count("api:message"), 1);
  EXPECT_EQ(attention.unreadTotal(), 1);
  EXPECT_EQ(count("api:notify"), 0);
}

TEST_F(Attention, AKeywordMarksTheNotification) {
  test::runTask(loop, attention.setVisible(false));
  // Three keywords for three rules: "art" applies everywhere, "gala" is switched off, and "opera"
  // is limited to a chat other than Ada's, so the last two must not match here.
  const Value keywords = {{"list", Value::array({{{"id", "k1"}, {"word", "art"}}, {{"id", "k2"}, {"word", "gala"}, {"active", false}},
                                                  {{"id", "k3"}, {"word", "opera"}, {"chatIds", Value::array({"05" + std::string(64, 'b')})}}})}};
  test::runTask(loop, settings.changeSetting("uiPrefs", Value{{"keywords", keywords}}));
  // A keyword matches as a whole word, whatever its case. Punctuation ends a word, as in "(art)",
  // while a neighbouring letter or digit does not, as in "a party", "art2" and the non-ASCII
  // letter before "art". That last literal is written in two pieces because the "a" after \xA6
  // would otherwise be read as part of the hex escape.
  for (const auto& [message, alerts] : std::vector<std::pair<std::string, bool>>{
           {"Modern ART!", true}, {"a party", false}, {"art", true}, {"the gala", false}, {"opera tonight", false},
           {"\xC3\xA6" "art", false}, {"art2", false}, {"(art)", true}}) {
    receive(text(message));
    EXPECT_EQ(last("api:notify").value("kind", ""), alerts ? "keyword" : "") << message;
  }
}

TEST_F(Attention, AGroupMessageIsNotifiedUnderTheGroupsNameAsItsSendersMessagesAre) {
  const std::string gid(32, 'a');
  test::runTask(loop, settings.changeSetting("notifyDetail", "full"));
  // Unlike incoming(), this call is given the group's name and the sender separately: the name
  // becomes the title, while mutes and blocks are checked for the sender and the group alike.
  attention.groupArrived(gid, "Crew", kAda, "hello all");
  EXPECT_EQ(count("api:notify"), 0) << "nothing while the window is seen";
  test::runTask(loop, attention.setVisible(false));
  attention.groupArrived(gid, "Crew", kAda, "hello all");
  EXPECT_EQ(last("api:notify"), (Value{{"peer", "g:" + gid}, {"title", "Crew"}, {"body", "hello all"}}));

  const int before = count("api:notify");
  test::runTask(loop, settings.changeSetting("mutes", Value{{kAda, "always"}}));
  attention.groupArrived(gid, "Crew", kAda, "muted sender");
  // Replaces the whole mutes value, so the sender's mute is gone and the group's own mute is what
  // silences the next message.
  test::runTask(loop, settings.changeSetting("mutes", Value{{"g:" + gid, "always"}}));
  attention.groupArrived(gid, "Crew", kAda, "muted group");
  // Mutes are emptied so that the block alone has to silence the next message.
  test::runTask(loop, settings.changeSetting("mutes", Value::object()));
  test::runTask(loop, settings.changeSetting("uiPrefs", Value{{"blocks", {{"list", Value::array({{{"contactId", kAda}, {"muteOnly", true}}})}}}}));
  attention.groupArrived(gid, "Crew", kAda, "blocked sender");
  EXPECT_EQ(count("api:notify"), before);

  const Value keywords = {{"list", Value::array({{{"id", "k1"}, {"word", "art"}}})}};
  // Also removes the block, since uiPrefs is replaced as a whole; otherwise the message below
  // would stay silent.
  test::runTask(loop, settings.changeSetting("uiPrefs", Value{{"keywords", keywords}}));
  // With "sender" the title stays and the body is null, but a keyword hit is still marked. Once
  // locked, the mark disappears too.
  test::runTask(loop, settings.changeSetting("notifyDetail", "sender"));
  attention.groupArrived(gid, "Crew", kAda, "art tonight");
  EXPECT_EQ(last("api:notify"), (Value{{"peer", "g:" + gid}, {"title", "Crew"}, {"body", nullptr}, {"kind", "keyword"}}));
  locked = true;
  attention.groupArrived(gid, "Crew", kAda, "art tonight");
  EXPECT_EQ(last("api:notify"), (Value{{"peer", "g:" + gid}, {"title", nullptr}, {"body", nullptr}}))
      << "nothing told while locked";
}

TEST_F(Attention, AMessageTakesItsChatOutOfTheArchive) {
  test::runTask(loop, settings.changeSetting("archived", Value::array({kAda})));
  receive(text("back again"));
  EXPECT_EQ(settings.get("archived"), Value::array());
}

// One contact per letter, named by it.
std::vector<std::string> addContacts(test::KernelOnDisk& k, const std::string& letters) {
  std::vector<std::string> peers;
  for (char c : letters) {
    // The letter is repeated 64 times after the prefix, so different letters give different ids
    // and the name tells which contact it is.
    peers.push_back("05" + std::string(64, c));
    k.value("addContact", {peers.back(), std::string(1, c)});
  }
  return peers;
}

TEST(ChatState, PinsMutesArchiveAndDrafts) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  const std::vector<std::string> peers = addContacts(k, "abcdef");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(k.value("setPinned", {peers[i], true}), (Value{{"ok", true}}));
  // The list already holds its five pins here, so "already" is decided before "full". The unknown
  // id further down gets "invalid" with the list just as full.
  EXPECT_EQ(k.value("setPinned", {peers[0], true}), (Value{{"ok", false}, {"error", "already"}}));
  EXPECT_EQ(k.value("setPinned", {peers[5], true}), (Value{{"ok", false}, {"error", "full"}}));
  EXPECT_EQ(k.profile().settings()->get("pins")->size(), 5u);
  EXPECT_EQ(k.value("setPinned", {"05" + std::string(64, '9'), true}), (Value{{"ok", false}, {"error", "invalid"}}));

  // A timed mute is stored as a number. An unknown period is refused, and null removes the entry
  // instead of storing a null.
  EXPECT_EQ(k.value("setMuted", {peers[0], "hour"}), (Value{{"ok", true}}));
  EXPECT_TRUE((*k.profile().settings()->get("mutes"))[peers[0]].is_number());
  EXPECT_EQ(k.value("setMuted", {peers[0], "fortnight"}), (Value{{"ok", false}, {"error", "invalid"}}));
  EXPECT_EQ(k.value("setMuted", {peers[0], nullptr}), (Value{{"ok", true}}));
  EXPECT_FALSE(k.profile().settings()->get("mutes")->contains(peers[0]));

  EXPECT_EQ(k.value("setArchived", {peers[1], true}), (Value{{"ok", true}}));
  EXPECT_EQ(*k.profile().settings()->get("archived"), Value::array({peers[1]}));

  EXPECT_EQ(k.value("setDraft", {peers[2], "half a thought"}), (Value{{"ok", true}}));
  EXPECT_EQ(k.value("draft", {peers[2]}), "half a thought");
  // A draft that is too long is cut to 4000 characters and still accepted, not refused.
  EXPECT_EQ(k.value("setDraft", {peers[2], std::string(5000, 'x')}), (Value{{"ok", true}}));
  EXPECT_EQ(k.value("draft", {peers[2]}).get<std::string>().size(), 4000u);
  // A draft of spaces alone clears the one saved before it.
  EXPECT_EQ(k.value("setDraft", {peers[2], "   "}), (Value{{"ok", true}}));
  EXPECT_EQ(k.value("draft", {peers[2]}), "");
}

TEST(ChatState, TheContactListingCarriesIt) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  const std::vector<std::string> peers = addContacts(k, "abcd");
  k.value("setPinned", {peers[2], true});
  k.value("setPinned", {peers[0], true});
  k.value("setMuted", {peers[0], "always"});
  k.value("setMuted", {peers[1], "hour"});
  k.value("setArchived", {peers[3], true});
  k.value("setDraft", {peers[1], "half a thought"});
  SettingsStore& settings = *k.profile().settings();
  // Counts as the attention keeper writes them, with entries a damaged file might hold.
  test::runTask(k.loop, settings.changeSetting("unread", Value{{peers[1], 3}, {peers[2], 0}, {peers[3], "7"}}));
  // A repeated pin keeps its first place and does not use up a number: peers[2] is 1 and peers[0]
  // is 2. The last id belongs to no contact.
  test::runTask(k.loop, settings.changeSetting("pins", Value::array({peers[2], peers[0], peers[2], "05" + std::string(64, '9')})));

  std::map<std::string, Value> byId;
  // Indexed by id so that the checks do not depend on the order of the listing.
  for (const auto& c : k.value("listContacts")) byId[c["id"].get<std::string>()] = c;
  EXPECT_EQ(byId[peers[2]]["pin"], 1);
  EXPECT_EQ(byId[peers[0]]["pin"], 2);
  EXPECT_FALSE(byId[peers[1]].contains("pin"));
  EXPECT_EQ(byId[peers[0]]["mutedUntil"], "always") << "muted for good";
  EXPECT_GT(byId[peers[1]]["mutedUntil"].get<double>(), 0);
  EXPECT_FALSE(byId[peers[2]].contains("mutedUntil"));
  EXPECT_EQ(byId[peers[3]]["archived"], true);
  EXPECT_FALSE(byId[peers[0]].contains("archived"));
  EXPECT_EQ(byId[peers[1]]["draft"], "half a thought");
  EXPECT_FALSE(byId[peers[0]].contains("draft"));
  EXPECT_EQ(byId[peers[1]]["unread"], 3);
  EXPECT_FALSE(byId[peers[2]].contains("unread")) << "absent when 0";
  EXPECT_FALSE(byId[peers[3]].contains("unread")) << "a count that is not a number is none";
}

// JSON text has no infinity: a mute for good must not turn into null on the JSON-lines host while
// the browser, over CBOR, still sees it.
TEST(ChatState, AMuteForGoodReadsTheSameOverJsonLinesAndCborAfterARestart) {
  auto dir = std::make_shared<test::TempDir>();
  std::vector<std::string> peers;
  {
    // The inner block ends the first kernel before the second one opens the same directory. The
    // shared pointer keeps the directory in place between the two.
    test::KernelOnDisk first(dir);
    ASSERT_TRUE(first.call("createAccount")["ok"]);
    peers = addContacts(first, "ab");
    first.value("setMuted", {peers[0], "always"});
    first.value("setMuted", {peers[1], "week"});
  }
  test::KernelOnDisk k(dir);
  const Value listing = k.value("listContacts");
  std::map<std::string, Value> byId;
  for (const auto& c : listing) byId[c["id"].get<std::string>()] = c;
  EXPECT_EQ(byId[peers[0]]["mutedUntil"], "always") << "as the settings file keeps it";
  EXPECT_TRUE(byId[peers[1]]["mutedUntil"].is_number_integer());

  // The listing is written and read back in both formats and must compare equal to the original,
  // for the lasting mute as well as the timed one.
  const auto line = parseValueLine(formatValueLine(listing));
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, listing) << "JSON lines";
  const auto cbor = writeCborValue(listing);
  const auto read = readCborValue(cbor.data(), cbor.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, listing) << "CBOR";
}

}  // namespace
}  // namespace kx
