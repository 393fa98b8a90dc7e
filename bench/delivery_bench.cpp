// Taking in a full mailbox, saving a large conversation, and how many saves a burst of incoming
// messages causes; all in process over the simulated Session network.

#include <benchmark/benchmark.h>

#include "kernel/contacts/contact_book.h"
#include "kernel/delivery/inbox.h"
#include "kernel/delivery/seen_filtering_transport.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_content.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/padding.h"
#include "kernel/net/session_network_transport.h"
#include "tests/support/account_device.h"
#include "tests/support/run_task.h"
#include "tests/support/sim_session_network.h"

namespace {

using namespace kx;

struct Mailbox : test::SimSessionNetwork {
  test::AccountDevice alice, bob;
  BackgroundWork background;
  std::unique_ptr<PeerDelivery> aliceOut, bobOut;
  std::unique_ptr<DisappearingTimers> bobTimers;
  std::unique_ptr<SeenLog> seen;
  std::unique_ptr<SeenFilteringTransport> filtered;
  std::unique_ptr<Inbox> inbox;
  size_t shown = 0;

  Mailbox() : SimSessionNetwork(600000) {
    run(alice.accounts.createAccount());
    run(bob.accounts.createAccount());
    aliceOut = std::make_unique<PeerDelivery>(alice.accounts, carrier, platform);
    bobOut = std::make_unique<PeerDelivery>(bob.accounts, carrier, platform);
    bobTimers = std::make_unique<DisappearingTimers>(bob.accounts, *bobOut, platform, background,
                                                     [](const std::string&, const Value&) {});
    run(bobOut->publishOwnBundle());
    auto file = std::make_unique<SealedJsonFile>(bob.files, "nodra", kSeenFile, bob.device,
                                                 [] { return Value::object(); });
    seen = std::make_unique<SeenLog>(std::move(file), bob.clock);
    filtered = std::make_unique<SeenFilteringTransport>(carrier, *seen);
    Inbox::Hooks hooks;
    hooks.messages = [this](const std::vector<Value>& records) { shown += records.size(); };
    inbox = std::make_unique<Inbox>(bob.accounts, *filtered, *bobTimers, platform, std::move(hooks));
  }
  ~Mailbox() {
    bobTimers->close();
    forgetSigningKeys(alice.accounts.me()->id);
    forgetSigningKeys(bob.accounts.me()->id);
  }
  // Chained texts from Alice, sealed and posted as the sender would.
  void fill(size_t n) {
    const auto bundle = run(aliceOut->resolvePeerBundle(bob.accounts.me()->id, true));
    const std::string own = alice.accounts.me()->id;
    const std::string peer = bob.accounts.me()->id;
    for (size_t i = 0; i < n; ++i) {
      TextContent content;
      content.id = "m" + std::to_string(i) + "-" + std::to_string(network.postCount(peer));
      content.text = "message number " + std::to_string(i);
      content.ts = alice.clock.nowMs();
      Value& chain = chainFor(alice.accounts.store(), own, peer, alice.random);
      content.link = nextSendLink(chain, own, peer, content.id, Value(content.ts), content.text, alice.random);
      const std::string json = v2TextContent(content);
      Bytes frame = sealV2(*bundle, *alice.accounts.me(), padPlaintext(Bytes(json.begin(), json.end())), std::nullopt,
                           alice.random, content.ts);
      run(carrier.send(peer, std::move(frame), std::nullopt));
    }
  }
};

// Messages per second one kernel takes in from a mailbox holding 5000 posts: opening, chaining,
// one save of the conversation and the deletion of every post.
void intakeFromFullMailbox(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Mailbox box;
    box.fill(n);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    box.run(box.inbox->poll(0));
    box.run(box.seen->commit());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (box.shown != n) state.SkipWithError("not every message was taken in");
  }
  state.counters["messages_per_s"] = static_cast<double>(n) * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(intakeFromFullMailbox)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Saves of the conversation store (one sealed file) caused by a burst of 100 incoming messages.
void savesPerBurstOf100(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Mailbox box;
    box.fill(100);
    const int before = box.bob.db->writes();
    state.ResumeTiming();
    box.run(box.inbox->poll(0));
    state.PauseTiming();
    // The store and the seen log: the store counts once however many messages came.
    state.counters["store_saves"] = box.bob.db->writes() - before;
    state.ResumeTiming();
  }
}
BENCHMARK(savesPerBurstOf100)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sealing and writing the whole conversation store with 10 000 and 100 000 messages.
void saveConversationStore(benchmark::State& state) {
  test::AccountDevice device;
  EventLoop loop;
  test::runTask(loop, device.accounts.createAccount());
  Value& messages = device.accounts.store()["messages"];
  for (int64_t i = 0; i < state.range(0); ++i) {
    messages.push_back({{"id", "m" + std::to_string(i)},
                        {"peer", "05" + std::string(64, 'a')},
                        {"out", i % 2 == 0},
                        {"text", "an ordinary message of a few words, number " + std::to_string(i)},
                        {"ts", 1765584000000 + i},
                        {"security", "v2-pq-pfs"},
                        {"weakSecurity", false}});
  }
  for (auto _ : state) test::runTask(loop, device.accounts.saveStore(), 120000);
  forgetSigningKeys(device.accounts.me()->id);
}
BENCHMARK(saveConversationStore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
