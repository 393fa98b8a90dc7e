// Opening a long conversation: listMessages over 50 000 messages answered whole, and one page of
// the newest 200 as the thread asks for; and summarising 4 000 reactions for those messages in
// one pass against once per message, as listMessages did before.

#include <benchmark/benchmark.h>

#include <string>

#include "kernel/messaging/reactions.h"
#include "tests/support/kernel_on_disk.h"

namespace {

// Shared by both profiles below and by the reaction records, whose message numbers stay under it.
constexpr int kMessages = 50000;

const std::string kPeer = "05" + std::string(64, 'a');

// The messages are put straight into the account's store in memory, which avoids 50 000 sends. The
// contact is added first, through the normal call, and the time stamps rise with i, so the array
// runs from oldest to newest.
struct LongChat {
  kx::test::KernelOnDisk k;
  LongChat() {
    k.call("createAccount");
    k.value("addContact", {kPeer, "Ada"});
    kx::Value& messages = k.profile().accounts()->store()["messages"];
    for (int i = 0; i < kMessages; ++i) {
      messages.push_back({{"id", "m" + std::to_string(i)}, {"peer", kPeer}, {"out", i % 3 == 0},
                          {"text", "a message of ordinary length, about sixty characters or so"}, {"ts", i},
                          {"security", "v2-pq-pfs"}, {"weakSecurity", false}});
    }
  }
};

// The chat is built once, outside the timing; the loop measures the call and the making of its
// complete answer.
void listMessagesWhole(benchmark::State& state) {
  LongChat chat;
  for (auto _ : state) benchmark::DoNotOptimize(chat.k.value("listMessages", {kPeer}));
}
BENCHMARK(listMessagesWhole)->Unit(benchmark::kMillisecond);

void listMessagesNewestPage(benchmark::State& state) {
  LongChat chat;
  // The limit is the only difference from the benchmark above, so the gap between the two is what
  // paging saves.
  const kx::Value page = {{"limit", 200}};
  for (auto _ : state) benchmark::DoNotOptimize(chat.k.value("listMessages", {kPeer, page}));
}
BENCHMARK(listMessagesNewestPage)->Unit(benchmark::kMillisecond);

kx::Value reactionRecords() {
  kx::Value list = kx::Value::array();
  const auto& set = kx::allowedReactions();
  for (size_t i = 0; i < kx::kMaxReactionRecords; ++i) {
    // A step of 7 spreads the reactions over the messages. Since 7 and 50000 share no factor, no
    // message is named twice before 50000 records. Among the first 200 messages, those numbered 0,
    // 7, up to 196 have one: 29 in all.
    list.push_back({{"messageId", kx::reactionKey(kPeer, "m" + std::to_string(i * 7 % kMessages))},
                    {"emoji", set[i % set.size()]}, {"who", i % 2 ? "self" : kPeer}});
  }
  return list;
}

// The whole list is handed over again for every message, so an argument of 200 means 200 calls;
// building each key is timed as well.
void reactionsMessageByMessage(benchmark::State& state) {
  const kx::Value list = reactionRecords();
  const int messages = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < messages; ++i) benchmark::DoNotOptimize(kx::reactionSummary(list, kx::reactionKey(kPeer, "m" + std::to_string(i))));
  }
}
BENCHMARK(reactionsMessageByMessage)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);

// One call covers every message in the list, so the number of messages shown is not an argument
// here.
void reactionsInOnePass(benchmark::State& state) {
  const kx::Value list = reactionRecords();
  for (auto _ : state) benchmark::DoNotOptimize(kx::reactionSummaries(list));
}
BENCHMARK(reactionsInOnePass)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The chat list and search of a large profile: 50 000 messages, most of them in one long
// conversation, the rest spread over the other contacts (20 or 2 000 of them).

std::string contactId(int i) {
  // Padding with b's keeps each id at 66 characters: contact 20 is "05", 62 b's and "20".
  std::string hex = std::to_string(i);
  return "05" + std::string(64 - hex.size(), 'b') + hex;
}

struct LargeProfile {
  kx::test::KernelOnDisk k;
  explicit LargeProfile(int kContacts) {
    k.call("createAccount");
    kx::Value& store = k.profile().accounts()->store();
    store["contacts"] = kx::Value::array();
    for (int i = 0; i < kContacts; ++i) store["contacts"].push_back({{"id", contactId(i)}, {"name", "Contact " + std::to_string(i)}, {"addedAt", i}});
    kx::Value& messages = store["messages"];
    for (int i = 0; i < kMessages; ++i) {
      // Four messages in five go to contact 0 and every fifth goes round all contacts. With 20
      // contacts each gets 500 of those 10000, so contact 0 holds 40500; with 2000 each gets 5 and
      // contact 0 holds 40005.
      const std::string peer = i % 5 == 0 ? contactId(i / 5 % kContacts) : contactId(0);
      // The rare word is in 50 of the 50000 messages. With 20 contacts all 50 fall to contact 0;
      // with 2000 they fall to ten contacts, five each.
      messages.push_back({{"id", "m" + std::to_string(i)}, {"peer", peer}, {"out", i % 3 == 0},
                          {"text", i % 1000 == 0 ? "the rare word zebra" : "a message of ordinary length, about sixty characters"},
                          {"ts", i}});
    }
  }
};

void listContactsLarge(benchmark::State& state) {
  LargeProfile profile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(profile.k.value("listContacts"));
}
BENCHMARK(listContactsLarge)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

// The number of matches is the same for both arguments; the contacts they belong to, and how many
// contacts there are, change.
void searchLarge(benchmark::State& state) {
  LargeProfile profile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(profile.k.value("search", {"zebra"}));
}
BENCHMARK(searchLarge)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
