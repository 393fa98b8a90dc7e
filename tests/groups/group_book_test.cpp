/*
 * Drives one GroupBook through its calls, with its outside effects replaced by hooks that read
 * from and write to plain fixture fields. A test sets the fields that steer the hooks (lock, own
 * ID, blocked, held and unreachable peers), runs a call to its end on the fixture's event loop,
 * then compares the answer with what the hooks recorded. Settings pass through a sealed file into
 * a memory database, so a test can make a write fail, count writes, or build a new store and book
 * over the same data. Incoming objects go through receive() and are kept for good only by a later
 * saveReceived().
 */
#include <gtest/gtest.h>

#include "kernel/groups/group_book.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

// IDs here are "05" plus 64 lower-case hex digits, 66 characters in all. kMe is the own account
// because `self` starts with it; kCy is the one ID that the contact hook denies.
const std::string kMe = "05" + std::string(64, 'e');
const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');
const std::string kCy = "05" + std::string(64, 'c');

// Gives distinct well-formed IDs for i from 0 to 99: the number is padded to two digits, so
// member(3) ends in "03" and the length stays 2 + 62 + 2 = 66.
std::string member(int i) { return "05" + std::string(62, 'd') + (i < 10 ? "0" : "") + std::to_string(i); }

// Declaration order matters: fields are built from top to bottom and destroyed in reverse. The
// database must exist before the file layer, the file layer and sealer before the settings, and
// the settings before the book, which is handed a reference to them. The book comes last, so it is
// also the first to go.
struct Book : ::testing::Test {
  test::ManualClock clock;
  EventLoop loop{clock};
  test::CountingRandom random;
  test::FixedWallClock wall;
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};
  // Shared by every store the fixture builds, so the one made in reopened() can open what an
  // earlier one sealed.
  std::shared_ptr<const Sealer> sealer = std::make_shared<Sealer>(SecretBytes(32), random);
  std::unique_ptr<SettingsStore> settings = makeSettings();
  // The hooks capture `this` and read these fields at the moment they are called, so a change made
  // between calls, or in the middle of one, takes effect at once.
  bool locked = false;
  std::string self = kMe;
  std::set<std::string> blockedIds, heldIds, unreachable;
  // Filled in step with ttls by the post hook. Tests often clear only this list, after which equal
  // indexes no longer match; that is why a later check uses ttls.back().
  std::vector<std::pair<std::string, std::string>> posted;  // (peer, json)
  std::vector<std::optional<int64_t>> ttls;
  std::vector<std::pair<std::string, std::string>> keptForLater;
  std::vector<std::string> arrivals;
  int changes = 0;
  // Runs at the start of each post, before anything is recorded, which lets a test interfere in
  // the middle of a fan-out.
  std::function<void()> duringPost;
  std::unique_ptr<GroupBook> book = makeBook();

  std::unique_ptr<SettingsStore> makeSettings() {
    return std::make_unique<SettingsStore>(
        std::make_unique<SealedJsonFile>(files, "nodra", kSettingsFile, sealer, [] { return SettingsStore::defaults(); }),
        [] {});
  }
  std::unique_ptr<GroupBook> makeBook() {
    GroupBook::Hooks h;
    h.locked = [this] { return locked; };
    h.self = [this] { return self; };
    h.contact = [](const std::string& id) { return id != kCy; };
    h.blocked = [this](const std::string& id) { return blockedIds.count(id) > 0; };
    h.held = [this](const std::string& id) { return heldIds.count(id) > 0; };
    // Parameters are taken by value because a coroutine can outlive the caller's arguments. The
    // throw comes before both lists are touched, so a failed post leaves no entry in either.
    h.post = [this](std::string peer, std::string json, std::optional<int64_t> ttl) -> Task<void> {
      if (duringPost) duringPost();
      if (unreachable.count(peer)) throw std::runtime_error("unreachable");
      posted.emplace_back(peer, json);
      ttls.push_back(ttl);
      co_return;
    };
    // Only the peer and the JSON are recorded; the unnamed parameters play no part in the checks.
    h.retryLater = [this](std::string peer, std::string, std::string json, std::optional<int64_t>) -> Task<void> {
      keptForLater.emplace_back(peer, json);
      co_return;
    };
    h.changed = [this] { ++changes; };
    h.arrived = [this](const GroupRecord&, const GroupMessage& m) { arrivals.push_back(m.text); };
    return std::make_unique<GroupBook>(*settings, wall, random, std::move(h));
  }
  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t), 5000);
  }
  // Creates a group that kMe administers and returns its gid. A refusal is reported by the EXPECT
  // but does not stop the test; the caller then gets an empty string. Creation also fills
  // `posted`, so tests that count later messages clear it first.
  std::string make(std::vector<std::string> members, const std::string& name = "Crew") {
    const Value r = run(book->create(Value{{"name", name}, {"members", members}}));
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r.value("gid", "");
  }
  // Looks the group up in a fresh list() each time, so the counters and preview are current. A gid
  // that is not listed gives a null value.
  Value group(const std::string& gid) {
    const Value listed = book->list();
    for (const auto& g : listed["groups"]) {
      if (g["gid"] == gid) return g;
    }
    return Value();
  }
  // What a fresh kernel reads from the settings file.
  Value reopened() {
    // The new store must have finished loading before the new book is asked for its list, or the
    // list would not show what was saved.
    settings = makeSettings();
    run(settings->load());
    book = makeBook();
    return book->list()["groups"];
  }
  // Joins the text by hand because the parser insists on key order: v, type, op, gid, id, ts, then
  // the keys of the operation. `rest` must be empty or begin with a comma, and nothing is escaped.
  std::string incoming(const std::string& op, const std::string& gid, const std::string& id, const std::string& rest) {
    return R"({"v":2,"type":"grp","op":")" + op + R"(","gid":")" + gid + R"(","id":")" + id + R"(","ts":7)" + rest + "}";
  }
};

TEST_F(Book, EveryRefusalAnswersItsCase) {
  const std::string gid = make({kAda, kBo});
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(member(i));
  // Create adds the own account to the list it is given: 19 others make 20, which is the limit,
  // and 20 others make 21.
  std::vector<std::string> nineteen(twenty.begin(), twenty.begin() + 19);
  // The call is wrapped in a function so that it starts only when the loop below reaches it, not
  // while the table is being built.
  struct Case {
    const char* what;
    std::function<Task<Value>()> call;
    const char* error;
  };
  // Well formed, so it gets past the gid check and reaches the lookup, which is what separates
  // "not-found" from "gid".
  const std::string stranger(32, 'f');
  const std::vector<Case> cases = {
      {"create: not an object", [&] { return book->create("Crew"); }, "bad"},
      {"create: name of 31 characters", [&] { return book->create({{"name", std::string(31, 'n')}, {"members", {kAda}}}); }, "name"},
      {"create: blank name", [&] { return book->create({{"name", "  "}, {"members", {kAda}}}); }, "name"},
      {"create: no members", [&] { return book->create({{"name", "A"}, {"members", Value::array()}}); }, "members"},
      {"create: only oneself", [&] { return book->create({{"name", "A"}, {"members", {kMe}}}); }, "members"},
      {"create: a member twice", [&] { return book->create({{"name", "A"}, {"members", {kAda, kAda}}}); }, "members"},
      {"create: 20 others make 21", [&] { return book->create({{"name", "A"}, {"members", twenty}}); }, "too-many"},
      {"update: not an object", [&] { return book->update(gid); }, "bad"},
      {"update: bad gid", [&] { return book->update({{"gid", "x"}, {"name", "A"}, {"members", {kMe}}}); }, "gid"},
      {"update: unknown group", [&] { return book->update({{"gid", stranger}, {"name", "A"}, {"members", {kMe}}}); }, "not-found"},
      {"update: 21 members", [&] {
         // An update names the complete member list, oneself included, so here kMe plus the 20
         // others makes the 21.
         std::vector<std::string> list = twenty;
         list.insert(list.begin(), kMe);
         return book->update({{"gid", gid}, {"name", "A"}, {"members", list}});
       }, "too-many"},
      {"update: bad name", [&] { return book->update({{"gid", gid}, {"name", ""}, {"members", {kMe}}}); }, "name"},
      {"send: bad gid", [&] { return book->send("nope", "hi"); }, "gid"},
      {"send: unknown group", [&] { return book->send(stranger, "hi"); }, "not-found"},
      {"send: empty text", [&] { return book->send(gid, ""); }, "text"},
      {"send: 4001 characters", [&] { return book->send(gid, std::string(4001, 'x')); }, "text"},
      {"send: not text", [&] { return book->send(gid, 5); }, "text"},
      {"image: not a photo reference", [&] { return book->sendImg(gid, Value{{"pid", "p"}}); }, "img"},
      {"timer: negative", [&] { return book->timer({{"gid", gid}, {"timerMs", -1}}); }, "timer"},
      {"timer: not a number", [&] { return book->timer({{"gid", gid}, {"timerMs", "1"}}); }, "timer"},
      {"timer: beyond 28 days", [&] { return book->timer({{"gid", gid}, {"timerMs", 2419200001.0}}); }, "timer"},
      {"leave: bad gid", [&] { return book->leave(Value{{"gid", 3}}); }, "gid"},
      {"leave: unknown group", [&] { return book->leave(stranger); }, "not-found"},
  };
  // The cases share one book and run in order. Those that use `gid` rely on the earlier refusals
  // having left that group in place.
  for (const auto& c : cases) EXPECT_EQ(run(c.call())["error"], c.error) << c.what;
  EXPECT_EQ(run(book->create({{"name", "A"}, {"members", nineteen}}))["ok"], true) << "19 others and oneself";

  // A group Ada administers: I may write, not change it.
  const std::string hers(32, '1');
  // Ada is both the sender and the first member listed, which is what makes her the administrator.
  run(book->receive(kAda, incoming("create", hers, "c", R"(,"name":"Hers","members":[")" + kAda + R"(",")" + kMe + R"("],"ver":0)")));
  EXPECT_EQ(run(book->update({{"gid", hers}, {"name", "Mine"}, {"members", {kMe}}}))["error"], "not-admin");
  EXPECT_EQ(run(book->timer({{"gid", hers}, {"timerMs", 0}}))["error"], "not-admin");
  EXPECT_EQ(run(book->send(hers, "hello"))["ok"], true);

  // An empty own ID stands for an account that is not known. It has to be put back before the lock
  // checks, or "no-self" could be the answer instead.
  self = "";
  EXPECT_EQ(run(book->create({{"name", "A"}, {"members", {kAda}}}))["error"], "no-self");
  EXPECT_EQ(run(book->send(gid, "hi"))["error"], "no-self");
  self = kMe;
  locked = true;
  // The arguments are acceptable apart from the lock, so "locked" can only come from the lock
  // itself.
  for (auto call : std::vector<std::function<Task<Value>()>>{
           [&] { return book->create({{"name", "A"}, {"members", {kAda}}}); },
           [&] { return book->update({{"gid", gid}, {"name", "A"}, {"members", {kMe}}}); },
           [&] { return book->leave(gid); }, [&] { return book->send(gid, "hi"); },
           [&] { return book->timer({{"gid", gid}, {"timerMs", 0}}); }})
    EXPECT_EQ(run(call())["error"], "locked");
  locked = false;

  // A group kept without me in it (a file written before I was taken out): I may not write.
  const std::string without(32, '9');
  // Written straight into the settings because the normal path cannot produce it: an update that
  // leaves me out closes the group instead of keeping it.
  Value stored = settings->get("groups").value_or(Value::array());
  stored.push_back({{"gid", without}, {"name", "Theirs"}, {"members", {kAda}}, {"admin", kAda}, {"ver", 0}, {"createdAt", 1}});
  settings->setInMemory("groups", stored);
  // Makes the book forget its state, so the next call reads the altered settings. Without it the
  // added record would go unnoticed.
  book->reset();
  EXPECT_EQ(run(book->send(without, "hi"))["error"], "not-member");

  while (book->list()["groups"].size() < kMaxGroups) make({kAda});
  // The loop above counts the groups already present, so the book holds exactly kMaxGroups here
  // whatever the earlier steps created.
  EXPECT_EQ(run(book->create({{"name", "A"}, {"members", {kAda}}}))["error"], "full");
  // Compared as a whole object: a refused ack carries no "error" key.
  EXPECT_EQ(book->ack("x"), (Value{{"ok", false}}));
}

TEST_F(Book, MakingAGroupSavesItAndTellsEveryOtherMemberInOrder) {
  // The input has Bo in upper case, myself last and blanks around the name. What comes out is
  // {kMe, kAda, kBo} and "The Crew"; my place at the front matters because the first member
  // administers the group.
  const std::string gid = make({kAda, "05" + std::string(64, 'B'), kMe}, "  The Crew ");
  const Value g = group(gid);
  EXPECT_EQ(g["name"], "The Crew");
  EXPECT_EQ(g["members"], (Value{kMe, kAda, kBo})) << "oneself first, given IDs in lower case, no duplicate";
  EXPECT_EQ(g["admin"], kMe);
  EXPECT_EQ(g["lastSystem"], "create");
  // Three members but two posts, since nothing is sent to oneself.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].first, kAda);
  EXPECT_EQ(posted[1].first, kBo);
  EXPECT_EQ(posted[0].second, posted[1].second);
  EXPECT_EQ(ttls[0], std::nullopt) << "a create travels without a time-to-live";
  // Reads the sent text with the same strict parser that incoming objects go through, so a wrong
  // key order or value on the sending side would show here.
  const auto wire = parseGroupObject(posted[0].second);
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->op, "create");
  EXPECT_EQ(wire->members, (std::vector<std::string>{kMe, kAda, kBo}));

  EXPECT_EQ(reopened()[0]["members"], g["members"]) << "kept by a restart";
}

// Covers every call that saves: the change has to be undone in the book's memory and in the
// settings' memory, and sending may start only after the write has succeeded.
TEST_F(Book, AFailedWriteChangesNothingAndSaysUnsaved) {
  const std::string gid = make({kAda, kBo});
  const Value before = book->list();
  const size_t sent = posted.size();
  const std::vector<std::function<Task<Value>()>> calls = {
      [&] { return book->create({{"name", "B"}, {"members", {kAda}}}); },
      [&] { return book->update({{"gid", gid}, {"name", "New"}, {"members", {kMe, kAda}}}); },
      [&] { return book->send(gid, "hello"); },
      [&] { return book->timer({{"gid", gid}, {"timerMs", 3600000}}); },
      [&] { return book->leave(gid); },
  };
  for (const auto& call : calls) {
    // Fails just the next write, so it is armed anew for each call, and the plain save() after the
    // loop succeeds.
    db->failWrite(1);
    EXPECT_EQ(run(call())["error"], "unsaved");
    EXPECT_EQ(book->list(), before);
    // The one message is the system entry of the create. A failed send must not leave "hello"
    // behind, and a failed leave must not take the thread away.
    EXPECT_EQ(book->thread(gid)["messages"].size(), 1u);
  }
  EXPECT_EQ(posted.size(), sent) << "nothing unsaved is sent";
  // A later write of the settings by anyone carries none of the failed changes.
  EXPECT_TRUE(run(settings->save()));
  // If a failed call had left its change in the settings' memory, the save above would have
  // written it and this comparison would differ.
  EXPECT_EQ(reopened(), before["groups"]);
}

TEST_F(Book, FanOutSkipsBlockedMembersButNotADepartureAndKeepsTheUnreachedForLater) {
  const std::string gid = make({kAda, kBo, kCy});
  posted.clear();
  // Each of the three members is stopped in a different way. Bo is blocked and skipped altogether,
  // Ada is held and goes to the retry list without a post, and Cy's post throws and then goes to
  // the retry list.
  blockedIds = {kBo};
  unreachable = {kCy};
  heldIds = {kAda};
  // 86400000 ms is one day. The answer is ok although nobody has been reached: the change is
  // saved, and delivery is not part of the result.
  ASSERT_EQ(run(book->timer({{"gid", gid}, {"timerMs", 86400000}}))["ok"], true);
  EXPECT_TRUE(posted.empty()) << "Ada's key changed unseen, Bo is blocked, Cy cannot be reached";
  ASSERT_EQ(keptForLater.size(), 2u);
  EXPECT_EQ(keptForLater[0].first, kAda);
  EXPECT_EQ(keptForLater[1].first, kCy);

  heldIds.clear();
  unreachable.clear();
  ASSERT_EQ(run(book->send(gid, "hi"))["ok"], true);
  ASSERT_EQ(posted.size(), 2u) << "Ada and Cy";
  EXPECT_EQ(ttls.back(), 86400000) << "messages live as long as the group's timer";

  posted.clear();
  // The new list leaves me out, so this update is my own departure and the answer says closed. It
  // is posted to Ada, Bo and Cy: blocking does not apply here, and Cy, dropped by the same list,
  // is told as well.
  ASSERT_EQ(run(book->update({{"gid", gid}, {"name", "Crew"}, {"members", {kAda, kBo}}}))["closed"], true);
  EXPECT_EQ(posted.size(), 3u) << "my departure goes to every old member, the blocked one too";
  EXPECT_TRUE(book->list()["groups"].empty());
}

// An administrator with other members left does not send a "leave". The departure travels as an
// update whose list holds the remaining members, so Ada, now first, takes over, and the version
// goes from 0 to 1 as receivers require.
TEST_F(Book, TheAdministratorLeavingHandsTheGroupToTheNext) {
  const std::string gid = make({kAda, kBo});
  posted.clear();
  const Value r = run(book->leave(Value{{"gid", gid}}));
  EXPECT_EQ(r, (Value{{"ok", true}, {"closed", true}}));
  ASSERT_EQ(posted.size(), 2u);
  const auto wire = parseGroupObject(posted[0].second);
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->op, "update");
  EXPECT_EQ(wire->members, (std::vector<std::string>{kAda, kBo}));
  EXPECT_EQ(wire->ver, 1);

  const std::string alone = make({kAda});
  ASSERT_EQ(run(book->update({{"gid", alone}, {"name", "Me"}, {"members", {kMe}}}))["ok"], true);
  posted.clear();
  EXPECT_EQ(run(book->leave(alone)), (Value{{"ok", true}}));
  EXPECT_TRUE(posted.empty()) << "nobody else to tell";
}

TEST_F(Book, ALockDuringTheFanOutStopsItAndTheStateIsReadAgain) {
  const std::string gid = make({kAda, kBo, member(1)});
  posted.clear();
  // The hook runs before the post is recorded, so `posted` is empty only for the first member. The
  // reset therefore happens once, that post still completes, and the remaining two are not made.
  duringPost = [&] {
    if (posted.empty()) book->reset();
  };
  // Still ok: the message was saved before the fan-out began, so cutting the fan-out short does
  // not lose it.
  ASSERT_EQ(run(book->send(gid, "one"))["ok"], true);
  EXPECT_EQ(posted.size(), 1u) << "the reset stops the fan-out after the member being sent to";
  duringPost = nullptr;
  // The create entry and "one".
  EXPECT_EQ(book->thread(gid)["messages"].size(), 2u) << "read again from the saved settings";
}

TEST_F(Book, ReceivedObjectsAreSavedOncePerPollAndRepeatNothing) {
  const std::string gid(32, '2');
  const std::string create =
      incoming("create", gid, "c", R"(,"name":"Ada's","members":[")" + kAda + R"(",")" + kMe + R"(",")" + kBo + R"("],"ver":0)");
  // Measures how many database writes one save takes instead of assuming a number, so the check
  // below holds however the file layer splits a save.
  const int perWrite = [&] {
    const int before = db->writes();
    run(settings->save());
    return db->writes() - before;
  }();
  // Five deliveries, two of which count: the create and Bo's first m1. The second m1 is a repeat,
  // m2 comes from Cy, who is not a member, and the last object lacks most of its keys.
  run(book->receive(kAda, create));
  run(book->receive(kBo, incoming("msg", gid, "m1", R"(,"gt":"from Bo")")));
  run(book->receive(kBo, incoming("msg", gid, "m1", R"(,"gt":"from Bo")")));
  run(book->receive(kCy, incoming("msg", gid, "m2", R"(,"gt":"from a stranger")")));
  run(book->receive(kAda, R"({"type":"grp","v":2})"));
  const int writes = db->writes();
  EXPECT_TRUE(run(book->saveReceived()));
  EXPECT_EQ(db->writes(), writes + perWrite) << "one write for the whole poll";
  EXPECT_EQ(arrivals, (std::vector<std::string>{"from Bo"}));
  // Only m1 counts; the system entry of the create adds nothing to the unread number.
  EXPECT_EQ(group(gid)["unread"], 1);
  EXPECT_EQ(group(gid)["lastText"], "from Bo");
  EXPECT_EQ(book->ack(gid), (Value{{"ok", true}}));
  EXPECT_EQ(group(gid)["unread"], 0);

  // A poll whose write fails keeps what arrived in memory; the next write keeps it for good, and
  // the same objects delivered again after a restart change nothing.
  run(book->receive(kBo, incoming("msg", gid, "m3", R"(,"gt":"second")")));
  db->failWrite(1);
  EXPECT_FALSE(run(book->saveReceived()));
  EXPECT_TRUE(arrivals.size() == 1) << "no notification for what is not saved";
  // Nothing new was received since the failure, so this call has to retry what was left pending,
  // and only now is the arrival of m3 reported.
  EXPECT_TRUE(run(book->saveReceived()));
  EXPECT_EQ(arrivals.size(), 2u);
  // The new book has only the saved settings to go by, so the repeats below can be recognised only
  // from what was stored with the messages.
  reopened();
  run(book->receive(kBo, incoming("msg", gid, "m3", R"(,"gt":"second")")));
  run(book->receive(kAda, create));
  const int before = db->writes();
  EXPECT_TRUE(run(book->saveReceived()));
  EXPECT_EQ(db->writes(), before) << "repeats write nothing";
  // The create, m1 and m3.
  EXPECT_EQ(book->thread(gid)["messages"].size(), 3u);
}

TEST_F(Book, ABlockedMembersMessagesAreKeptHiddenAndNotCounted) {
  const std::string gid(32, '3');
  run(book->receive(kAda, incoming("create", gid, "c", R"(,"name":"G","members":[")" + kAda + R"(",")" + kMe + R"(",")" + kBo + R"("],"ver":0)")));
  run(book->receive(kBo, incoming("msg", gid, "m1", R"(,"gt":"before")")));
  // The block falls between the two messages. m1 arrived unhidden and is still shown as hidden
  // afterwards, so the mark follows the block list at the time of reading.
  blockedIds = {kBo};
  run(book->receive(kBo, incoming("msg", gid, "m2", R"(,"gt":"blocked")")));
  EXPECT_TRUE(run(book->saveReceived()));
  const Value messages = book->thread(gid)["messages"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1]["hidden"], true) << "hidden once the sender is blocked";
  EXPECT_EQ(messages[2]["hidden"], true);
  EXPECT_EQ(messages[0].contains("hidden"), false);
  // The one unread message is m1, which came in before the block; m2 adds nothing.
  EXPECT_EQ(group(gid)["unread"], 1);
  EXPECT_EQ(group(gid)["lastSystem"], "create") << "the list's preview skips blocked senders";
  EXPECT_EQ(arrivals, (std::vector<std::string>{"before"}));
}

// While locked, list() and thread() answer with empty arrays, not errors, and a received object is
// discarded instead of being queued for the unlock.
TEST_F(Book, ALockedProfileIgnoresArrivalsAndListsNothing) {
  const std::string gid = make({kAda});
  locked = true;
  run(book->receive(kAda, incoming("msg", gid, "m1", R"(,"gt":"hi")")));
  EXPECT_EQ(book->list()["groups"].size(), 0u);
  EXPECT_EQ(book->thread(gid)["messages"].size(), 0u);
  locked = false;
  EXPECT_TRUE(run(book->saveReceived()));
  // Only the create entry: "hi" did not come back once the lock was lifted.
  EXPECT_EQ(book->thread(gid)["messages"].size(), 1u);
}

}  // namespace
}  // namespace kx
