// Groups over the simulated Session network in process: one message carried to 20 members, and
// a mailbox of 1 000 group messages taken in by one poll.

#include <benchmark/benchmark.h>

#include <memory>

#include "kernel/contacts/contact_book.h"
#include "kernel/delivery/inbox.h"
#include "kernel/delivery/seen_filtering_transport.h"
#include "kernel/groups/group_book.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/padding.h"
#include "kernel/net/session_network_transport.h"
#include "tests/support/account_device.h"
#include "tests/support/sim_session_network.h"

namespace {

using namespace kx;

// An account with its settings file and group book, posting through the shared carrier.
struct Member {
  // The order of the fields matters: they are destroyed from last to first, so the group book goes
  // before the delivery its post hook uses and the settings it refers to, and the device goes
  // last.
  test::AccountDevice device;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<PeerDelivery> delivery;
  std::unique_ptr<GroupBook> groups;
  int posts = 0;

  // Each step rests on the one before: the account must exist before its bundle is published, and
  // the settings are loaded before the group book is built on them. The hooks capture `this`, so a
  // Member must not move once it is open.
  void open(test::SimSessionNetwork& net) {
    net.run(device.accounts.createAccount());
    settings = std::make_unique<SettingsStore>(
        std::make_unique<SealedJsonFile>(device.files, "nodra", kSettingsFile, device.device,
                                         [] { return SettingsStore::defaults(); }),
        [] {});
    net.run(settings->load());
    delivery = std::make_unique<PeerDelivery>(device.accounts, net.carrier, net.platform);
    net.run(delivery->publishOwnBundle());
    GroupBook::Hooks hooks;
    hooks.self = [this] { return device.accounts.me()->id; };
    hooks.contact = [](const std::string&) { return true; };
    // The peer and the JSON are taken by value, so they live in the coroutine's frame across the
    // wait.
    hooks.post = [this](std::string peer, std::string json, std::optional<int64_t> ttl) -> Task<void> {
      PeerDelivery::Post post{std::move(peer), std::move(json), ttl, false, true};
      co_await delivery->sealAndPost(std::move(post));
      // Counted after the wait, so a post that throws is not included.
      ++posts;
    };
    groups = std::make_unique<GroupBook>(*settings, device.clock, device.random, std::move(hooks));
  }
  const std::string& id() { return device.accounts.me()->id; }
  // An unopened Member has no account, hence the test before its id is used.
  ~Member() {
    if (device.accounts.me()) forgetSigningKeys(device.accounts.me()->id);
  }
};

// One text to a group of 20: sealed to each of the 19 others' bundles and posted one after
// another, bundles already fetched (as after the group's first message).
void groupSendToTwentyMembers(benchmark::State& state) {
  // Declared before the members, so it outlives the deliveries that post through its carrier.
  test::SimSessionNetwork net(600000);
  // Held by pointer so that each Member keeps its address while the vector grows.
  std::vector<std::unique_ptr<Member>> members;
  for (int i = 0; i < 20; ++i) {
    members.push_back(std::make_unique<Member>());
    members.back()->open(net);
  }
  Member& ada = *members[0];
  Value others = Value::array();
  for (int i = 1; i < 20; ++i) {
    net.run(addContact(ada.device.accounts, members[i]->id(), "m" + std::to_string(i), 1));
    others.push_back(members[i]->id());
  }
  const Value made = net.run(ada.groups->create(Value{{"name", "Twenty"}, {"members", others}}));
  const Value gid = made["gid"];
  int n = 0;
  for (auto _ : state) {
    const Value sent = net.run(ada.groups->send(gid, "message " + std::to_string(n++)));
    // The whole answer is compared, so an extra field counts as a failure just as a false `ok`
    // does.
    if (sent != Value{{"ok", true}}) state.SkipWithError("the message was not sent");
  }
  // The extra one stands for the group's creation, whose posts are in the same counter. If
  // creation and each message make 19 posts, nine messages give 190 / 10 = 19.
  state.counters["posts_per_message"] =
      static_cast<double>(ada.posts) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(groupSendToTwentyMembers)->Unit(benchmark::kMillisecond);

// A poll that finds 1 000 group messages from one member: opened, applied, saved once, deleted.
void groupIntakeOfThousand(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    test::SimSessionNetwork net(600000);
    Member ada, bo;
    ada.open(net);
    bo.open(net);
    net.run(addContact(ada.device.accounts, bo.id(), "Bo", 1));
    net.run(addContact(bo.device.accounts, ada.id(), "Ada", 1));
    const Value made = net.run(ada.groups->create(Value{{"name", "Busy"}, {"members", {bo.id()}}}));
    const std::string gid = made["gid"];
    auto seenFile = std::make_unique<SealedJsonFile>(bo.device.files, "nodra", kSeenFile, bo.device.device,
                                                     [] { return Value::object(); });
    SeenLog seen(std::move(seenFile), bo.device.clock);
    // The inbox polls through this filter, while the messages below are posted straight to the
    // carrier.
    SeenFilteringTransport filtered(net.carrier, seen);
    BackgroundWork background;
    DisappearingTimers timers(bo.device.accounts, *bo.delivery, net.platform, background,
                              [](const std::string&, const Value&) {});
    Inbox::Hooks hooks;
    hooks.group = [&bo](std::string sender, std::string json) { return bo.groups->receive(sender, json); };
    hooks.saveGroups = [&bo] { return bo.groups->saveReceived(); };
    Inbox inbox(bo.device.accounts, filtered, timers, net.platform, std::move(hooks));
    // This must come before the messages, so that Bo's book knows the group they name, and it
    // stays outside the timing.
    net.run(inbox.poll(0));  // the create
    const auto bundle = net.run(ada.delivery->resolvePeerBundle(bo.id(), true));
    for (int i = 0; i < 1000; ++i) {
      // Written by hand and sealed directly, without going through Ada's group book. For i = 7 the
      // text ends in "id":"m7","ts":1765584000000,"gt":"message number 7"; the ids differ while
      // the time stamp is the same for all.
      const std::string json = R"({"v":2,"type":"grp","op":"msg","gid":")" + gid + R"(","id":"m)" +
                               std::to_string(i) + R"(","ts":1765584000000,"gt":"message number )" +
                               std::to_string(i) + "\"}";
      Bytes frame = sealV2(*bundle, *ada.device.accounts.me(), padPlaintext(Bytes(json.begin(), json.end())),
                           std::nullopt, ada.device.random, 1765584000000);
      net.run(net.carrier.send(bo.id(), std::move(frame), std::nullopt));
    }
    // Taken after the first poll and the posting, so the difference below holds the second poll's
    // writes alone.
    const int writesBefore = bo.device.db->writes();
    state.ResumeTiming();
    net.run(inbox.poll(0));
    state.PauseTiming();
    // The settings (the groups) and the conversation store (the keys), once each.
    state.counters["file_writes"] = bo.device.db->writes() - writesBefore;
    const Value thread = bo.groups->thread(gid);
    // The size must match the limit exactly, which works only while the limit is no higher than
    // the 1000 messages posted.
    if (thread["messages"].size() != kMaxGroupMessages) state.SkipWithError("the group does not hold its newest messages");
    timers.close();
    // The library stops the clock itself when the loop ends and expects to find it running.
    state.ResumeTiming();
  }
}
BENCHMARK(groupIntakeOfThousand)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
