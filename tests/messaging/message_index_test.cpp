/*
 * Holds MessageIndex to the answers of a plain walk over the message array. The index is handed
 * the array with each lookup; whoever changes the array does so first and then reports it with
 * appended, inserted or reset. expectAgreesWithScan compares index and walk after scripted
 * changes, after chained receives and an edit, and in a kernel on disk. Some changes go unreported
 * on purpose, and the index has to notice those by itself at the next lookup.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kernel/delivery/messenger.h"
#include "kernel/messaging/chain_notices.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_index.h"
#include "kernel/messaging/received_edits.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');
// Lower-cased, this equals kAda: both spellings name one peer.
const std::string kAdaUpper = "05" + std::string(64, 'A');

// id is a Value so that a test can store a number or null where a text belongs.
Value record(const std::string& peer, const Value& id, const std::string& text = "hi") {
  return Value{{"id", id}, {"peer", peer}, {"out", false}, {"text", text}, {"ts", 1000}};
}

// What a walk over the whole array answers, the way the lookups worked before there was an index.
std::vector<size_t> scan(const Value& messages, const std::string& peer, const std::string& id) {
  // Only the stored peer is lower-cased, so the caller must pass peer in lower case already.
  // Positions come out ascending, and the index must give them in that order too, as the vectors
  // are compared element by element.
  std::vector<size_t> out;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (asciiLower(textField(messages[i], "peer")) == peer && textField(messages[i], "id") == id) out.push_back(i);
  }
  return out;
}

// Every key in the array, and a few that are not, answer as the walk does.
void expectAgreesWithScan(MessageIndex& index, const Value& messages, const std::string& when) {
  std::vector<std::pair<std::string, std::string>> keys = {{kAda, "absent"}, {kBo, ""}, {"", ""}};
  // Keys are read the way scan reads them, so a record without a text id or peer is looked up too,
  // under whatever textField yields.
  for (const auto& m : messages) keys.emplace_back(asciiLower(textField(m, "peer")), textField(m, "id"));
  for (const auto& [peer, id] : keys) {
    EXPECT_EQ(index.positions(messages, peer, id), scan(messages, peer, id)) << when << ": " << peer << " / " << id;
  }
}

// One step of a sequence: apply changes the array and, unless the step is an unreported one, tells
// the index; name goes into the failure message.
struct Mutation {
  std::string name;
  std::function<void(Value& messages, MessageIndex& index)> apply;
};

Mutation append(Value r) {
  return {"append " + r.dump(), [r](Value& m, MessageIndex& index) {
            m.push_back(r);
            index.appended(m);
          }};
}
Mutation insertAt(size_t at, Value r) {
  return {"insert at " + std::to_string(at), [at, r](Value& m, MessageIndex& index) {
            m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), r);
            // The report follows the insertion and names the place the record now has. at may
            // equal the size: insertAt(4, ...) below runs on four records and so adds at the end.
            index.inserted(m, at);
          }};
}
// A purge or any other removal: reported with reset().
Mutation removeAt(size_t at) {
  return {"remove at " + std::to_string(at), [at](Value& m, MessageIndex& index) {
            m.erase(m.begin() + static_cast<std::ptrdiff_t>(at));
            index.reset();
          }};
}
Mutation replaceAll(Value all) {
  return {"replace the array", [all](Value& m, MessageIndex& index) {
            m = all;
            index.reset();
          }};
}
// Changes nobody reported that alter the array's size: the guard must notice them.
Mutation unreportedRemoval(size_t at) {
  return {"unreported removal at " + std::to_string(at),
          [at](Value& m, MessageIndex&) { m.erase(m.begin() + static_cast<std::ptrdiff_t>(at)); }};
}
Mutation unreportedAppend(Value r) {
  return {"unreported append", [r](Value& m, MessageIndex&) { m.push_back(r); }};
}

TEST(MessageIndex, AgreesWithAScanAfterEveryKindOfChange) {
  // Steps build on each other, so their order matters. For the key held twice, the array goes from
  // x y x to x x y x, then x x x y x, and removing position 2 leaves x at 0, 1 and 3.
  const std::vector<std::pair<std::string, std::vector<Mutation>>> sequences = {
      {"appends in two chats", {append(record(kAda, "1")), append(record(kBo, "1")), append(record(kAda, "2"))}},
      {"inserts in front, in the middle and at the end",
       {append(record(kAda, "1")), append(record(kAda, "3")), insertAt(1, record(kAda, "2")),
        insertAt(0, record(kBo, "0")), insertAt(4, record(kBo, "9"))}},
      {"one key held twice, with records inserted between and before",
       {append(record(kAda, "x")), append(record(kBo, "y")), append(record(kAda, "x")), insertAt(1, record(kAda, "x")),
        insertAt(0, record(kAda, "x")), removeAt(2)}},
      {"a peer stored in upper case is found in lower case",
       {append(record(kAdaUpper, "1")), append(record(kAda, "1")), insertAt(0, record(kAdaUpper, "2"))}},
      {"records without a text id or peer",
       {append(record(kAda, 7)), append(Value{{"text", "no id"}}), append(Value("not a record")),
        insertAt(1, record(kAda, nullptr))}},
      {"purges from the front, the middle and the end",
       {append(record(kAda, "1")), append(record(kAda, "2")), append(record(kBo, "1")), append(record(kAda, "3")),
        removeAt(0), removeAt(1), removeAt(1), append(record(kAda, "4"))}},
      {"the array replaced, then appended to",
       {append(record(kAda, "1")), replaceAll(Value::array({record(kBo, "5"), record(kBo, "6")})),
        append(record(kAda, "1"))}},
      {"changes nobody reported",
       {append(record(kAda, "1")), append(record(kAda, "2")), append(record(kBo, "1")), unreportedRemoval(0),
        append(record(kAda, "3")), unreportedAppend(record(kBo, "2")), insertAt(0, record(kBo, "3")),
        unreportedRemoval(1)}},
  };
  for (const auto& [name, mutations] : sequences) {
    Value messages = Value::array();
    MessageIndex index;
    expectAgreesWithScan(index, messages, name + ", at the start");
    for (const auto& mutation : mutations) {
      mutation.apply(messages, index);
      expectAgreesWithScan(index, messages, name + ", after " + mutation.name);
    }
  }
}

TEST(MessageIndex, IsNotRebuiltForReportedInsertsButIsForAnUnreportedChange) {
  Value messages = Value::array();
  MessageIndex index;
  for (int i = 0; i < 100; ++i) {
    messages.push_back(record(kAda, std::to_string(i)));
    index.appended(messages);
  }
  EXPECT_EQ(index.positions(messages, kAda, "50"), std::vector<size_t>{50});
  // Read after the first lookup, so that whatever that lookup built is already counted.
  const size_t built = index.builds();
  for (int i = 100; i < 200; ++i) {
    // Each new record goes in just before the last, pushing "99" along: with i = 100 the array
    // grows to 101, the record lands at 99 and "99" moves to 100.
    messages.insert(messages.end() - 1, record(kBo, std::to_string(i)));
    index.inserted(messages, messages.size() - 2);
    ASSERT_EQ(index.positions(messages, kAda, "99"), std::vector<size_t>{messages.size() - 1});
  }
  EXPECT_EQ(index.builds(), built);

  // The size drops from 200 to 199 without a report; the next lookup must notice and rebuild
  // exactly once.
  messages.erase(messages.begin());
  EXPECT_TRUE(index.positions(messages, kAda, "0").empty());
  EXPECT_EQ(index.builds(), built + 1);
}

TEST(MessageIndex, AnAnswerThatNoLongerHoldsIsRebuiltNotBelieved) {
  Value messages = Value::array({record(kAda, "1"), record(kAda, "2")});
  MessageIndex index;
  // This lookup makes the index hold positions before the swap; without it there would be nothing
  // stale to catch.
  ASSERT_EQ(index.positions(messages, kAda, "2"), std::vector<size_t>{1});
  // Swapped in place: the size is the same, the positions are not.
  std::swap(messages[0], messages[1]);
  // Position 1 now holds "1", so the remembered place no longer fits the key asked for and has to
  // be discarded.
  EXPECT_EQ(index.positions(messages, kAda, "2"), std::vector<size_t>{0});
  EXPECT_EQ(index.positions(messages, kAda, "1"), std::vector<size_t>{1});
}

// The chained receive places early messages behind later ones and fills gaps; edits find their
// target through the same index.
TEST(MessageIndex, StaysExactThroughChainedReceivesOutOfOrderAndEdits) {
  test::SodiumRandomSource random;
  Value aliceStore = Value::object();
  Value bobStore = {{"messages", Value::array({record(kBo, "other-chat")})}};
  MessageIndex index;
  const int64_t now = 1000000;
  std::vector<std::pair<ChainLink, Value>> sent;
  for (int i = 1; i <= 6; ++i) {
    Value& state = chainFor(aliceStore, kAda, kBo, random);
    const std::string id = "m" + std::to_string(i);
    const std::string text = "text " + std::to_string(i);
    const ChainLink link = nextSendLink(state, kAda, kBo, id, Value(now + i), text, random);
    sent.emplace_back(link, Value{{"id", id}, {"peer", kAda}, {"out", false}, {"text", text}, {"ts", now + i}});
  }
  // 4 comes before 3 and 2, and 6 before 5, which leaves gaps to fill later; the final 2 is a
  // repeat.
  for (int pick : {1, 4, 3, 6, 2, 5, 2}) {
    const auto& [link, message] = sent[static_cast<size_t>(pick - 1)];
    // Fetched anew for each message, as applyChainReceive changes the store the chain state is
    // taken from.
    Value& state = chainFor(bobStore, kBo, kAda, random);
    applyChainReceive(bobStore, kAda, receiveChained(state, kBo, kAda, link, message, now), now, nullptr, &index);
    expectAgreesWithScan(index, bobStore["messages"], "after message " + std::to_string(pick));
  }
  const Value edit = {{"edit", {{"id", "m3"}}}, {"text", "corrected"}, {"ts", now + 10}};
  ASSERT_EQ(applyReceivedEdit(bobStore, kAda, edit, nullptr, &index), "edited");
  Value* edited = index.first(bobStore["messages"], kAda, "m3");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ((*edited)["text"], "corrected");
  expectAgreesWithScan(index, bobStore["messages"], "after the edit");
}

// In a running kernel: the store's own index after a purge of expired messages and a reopening.
TEST(MessageIndex, TheStoresIndexFollowsAPurgeAndAReopening) {
  auto dir = std::make_shared<test::TempDir>();
  {
    // The inner scope ends this kernel before the second one opens the same directory; dir is
    // declared outside so that it outlives the first.
    test::KernelOnDisk k(dir);
    ASSERT_TRUE(k.call("createAccount")["ok"]);
    AccountManager& accounts = *k.profile().accounts();
    Value& messages = accounts.store()["messages"];
    const int64_t now = k.platform.clock().nowMs();
    for (int i = 0; i < 12; ++i) {
      Value r = record(i % 2 ? kAda : kBo, "m" + std::to_string(i));
      // Records 0, 3, 6 and 9 expire, so the purge takes 4 of 12; m0 is in Bo's chat, 0 being
      // even.
      if (i % 3 == 0) r["expiresAt"] = now - 1;
      messages.push_back(r);
      accounts.messageIndex().appended(messages);
    }
    expectAgreesWithScan(accounts.messageIndex(), messages, "before the purge");
    EXPECT_EQ(test::runTask(k.loop, k.profile().messenger()->expiry().purge()), 4u);
    expectAgreesWithScan(accounts.messageIndex(), accounts.store()["messages"], "after the purge");
    EXPECT_TRUE(accounts.messageIndex().positions(accounts.store()["messages"], kBo, "m0").empty());
  }
  test::KernelOnDisk again(dir);
  ASSERT_TRUE(again.call("getAccount")["ok"]);
  AccountManager& accounts = *again.profile().accounts();
  // 12 less the 4 purged: both the records pushed above and their purge must have reached the
  // disk.
  ASSERT_EQ(accounts.store()["messages"].size(), 8u);
  expectAgreesWithScan(accounts.messageIndex(), accounts.store()["messages"], "after reopening");
}

}  // namespace
}  // namespace kx
