// How the kernel's cost grows with history: profiles of 1 000, 10 000 and 100 000 messages over
// 2 000 contacts (half of the messages in one long chat), on the native platform with its SQLite
// profile database. Names are "history/<step>/<messages>" for the report generator.
//
// The receiving steps run the kernel's inbox over a carrier that answers a poll with frames
// sealed beforehand, so what is timed is the kernel's own work from the poll answer to the
// messages being handed on as "api:message" (open, chain, store, save), not a network.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

#include "bench/history_seed.h"
#include "kernel/delivery/inbox.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_content.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "kernel/storage/atomic_replace.h"
#include "tests/support/account_device.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"

namespace {

using namespace kx;

constexpr int64_t kContacts = 2000;
// One message in this many goes to the long chat; the rest are dealt among the contacts.
constexpr int64_t kLongChatEvery = 2;
constexpr int64_t kPageSize = 200;

void sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000)->Arg(100000); }

double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Answers every poll with the posts put in it since the last one; sends and deletions are noted
// and otherwise dropped.
class CannedCarrier final : public Transport {
 public:
  std::vector<PolledPost> waiting;
  size_t acked = 0;

  TransportInfo info() const override { return TransportInfo{"session-network"}; }
  bool canDeleteMailbox() const override { return false; }
  Task<void> warmUp() override { co_return; }
  Task<void> send(std::string, Bytes, std::optional<double>) override { co_return; }
  Task<std::vector<PolledPost>> poll(std::string, std::string, int) override { co_return std::move(waiting); }
  Task<void> ack(std::string, std::vector<std::string> hashes) override {
    acked += hashes.size();
    co_return;
  }
  Task<void> purgeSwarm(std::string) override { co_return; }
  Task<void> publishPrekeyBundle(std::string, std::string) override { co_return; }
  Task<std::vector<std::string>> fetchPrekeyBundles(std::string) override { co_return std::vector<std::string>{}; }
  Task<std::optional<std::string>> fetchPrekeyBundle(std::string) override { co_return std::nullopt; }
};

// A profile on disk with the seeded history; the long chat is with `sender`, an account of its
// own that seals real chained frames to the profile's current prekey.
struct SeededProfile {
  std::shared_ptr<test::TempDir> dir = std::make_shared<test::TempDir>();
  std::unique_ptr<test::KernelOnDisk> k = std::make_unique<test::KernelOnDisk>(dir);
  EventLoop senderLoop;
  test::AccountDevice sender;
  std::string senderId;

  explicit SeededProfile(int64_t messages) {
    k->call("createAccount");
    test::runTask(senderLoop, sender.accounts.createAccount());
    senderId = sender.accounts.me()->id;
    k->value("addContact", {senderId, "Long chat"});
    seedHistory(k->profile().accounts()->store(),
                bench::HistoryShape{senderId, messages, kContacts, kLongChatEvery, k->platform.clock().nowMs()});
    test::runTask(k->loop, k->profile().accounts()->saveStore(), 120000);
  }
  ~SeededProfile() { forgetSigningKeys(senderId); }

  // Reopens the profile as a start of the program would.
  void reopen() {
    k.reset();
    k = std::make_unique<test::KernelOnDisk>(dir);
  }
};

// The profile's inbox over a canned carrier, and the sender's chain continuing from one round to
// the next so every frame is the next in order.
struct Receiving {
  SeededProfile profile;
  CannedCarrier carrier;
  BackgroundWork background;
  std::unique_ptr<PeerDelivery> delivery;
  std::unique_ptr<DisappearingTimers> timers;
  std::unique_ptr<Inbox> inbox;
  Value bundle;
  size_t shown = 0;
  int64_t sent = 0;

  explicit Receiving(int64_t messages) : profile(messages) {
    AccountManager& accounts = *profile.k->profile().accounts();
    Platform& platform = profile.k->platform;
    delivery = std::make_unique<PeerDelivery>(accounts, carrier, platform);
    timers = std::make_unique<DisappearingTimers>(accounts, *delivery, platform, background,
                                                  [](const std::string&, const Value&) {});
    Inbox::Hooks hooks;
    hooks.messages = [this](const std::vector<Value>& records) { shown += records.size(); };
    inbox = std::make_unique<Inbox>(accounts, carrier, *timers, platform, std::move(hooks));
    bundle =
        currentPrekey(accounts.store()["v2State"], *accounts.me(), platform.clock().nowMs(), platform.random()).bundle;
    test::runTask(profile.k->loop, accounts.saveStore(), 120000);
  }
  ~Receiving() { timers->close(); }

  void queue(int64_t n) {
    const std::string own = profile.senderId;
    const std::string peer = profile.k->profile().accounts()->me()->id;
    for (int64_t i = 0; i < n; ++i, ++sent) {
      TextContent content;
      content.id = "live-" + std::to_string(sent);
      content.text = "a message of an ordinary length, number " + std::to_string(sent);
      content.ts = profile.sender.clock.nowMs();
      Value& chain = chainFor(profile.sender.accounts.store(), own, peer, profile.sender.random);
      content.link = nextSendLink(chain, own, peer, content.id, Value(content.ts), content.text, profile.sender.random);
      const std::string json = v2TextContent(content);
      Bytes frame = sealV2(bundle, *profile.sender.accounts.me(), padPlaintext(Bytes(json.begin(), json.end())),
                           std::nullopt, profile.sender.random, content.ts);
      carrier.waiting.push_back(PolledPost{std::move(frame), "hash-" + std::to_string(sent)});
    }
  }
  void poll() { test::runTask(profile.k->loop, inbox->poll(0), 120000); }
};

void openToChatList(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    profile.k.reset();
    state.ResumeTiming();
    profile.k = std::make_unique<test::KernelOnDisk>(profile.dir);
    const Value list = profile.k->value("listContacts");
    if (!list.is_array() || list.size() < static_cast<size_t>(kContacts)) state.SkipWithError("the chat list is short");
  }
}
BENCHMARK(openToChatList)->Name("history/openToChatList")->Apply(sizes)->Unit(benchmark::kMillisecond);

void listContacts(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(profile.k->value("listContacts"));
}
BENCHMARK(listContacts)->Name("history/listContacts")->Apply(sizes)->Unit(benchmark::kMillisecond);

void openLargestChat(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  const Value args = {profile.senderId, {{"limit", kPageSize}}};
  for (auto _ : state) {
    const Value page = profile.k->value("listMessages", args);
    if (!page.is_array() || page.empty()) state.SkipWithError("the chat opened empty");
  }
}
BENCHMARK(openLargestChat)->Name("history/openLargestChat")->Apply(sizes)->Unit(benchmark::kMillisecond);

void search(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  const Value args = {"ordinary", {{"messages", true}}};
  for (auto _ : state) benchmark::DoNotOptimize(profile.k->value("search", args));
}
BENCHMARK(search)->Name("history/search")->Apply(sizes)->Unit(benchmark::kMillisecond);

void receive(benchmark::State& state, int64_t perPoll) {
  Receiving r(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    r.queue(perPoll);
    const size_t before = r.shown;
    state.ResumeTiming();
    r.poll();
    if (r.shown - before != static_cast<size_t>(perPoll)) state.SkipWithError("not every message was taken in");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perPoll);
}

void receiveOne(benchmark::State& state) { receive(state, 1); }
BENCHMARK(receiveOne)->Name("history/receiveOne")->Apply(sizes)->Iterations(40)->Unit(benchmark::kMillisecond);

void receiveThousand(benchmark::State& state) { receive(state, 1000); }
BENCHMARK(receiveThousand)->Name("history/receive1000")->Apply(sizes)->Iterations(3)->Unit(benchmark::kMillisecond);

// The three parts of one save of the whole store, apart: the dump to JSON text and the seal run
// on the kernel's loop, the write (".tmp" then rename in the SQLite profile) off it.
void storeDump(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  const Value& store = profile.k->profile().accounts()->store();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = store.dump(-1, ' ', false, Value::error_handler_t::replace);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["store_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(storeDump)->Name("history/storeDump")->Apply(sizes)->Unit(benchmark::kMillisecond);

void storeSeal(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  const std::string text =
      profile.k->profile().accounts()->store().dump(-1, ' ', false, Value::error_handler_t::replace);
  const Sealer sealer(SecretBytes(32), profile.k->platform.random());
  for (auto _ : state) benchmark::DoNotOptimize(sealer.encrypt(text));
}
BENCHMARK(storeSeal)->Name("history/storeSeal")->Apply(sizes)->Unit(benchmark::kMillisecond);

// Both at once as a save does them: the text written into the sealed buffer and sealed in place.
void storeDumpSealed(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  const Value& store = profile.k->profile().accounts()->store();
  const Sealer sealer(SecretBytes(32), profile.k->platform.random());
  size_t textSize = 0;
  for (auto _ : state) {
    const Bytes sealed = sealer.encryptJson(store, textSize);
    textSize = sealed.size() - Sealer::kNonceSize - Sealer::kMacSize;
    benchmark::DoNotOptimize(sealed.data());
  }
}
BENCHMARK(storeDumpSealed)->Name("history/storeDumpSealed")->Apply(sizes)->Unit(benchmark::kMillisecond);

void storeWrite(benchmark::State& state) {
  SeededProfile profile(state.range(0));
  const std::string text =
      profile.k->profile().accounts()->store().dump(-1, ' ', false, Value::error_handler_t::replace);
  const Bytes sealed = Sealer(SecretBytes(32), profile.k->platform.random()).encrypt(text);
  FileLayer& files = *profile.k->profile().files();
  for (auto _ : state)
    test::runTask(profile.k->loop, replaceAtomically(files, "nodra/bench-store.bin", sealed), 120000);
}
BENCHMARK(storeWrite)->Name("history/storeWrite")->Apply(sizes)->Unit(benchmark::kMillisecond);

// Fifty saves asked for as a chat's events would ask for them: `burst` at a time in one turn of
// the loop, each group awaited before the next. Counts the writes that carried them.
void saveRequests(benchmark::State& state, int burst) {
  SeededProfile profile(state.range(0));
  AccountManager& accounts = *profile.k->profile().accounts();
  constexpr int kRequests = 50;
  int64_t writes = 0;
  for (auto _ : state) {
    const int64_t before = accounts.storeWrites();
    for (int done = 0; done < kRequests; done += burst) {
      std::vector<test::TaskOutcome<void>> outcomes(static_cast<size_t>(burst));
      for (auto& o : outcomes) {
        accounts.store()["name"] = "save " + std::to_string(done);
        test::startTracked(accounts.saveStore(), o);
      }
      test::runTask(
          profile.k->loop,
          [](std::vector<test::TaskOutcome<void>>& all, EventLoop& loop) -> Task<void> {
            while (!std::all_of(all.begin(), all.end(), [](const auto& o) { return o.done; })) co_await loop.sleep(1);
          }(outcomes, profile.k->loop),
          120000);
      for (auto& o : outcomes) o.take();
    }
    writes = accounts.storeWrites() - before;
  }
  state.counters["writes"] = static_cast<double>(writes);
}
void saveFiftyOneByOne(benchmark::State& state) { saveRequests(state, 1); }
BENCHMARK(saveFiftyOneByOne)
    ->Name("history/save50OneByOne")
    ->Apply(sizes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
void saveFiftyInBursts(benchmark::State& state) { saveRequests(state, 10); }
BENCHMARK(saveFiftyInBursts)
    ->Name("history/save50InBurstsOf10")
    ->Apply(sizes)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What the profile adds to the process once open, through the chat list: the store in memory and
// whatever the kernel derives from it.
void residentMemory(benchmark::State& state) {
  for (auto _ : state) {
    malloc_trim(0);
    const double before = residentMiB();
    SeededProfile profile(state.range(0));
    profile.reopen();
    benchmark::DoNotOptimize(profile.k->value("listContacts"));
    state.counters["rss_mib"] = residentMiB() - before;
  }
}
BENCHMARK(residentMemory)->Name("history/residentMemory")->Apply(sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
