/*
 * Drives the kernel's calls for stars, notes, reminders, scheduled messages, folders, emoji and
 * preferences, and compares the values they answer with. Each test builds an Organising, whose
 * setUp() creates the account and seeds contacts and messages, and then goes through k.value.
 * Lists are planted in or read from the settings through stored(), so a test can start from states
 * the calls themselves would refuse. The restart tests open two kernels in turn on one shared
 * temporary directory, the second after the first is destroyed. A refused call mostly answers with
 * a value holding an error code, so whole answers are compared rather than exceptions caught.
 */
#include <gtest/gtest.h>

#include "kernel/organisation/reminders.h"
#include "tests/support/kernel_on_disk.h"

namespace kx {
namespace {

// Each id is 66 characters long: "05" and 64 hex digits. kUnknown never becomes a contact, so it
// stands for a well-formed id that the account doesn't know.
const std::string kAda = "05" + std::string(64, 'a');
const std::string kStranger = "05" + std::string(64, 'e');
const std::string kUnknown = "05" + std::string(64, 'f');
const Value kOk = {{"ok", true}};
// Answers are compared as whole values, so a further field in a refusal would fail a test just as
// a wrong code would.
Value refusal(const char* code) { return {{"ok", false}, {"error", code}}; }

// A kernel with an account, the contact Ada (two messages, one of them a notice) and a stranger
// who wrote first (a request).
struct Organising {
  test::KernelOnDisk k;
  Organising() { setUp(); }
  // Doesn't seed anything: the caller runs setUp() itself. The directory is shared, so it can
  // outlive this object and be given to a second kernel.
  explicit Organising(std::shared_ptr<test::TempDir> dir) : k(std::move(dir)) {}
  void setUp() {
    EXPECT_TRUE(k.call("createAccount")["ok"]);
    k.value("addContact", {kAda, "Ada"});
    Value& store = k.profile().accounts()->store();
    // Pushed straight into the store, because this contact has to carry the request flag and an
    // empty name.
    store["contacts"].push_back({{"id", kStranger}, {"name", ""}, {"request", true}});
    // The uneven white space matters: the starred list is expected to show this text trimmed and
    // with each run of blanks and line breaks shrunk to one blank.
    message("m1", "  Hello\n\n there,   this is   a message  ");
    store["messages"].push_back({{"id", "n1"}, {"peer", kAda}, {"out", false}, {"system", "info"}, {"text", "x"}, {"ts", 2}});
  }
  // Adds an incoming message of Ada's. Every one gets ts 1 and ids aren't checked for duplicates,
  // so callers choose new ids and can't rely on message times for order.
  void message(const std::string& id, const std::string& text) {
    k.profile().accounts()->store()["messages"].push_back(
        {{"id", id}, {"peer", kAda}, {"out", false}, {"text", text}, {"ts", 1}});
  }
  int64_t now() { return k.profile().platform().clock().nowMs(); }
  // Plants a value past the checks made by the calls, which is how tests reach malformed, overfull
  // or overdue lists.
  void stored(const std::string& key, Value v) { k.profile().settings()->setInMemory(key, std::move(v)); }
  // A key without a value reads as null, not as an empty optional.
  Value stored(const std::string& key) { return k.profile().settings()->get(key).value_or(Value()); }
};

TEST(StarredCalls, StarListAndUnstar) {
  Organising o;
  auto& k = o.k;
  // The cases run in order on one kernel. Starring needs a known chat, a message in it and a real
  // boolean, while unstarring a missing message is fine. Starring m1 twice succeeds both times but
  // must leave one entry, which the size of 2 after m2 is added confirms.
  const std::vector<std::pair<Value, Value>> cases = {
      {Value::array({kUnknown, "m1", true}), refusal("invalid")},
      {Value::array({kStranger, "m1", true}), refusal("invalid")},
      {Value::array({kAda, "missing", true}), refusal("invalid")},
      {Value::array({kAda, "m1", "yes"}), refusal("invalid")},
      {Value::array({kAda, "", true}), refusal("invalid")},
      {Value::array({kAda, "missing", false}), kOk},
      {Value::array({kAda, "m1", true}), kOk},
      {Value::array({kAda, "m1", true}), kOk},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(k.value("setStarred", args), expected) << args.dump();
  o.message("m2", std::string(100, 'z'));
  EXPECT_EQ(k.value("setStarred", {kAda, "m2", true}), kOk);
  Value list = k.value("listStarred");
  ASSERT_EQ(list.size(), 2u);
  // Both messages have ts 1, so this order can't come from the message times; m2 comes first
  // because it was starred last.
  EXPECT_EQ(list[0]["messageId"], "m2") << "newest first";
  EXPECT_EQ(list[0]["excerpt"], std::string(80, 'z'));
  EXPECT_EQ(list[1]["excerpt"], "Hello there, this is a message");
  EXPECT_EQ(list[1]["chatName"], "Ada");
  EXPECT_EQ(list[1]["deleted"], false);

  // A message that goes stays starred, shown as deleted, and can be unstarred.
  auto& messages = k.profile().accounts()->store()["messages"];
  // setUp() pushed m1 first, so begin() is m1. The message is removed behind the kernel's back and
  // its star stays in the settings.
  messages.erase(messages.begin());
  list = k.value("listStarred");
  EXPECT_EQ(list[1]["deleted"], true);
  EXPECT_EQ(list[1]["excerpt"], "");
  EXPECT_EQ(k.value("setStarred", {kAda, "m1", false}), kOk);
  EXPECT_EQ(k.value("listStarred").size(), 1u);

  // Sets the lock flag directly. While it is set, reading answers with an empty list, but writing
  // answers with a plain sentence instead of an ok/error object.
  k.kernel.state().locked = true;
  EXPECT_EQ(k.value("listStarred"), Value::array());
  EXPECT_EQ(k.value("setStarred", {kAda, "m2", false}), "kestrix is locked.");
}

TEST(StarredCalls, FiveHundredAtMostAndStoredJunkIgnored) {
  Organising o;
  // The planted list has 503 entries: a bare string, a star in an unknown chat, s0 to s499, and s0
  // once more. Just the 500 distinct stars of Ada's chat count, and they count although none of
  // their messages exists.
  Value many = Value::array({"junk", Value{{"chatId", kUnknown}, {"messageId", "x"}, {"at", 1}}});
  for (int i = 0; i < 500; ++i) many.push_back({{"chatId", kAda}, {"messageId", "s" + std::to_string(i)}, {"at", i}});
  many.push_back({{"chatId", kAda}, {"messageId", "s0"}, {"at", 9}});
  o.stored("starred", many);
  EXPECT_EQ(o.k.value("listStarred").size(), 500u);
  EXPECT_EQ(o.k.value("setStarred", {kAda, "m1", true}), refusal("full"));
  // Unstarring s0 has to remove both of its entries. That leaves 499, so m1 fits as the 500th; had
  // the duplicate survived, m1 would be refused as "full" again.
  EXPECT_EQ(o.k.value("setStarred", {kAda, "s0", false}), kOk);
  EXPECT_EQ(o.k.value("setStarred", {kAda, "m1", true}), kOk);
  EXPECT_EQ(o.stored("starred").size(), 500u) << "unknown chats and duplicates are dropped on writing";
}

TEST(NoteCalls, CutEmptiedFrozenAndLocked) {
  Organising o;
  auto& k = o.k;
  // The expected value stands in parentheses because the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(k.value("noteGet", {kAda}), (Value{{"locked", false}, {"note", nullptr}}));
  // A contact that is still a request can't have a note, although sendLaterAdd does accept one.
  EXPECT_EQ(k.value("noteSet", {kStranger, "hi"}), refusal("invalid"));
  EXPECT_EQ(k.value("noteSet", {kAda, 5}), refusal("invalid"));
  std::string long_;
  for (int i = 0; i < 2500; ++i) long_ += "\xC3\xA6";  // "æ": 2 bytes, one code point
  // 2500 code points are 5000 bytes. The blanks are trimmed before the cut to 2000 code points, so
  // the stored text is exactly the first 4000 bytes of long_; cutting first would have counted the
  // two leading blanks.
  EXPECT_EQ(k.value("noteSet", {kAda, "  " + long_ + "  "}), kOk);
  const Value note = k.value("noteGet", {kAda})["note"];
  EXPECT_EQ(note["text"], long_.substr(0, 4000)) << "2000 code points";
  EXPECT_GE(note["updatedAt"].get<int64_t>(), o.now() - 60000);
  // Given without blanks this time, but it is cut to the same 2000 code points, so it equals the
  // stored note and the earlier updatedAt stays.
  EXPECT_EQ(k.value("noteSet", {kAda, long_}), kOk);
  EXPECT_EQ(k.value("noteGet", {kAda})["note"]["updatedAt"], note["updatedAt"]) << "unchanged: not written again";
  // A text of nothing but white space removes the note instead of storing an empty one.
  EXPECT_EQ(k.value("noteSet", {kAda, "  \n "}), kOk);
  EXPECT_EQ(k.value("noteGet", {kAda})["note"], nullptr);

  EXPECT_EQ(k.value("noteSet", {kAda, "kept"}), kOk);
  k.kernel.state().locked = true;
  // The answer has no "note" key at all while locked, which keeps it apart from an unlocked
  // contact without a note, where "note" is null.
  EXPECT_EQ(k.value("noteGet", {kAda}), (Value{{"locked", true}}));
  k.kernel.state().locked = false;
  // With the settings closed the write can't succeed. The call has to say so and leave the old
  // text in place, so that a reader never sees a note that was not saved.
  k.profile().settings()->close();
  EXPECT_EQ(k.value("noteSet", {kAda, "other"}), refusal("unsaved"));
  EXPECT_EQ(k.value("noteGet", {kAda})["note"]["text"], "kept");
}

TEST(NoteCalls, NotesOfANewerVersionAreNeitherShownNorOverwritten) {
  Organising o;
  // The record does hold a note for Ada, so the null answer below shows that it was passed over
  // because of "v", not because it was empty.
  const Value newer = {{"v", 2}, {"items", {{kAda, {{"contactId", kAda}, {"text", "from later"}, {"updatedAt", 1}}}}}};
  o.stored("notes", newer);
  EXPECT_EQ(o.k.value("noteGet", {kAda}), (Value{{"locked", false}, {"note", nullptr}}));
  EXPECT_EQ(o.k.value("noteSet", {kAda, "mine"}), refusal("newer"));
  EXPECT_EQ(o.stored("notes"), newer);
}

TEST(NoteCalls, ANoteSurvivesARestart) {
  // Held outside the inner block, so the directory outlives the first kernel, which is destroyed
  // before the second one opens it.
  auto dir = std::make_shared<test::TempDir>();
  {
    Organising o(dir);
    o.setUp();
    EXPECT_EQ(o.k.value("noteSet", {kAda, "call back on Monday"}), kOk);
  }
  // There is no setUp() here: what this kernel answers has to come from the directory.
  test::KernelOnDisk again(dir);
  EXPECT_EQ(again.value("noteGet", {kAda})["note"]["text"], "call back on Monday");
}

TEST(ReminderCalls, RefusalsAndIdsThatAreNeverReused) {
  Organising o;
  auto& k = o.k;
  const int64_t now = o.now();
  const int64_t day = 86400000;
  // A missing argument or a wrong type is "shape"; a message that is not in the given chat is
  // "invalid". The two time codes need an otherwise good request, which is why those rows use Ada
  // and m1.
  const std::vector<std::pair<Value, Value>> cases = {
      {Value::array({kAda, "m1"}), refusal("shape")},
      {Value::array({kAda, 7, now + day}), refusal("shape")},
      {Value::array({kAda, "missing", now + day}), refusal("invalid")},
      {Value::array({kStranger, "m1", now + day}), refusal("invalid")},
      {Value::array({kAda, "m1", now - 1}), refusal("past-due")},
      {Value::array({kAda, "m1", now + 366 * day}), refusal("too-far")},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(k.value("reminderAdd", args), expected) << args.dump();
  o.message("m2", "two");
  o.message("m3", "three");
  EXPECT_EQ(k.value("reminderAdd", {kAda, "m1", now + day}), (Value{{"ok", true}, {"id", "r1"}}));
  // A message can have one reminder, whatever the time asked for. The refusal uses up no number,
  // as the next reminder still becomes r2.
  EXPECT_EQ(k.value("reminderAdd", {kAda, "m1", now + 2 * day}), refusal("exists"));
  EXPECT_EQ(k.value("reminderAdd", {kAda, "m2", now + day}), (Value{{"ok", true}, {"id", "r2"}}));
  // Removing r2 a second time is no failure, and its number is not freed: m3 gets r3, which leaves
  // nextSeq at 4 with two items in the list.
  EXPECT_EQ(k.value("reminderRemove", {"r2"}), kOk);
  EXPECT_EQ(k.value("reminderRemove", {"r2"}), kOk);
  EXPECT_EQ(k.value("reminderAdd", {kAda, "m3", now + day}), (Value{{"ok", true}, {"id", "r3"}}));
  const Value list = k.value("reminderList");
  EXPECT_EQ(list["nextSeq"], 4);
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][1]["msgId"], "m3");
  EXPECT_TRUE(k.profile().reminderTimer()->armed());

  // An id seen in the stored list, even on an entry that is dropped, is never handed out again.
  o.stored("reminders", {{"nextSeq", 2},
                         {"items", Value::array({{{"id", "r9"}, {"chatId", kUnknown}, {"msgId", "x"}, {"dueAt", now + day}},
                                                 {{"id", "r04"}, {"chatId", kAda}, {"msgId", "m2"}, {"dueAt", now}}})}});
  EXPECT_EQ(k.value("reminderList"), (Value{{"items", Value::array()}, {"nextSeq", 10}}));
  EXPECT_EQ(k.value("reminderAdd", {kAda, "m2", now + day}), (Value{{"ok", true}, {"id", "r10"}}));
}

TEST(ReminderCalls, AThousandAtMost) {
  Organising o;
  // Filled with the list functions directly, since reminderAdd would refuse messages that don't
  // exist. m1 is real and due in a second, so the count alone can refuse it.
  Reminders full;
  for (int i = 0; i < 1000; ++i) addReminder(full, {kAda, "x" + std::to_string(i), o.now() + 86400000}, 1);
  o.stored("reminders", remindersValue(full));
  EXPECT_EQ(o.k.value("reminderAdd", {kAda, "m1", o.now() + 1000}), refusal("full"));
}

TEST(SendLaterCalls, TheLimitsOfSendAndTheOtherRefusals) {
  Organising o;
  auto& k = o.k;
  const int64_t now = o.now();
  const int64_t hour = 3600000;
  const std::string thumb = "\xF0\x9F\x91\x8D";  // one grapheme, two UTF-16 units
  // 2000 thumbs make 4000 UTF-16 units, which is still accepted; one more makes 4002.
  std::string fits, tooLong;
  for (int i = 0; i < 2000; ++i) fits += thumb;
  tooLong = fits + thumb;
  // A time of the wrong type is "invalid" here, where reminderAdd says "shape". Eight days ahead
  // is already too far.
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value::array({kUnknown, "hi", now + hour}), "invalid"},
      {Value::array({kAda, "  ", now + hour}), "empty"},
      {Value::array({kAda, tooLong, now + hour}), "too-long"},  // 2001 graphemes, but 4002 units: send refuses it
      {Value::array({kAda, "hi", now - 1}), "past"},
      {Value::array({kAda, "hi", now + 8 * 24 * hour}), "too-far"},
      {Value::array({kAda, "hi", "soon"}), "invalid"},
  };
  for (const auto& [args, code] : cases) EXPECT_EQ(k.value("sendLaterAdd", args), refusal(code.c_str())) << code;
  // With its two blanks the text has 4002 units, so it passes only because it is trimmed before it
  // is measured. The list must then show it without the blanks.
  const Value added = k.value("sendLaterAdd", {kAda, " " + fits + " ", now + hour});
  ASSERT_EQ(added["ok"], true);
  EXPECT_EQ(added["id"].get<std::string>().size(), 32u);
  EXPECT_EQ(k.value("sendLaterAdd", {kStranger, "to a request", now + hour})["ok"], true);
  const Value list = k.value("sendLaterList");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Value{{"id", added["id"]}, {"chatId", kAda}, {"text", fits}, {"atMs", now + hour}}));
  // Two items are waiting already, so 48 more make 50, the most there can be. They share chat,
  // text and time, which is allowed.
  for (int i = 2; i < 50; ++i) ASSERT_EQ(k.value("sendLaterAdd", {kAda, "n", now + hour})["ok"], true) << i;
  EXPECT_EQ(k.value("sendLaterAdd", {kAda, "one more", now + hour}), refusal("full"));
  EXPECT_EQ(k.value("sendLaterCancel", {added["id"]}), kOk);
  EXPECT_EQ(k.value("sendLaterCancel", {added["id"]}), kOk) << "removing twice is no failure";
  EXPECT_EQ(k.value("sendLaterList").size(), 49u);
}

TEST(SendLaterCalls, AClaimedItemIsNeverHandedOutAgainNotEvenAfterARestart) {
  auto dir = std::make_shared<test::TempDir>();
  // 32 characters, like the ids handed out by sendLaterAdd. An item with an id of another length
  // could be dropped on reading, as "short" is in the test after this one.
  const std::string due = std::string(31, 'a') + "1";
  const std::string later = std::string(31, 'a') + "2";
  const std::string doomed = std::string(31, 'a') + "3";
  {
    Organising o(dir);
    o.setUp();
    const int64_t now = o.now();
    // Planted because sendLaterAdd refuses times in the past. Two items fell due 5 ms ago and one
    // is due in an hour.
    o.stored("sendLater", {{"items", Value::array({{{"id", due}, {"chatId", kAda}, {"text", "due"}, {"atMs", now - 5}},
                                                   {{"id", later}, {"chatId", kAda}, {"text", "later"}, {"atMs", now + 3600000}},
                                                   {{"id", doomed}, {"chatId", kAda}, {"text", "x"}, {"atMs", now - 5}}})}});
    auto& k = o.k;
    EXPECT_EQ(k.value("sendLaterClaim", {later}), refusal("not-due"));
    EXPECT_EQ(k.value("sendLaterClaim", {"nope"}), refusal("unknown"));
    // A claim hands out the item and marks it in one step, so the second claim is refused until
    // the item is released.
    const Value claim = k.value("sendLaterClaim", {due});
    ASSERT_EQ(claim["ok"], true);
    EXPECT_EQ(claim["item"]["text"], "due");
    EXPECT_EQ(k.value("sendLaterClaim", {due}), refusal("claimed"));
    // A send refused before anything was queued gives the item back.
    EXPECT_EQ(k.value("sendLaterRelease", {due}), kOk);
    // Claimed again and deliberately left so when the block ends: the next kernel finds a claim
    // that nobody finished and must not hand the item out a second time.
    EXPECT_EQ(k.value("sendLaterClaim", {due})["ok"], true);
    EXPECT_EQ(k.value("sendLaterClaim", {doomed})["ok"], true);
    // Failing an item replaces its claim with the reason, so later claims answer "failed" instead
    // of "claimed" and claimedAt is gone.
    EXPECT_EQ(k.value("sendLaterFail", {doomed, "Unknown contact."}), kOk);
    EXPECT_EQ(k.value("sendLaterClaim", {doomed}), refusal("failed"));
  }
  // The page and the kernel went away between the claim and the cancel.
  test::KernelOnDisk again(dir);
  EXPECT_EQ(again.value("sendLaterClaim", {due}), refusal("claimed"));
  EXPECT_EQ(again.value("sendLaterClaim", {doomed}), refusal("failed"));
  // The items keep their stored order. By due time, doomed would come before later and would not
  // be at index 2.
  const Value list = again.value("sendLaterList");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0].contains("claimedAt"));
  EXPECT_EQ(list[2]["failed"], "Unknown contact.");
  EXPECT_FALSE(list[2].contains("claimedAt"));
  EXPECT_EQ(again.value("sendLaterCancel", {doomed}), kOk);
}

TEST(SendLaterCalls, AStoredTextLongerThanSendTakesIsShownFailed) {
  Organising o;
  const std::string id(32, 'b');
  // 4001 units are one too many. The stored item has no "failed" field, so the mark is worked out
  // from the text. Its time is long past, so the claim below can't be refused as "not-due".
  o.stored("sendLater", {{"items", Value::array({{{"id", id}, {"chatId", kAda}, {"text", std::string(4001, 'x')}, {"atMs", 1}},
                                                 {{"id", "short"}, {"chatId", kAda}, {"text", "bad id"}, {"atMs", 1}}})}});
  const Value list = o.k.value("sendLaterList");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["failed"], "too-long");
  EXPECT_EQ(o.k.value("sendLaterClaim", {id}), refusal("failed"));
}

TEST(FolderCalls, CreateRenameAssignDeleteAndIdsNeverReused) {
  Organising o;
  auto& k = o.k;
  // folderOp takes one object as its only argument, so the object is wrapped in a list of one.
  auto op = [&](Value args) { return k.value("folderOp", Value::array({std::move(args)})); };
  EXPECT_EQ(op({{"kind", "create"}, {"name", "Work"}}), (Value{{"ok", true}, {"id", "f1"}}));
  EXPECT_EQ(op({{"kind", "create"}, {"name", " Family "}}), (Value{{"ok", true}, {"id", "f2"}}));
  EXPECT_EQ(op({{"kind", "create"}, {"name", "Old"}}), (Value{{"ok", true}, {"id", "f3"}}));
  // Order matters here too. Names are compared ignoring case, so "WORK" clashes with f1's "Work",
  // but a folder is not compared with itself and f1 may become "WORK". A chat that can't be filed
  // gives "unknown-op", not a code of its own. The accepted assign puts Ada in f3 for the deletion
  // below.
  const std::vector<std::pair<Value, Value>> cases = {
      {{{"kind", "create"}, {"name", "  "}}, refusal("name-empty")},
      {{{"kind", "create"}, {"name", std::string(33, 'n')}}, refusal("name-long")},
      {{{"kind", "create"}, {"name", "WORK"}}, refusal("name-taken")},
      {{{"kind", "rename"}, {"id", "f9"}, {"name", "X"}}, refusal("unknown-folder")},
      {{{"kind", "rename"}, {"id", "f2"}, {"name", "work"}}, refusal("name-taken")},
      {{{"kind", "rename"}, {"id", "f1"}, {"name", "WORK"}}, kOk},
      {{{"kind", "assign"}, {"chat", kStranger}, {"folder", "f1"}}, refusal("unknown-op")},
      {{{"kind", "assign"}, {"chat", ""}, {"folder", "f1"}}, refusal("unknown-op")},
      {{{"kind", "assign"}, {"chat", kAda}, {"folder", "f7"}}, refusal("unknown-folder")},
      {{{"kind", "assign"}, {"chat", kAda}, {"folder", "f3"}}, kOk},
      {{{"kind", "delete"}, {"id", "f8"}}, refusal("unknown-folder")},
      {{{"kind", "fold"}}, refusal("unknown-op")},
      {Value("create"), refusal("unknown-op")},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(op(args), expected) << args.dump();
  EXPECT_EQ(k.value("listFolders")["assign"], (Value{{kAda, "f3"}}));
  EXPECT_EQ(op({{"kind", "delete"}, {"id", "f3"}}), kOk);
  EXPECT_EQ(k.value("listFolders")["assign"], Value::object()) << "a deleted folder takes its chats' places with it";
  // Only f1 and f2 remain, so counting on from the highest id in the list would give f3 again; the
  // expected f4 shows that the number of a deleted folder is remembered.
  EXPECT_EQ(op({{"kind", "create"}, {"name", "New"}}), (Value{{"ok", true}, {"id", "f4"}}));
  EXPECT_EQ(op({{"kind", "unassign"}, {"chat", kAda}}), kOk);
  const Value listed = k.value("listFolders")["folders"];
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["name"], "WORK");
  EXPECT_EQ(listed[2]["id"], "f4");

  // A list without a remembered number, out of order. "two" repeats "Two", so f5 is dropped and
  // Ada's place in it with it. The rest is listed by number, f2 before f12, and the highest number
  // makes the next id f13.
  o.stored("folders", {{"folders", Value::array({{{"id", "x"}, {"name", "Odd"}}, {{"id", "f12"}, {"name", "Twelve"}},
                                                 {{"id", "f2"}, {"name", "Two"}}, {{"id", "f5"}, {"name", "two"}}})},
                       {"assign", {{kAda, "f5"}}}});
  const Value read = k.value("listFolders");
  EXPECT_EQ(read["folders"].size(), 3u) << "a second name equal ignoring case is dropped";
  EXPECT_EQ(read["folders"][0]["id"], "f2");
  EXPECT_EQ(read["folders"][2]["id"], "x") << "ids of another form come last";
  EXPECT_EQ(read["assign"], Value::object());
  EXPECT_EQ(op({{"kind", "create"}, {"name", "Next"}}), (Value{{"ok", true}, {"id", "f13"}}));
  // Four folders exist at this point: f2, f12, x and f13. Sixteen more make 20, and the next one
  // is refused.
  for (int i = 4; i < 20; ++i) ASSERT_EQ(op({{"kind", "create"}, {"name", "n" + std::to_string(i)}})["ok"], true);
  EXPECT_EQ(op({{"kind", "create"}, {"name", "one too many"}}), refusal("full"));
}

TEST(EmojiCalls, UsesFavouritesAndRefusals) {
  Organising o;
  auto& k = o.k;
  auto op = [&](const char* kind, const std::string& emoji) {
    return k.value("emojiOp", Value::array({{{"kind", kind}, {"emoji", emoji}}}));
  };
  const std::string thumb = "\xF0\x9F\x91\x8D", fire = "\xF0\x9F\x94\xA5";
  // The thumb is used twice and last, so it leads the recents with a count of 2. The refused
  // operations must leave no trace, hence just two recents.
  EXPECT_EQ(op("use", thumb), kOk);
  EXPECT_EQ(op("use", fire), kOk);
  EXPECT_EQ(op("use", thumb), kOk);
  EXPECT_EQ(op("use", "a"), refusal("invalid"));
  EXPECT_EQ(op("wave", thumb), refusal("invalid"));
  EXPECT_EQ(op("favorite", fire), kOk);
  const Value got = k.value("getEmoji");
  ASSERT_EQ(got["recents"].size(), 2u);
  EXPECT_EQ(got["recents"][0]["emoji"], thumb);
  EXPECT_EQ(got["recents"][0]["count"], 2);
  EXPECT_EQ(got["favorites"], Value::array({fire}));
  // "favorite" is a switch: the same call on an emoji that is already a favourite takes it out.
  EXPECT_EQ(op("favorite", fire), kOk);
  EXPECT_EQ(k.value("getEmoji")["favorites"], Value::array());
}

TEST(PreferenceCalls, TheDefaultTimerIsForNewChats) {
  Organising o;
  auto& k = o.k;
  EXPECT_EQ(k.value("prefs")["disappearDefaultMs"], 86400000);
  // 10 ms is raised to 30 seconds, a fraction is cut off, and 1e12 is lowered to 28 days (28 *
  // 86400000). Zero is kept as it is and not raised to the minimum. It stands last because the
  // checks below need the timer to be 0.
  const std::vector<std::pair<double, int64_t>> cases = {{10, 30000}, {3600000.7, 3600000}, {1e12, 2419200000}, {0, 0}};
  for (const auto& [given, kept] : cases) {
    EXPECT_EQ(k.value("setPrefs", {{{"disappearDefaultMs", given}}})["disappearDefaultMs"], kept) << given;
  }
  // A value of the wrong type is ignored, so the 0 from the last case stays; it doesn't fall back
  // to the initial 86400000.
  EXPECT_EQ(k.value("setPrefs", {{{"disappearDefaultMs", "soon"}, {"sound", true}}})["disappearDefaultMs"], 0);
  const std::string bo = "05" + std::string(64, 'b');
  // Bo is added while the default is 0. Ada was added in setUp() under the 24-hour default and
  // must not follow the later changes.
  k.value("addContact", {bo, "Bo"});
  for (const auto& c : k.value("listContacts")) {
    const int64_t expected = c["id"] == bo ? 0 : 86400000;
    EXPECT_EQ(c["disappearMs"], expected) << "chats that were there keep their time: " << c["id"];
  }
}

}  // namespace
}  // namespace kx
