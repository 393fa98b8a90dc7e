/*
 * Wires a list update handler to in-memory records, a view store, a fake module and scripted
 * sessions, and gives the tests short calls to feed it lists. A list passed to the incoming
 * helpers is wrapped as a message, run to completion on the loop and answered with the handler's
 * result text, while the refusal helpers return the error text instead. Tests inspect or plant
 * records directly in the map, past the handler. Because the handler refers to the fixture's
 * members, it has to be rebuilt when the records, the options or the module change.
 */
#pragma once
// A handler over memory records, a fake module and fake sessions, for the update tests.

#include <gtest/gtest.h>

#include <memory>

#include "kernel/identity/stack/device_lists/list_update.h"
#include "kernel/identity/stack/device_lists/memory_list_records.h"
#include "kernel/kernel_error.h"
#include "tests/stack_lists/fake_list_module.h"
#include "tests/support/run_task.h"

namespace kx::stack::test {

// Queued deliveries are "b:<account>.<device>"; re-keying answers what a consistent session
// store would, unless a test scripts another answer.
class FakeSessions final : public ListSessions {
 public:
  // The arguments of one re-key call; the mark is the one handed in by the handler, not one
  // computed from the list.
  struct RekeyCall {
    std::string account;
    Bytes list, mark;
  };
  std::vector<RekeyCall> rekeys;
  // When set, replaces the consistent reply. Returning nullopt plays a failed re-key, and
  // assigning nullptr brings the default back.
  std::function<std::optional<Rekey>(const Bytes& list)> answer;

  static std::string queueKey(const std::string& account, uint8_t device) {
    return "b:" + account + "." + std::to_string(device);
  }
  // A device that is missing from the view counts as not active, so its queue goes as well.
  void dropInactive(ListRecords& records, const std::string& account, const DeviceView& view) override {
    for (const auto& key : records.keys("b:" + account + ".")) {
      // Skips "b:", the account and the dot. With a 64-digit account the device number starts at
      // index 67.
      const int device = std::stoi(key.substr(2 + account.size() + 1));
      if (!view.isActive(uint8_t(device))) records.erase(key);
    }
  }
  Task<std::optional<Rekey>> rekey(ListRecords&, const std::string& account, const Bytes& list, const Bytes&,
                                   const Bytes& mark, uint64_t) override {
    rekeys.push_back({account, list, mark});
    if (answer) co_return answer(list);
    // The view starts at byte 35 of a fake list. The result is dereferenced unchecked, so the list
    // must be that long and hold a view that parses.
    co_return consistent(list, *parseDeviceView(Bytes(list.begin() + 35, list.end())));
  }
  // Builds the count byte first and then a pair per device: its ID and 2 for active or 1 for
  // inactive. Device 1 active and device 2 inactive give {2, 1, 2, 2, 1}.
  static Rekey consistent(const Bytes& list, const DeviceView& view) {
    Rekey r{fakeMark(list), double(view.version), {0}};
    for (const auto& d : view.devices) {
      if (d.deviceId > kMaxReplacedDevice) continue;
      r.replaced.push_back(d.deviceId);
      r.replaced.push_back(d.active ? 2 : 1);
      ++r.replaced[0];
    }
    return r;
  }
};

// The handler is declared last and so destroyed first, while the members it refers to still exist.
struct ListsFixture : ::testing::Test {
  kx::test::ManualClock clock;
  EventLoop loop{clock};
  std::unique_ptr<MemoryListRecords> records = std::make_unique<MemoryListRecords>();
  DeviceViewStore views;
  FakeSessions sessions;
  std::map<std::string, Bytes> bound;
  const std::string own = accountHex(0xEE);
  FakeOptions options;
  CoreModulePtr module;  // the fake one unless a test sets another
  std::unique_ptr<ListUpdateHandler> handler;

  ListsFixture() {
    // Accounts 1 to 9 are bound to the key with their own number as tag. The own account 0xEE gets
    // no binding.
    for (uint8_t n = 1; n <= 9; ++n) bound[accountHex(n)] = miKey(n);
    handler = make();
  }
  // Makes a fresh handler over the current records and views. The module is chosen here, so
  // changed options count from the next call, while the key lookup reads the bindings each time it
  // is asked.
  std::unique_ptr<ListUpdateHandler> make() {
    return std::make_unique<ListUpdateHandler>(
        *records, DeviceListCore::build(module ? module : fakeModule(options)), views, sessions,
        [this](const std::string& a) -> std::optional<Bytes> {
          auto it = bound.find(a);
          if (it == bound.end()) return std::nullopt;
          return it->second;
        },
        [] { return uint64_t(1000); }, own);
  }
  // Drops what was stored. The handler must be replaced at once, since the old one refers to the
  // records just destroyed.
  void useRecords(MemoryListRecords::Quotas quotas) {
    records = std::make_unique<MemoryListRecords>(quotas);
    handler = make();
  }
  template <typename T>
  T run(Task<T> t) {
    return kx::test::runTask(loop, std::move(t), 5000);
  }
  static nlohmann::json message(const Bytes& list) {
    return {{"type", 3}, {"deviceList", nlohmann::json::binary(list)}};
  }
  std::string incoming(const std::string& account, const Bytes& list) {
    return run(handler->incoming(account, message(list)));
  }
  std::string incoming(uint8_t account, const Bytes& list) { return incoming(accountHex(account), list); }
  // The text a call fails with, or "(none)".
  std::string failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const KernelError& e) {
      return e.what();
    }
    return "(none)";
  }
  std::string refused(uint8_t account, const Bytes& list) {
    return failure([&] { incoming(account, list); });
  }
  std::map<std::string, Bytes>& stored() { return records->records(); }
  std::optional<Bytes> record(const std::string& key) {
    auto it = stored().find(key);
    if (it == stored().end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace kx::stack::test
