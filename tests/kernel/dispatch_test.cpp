/*
 * Drives a Kernel through its receive function and checks each answer it sends out. A message is
 * queued on the event loop, waits for start-up, passes the lock check and the lookup by name, and
 * then runs as a task whose result or error text becomes one answer with the caller's id. The
 * tests take these stages one at a time, with start-up and the clock under their control. Nothing
 * runs until the loop does, so a test has to call runReady() after receive(), which Harness::call
 * does by itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

// A kernel whose start-up the test controls, with its output collected by id.
struct Harness {
  // The members are built in this order and destroyed in reverse. The loop uses the clock, and the
  // kernel uses the loop and writes to out, so kernel has to stay last.
  test::ManualClock clock;
  EventLoop loop{clock};
  std::vector<Value> out;
  Kernel kernel;

  // The default start-up ends at once and takes the place of the kernel's own, so most tests begin
  // with a kernel that is ready.
  explicit Harness(Kernel::Startup startup = [](Kernel&) -> Task<void> { co_return; })
      : kernel(
            loop, [this](const Value& m) { out.push_back(m); }, std::move(startup)) {}

  Value call(const Value& message) {
    const size_t before = out.size();
    kernel.receive(message);
    loop.runReady();
    // Gives a null value unless exactly one message came out. A missing answer or an additional
    // event therefore shows up as a failed comparison in the test.
    if (out.size() != before + 1) return Value();
    return out.back();
  }
};

TEST(Dispatch, ConstantOperationsAnswerWithTheirFixedValues) {
  Harness h;
  const std::map<std::string, Value> expected = {
      {"profile", ""},
      {"about", {{"version", "0.1.0-web"}, {"packaged", true}, {"platform", "web"}}},
      {"transport", {{"kind", "session-network"}, {"onionRouted", true}, {"hops", 3}}},
      {"networkInfo", {{"kind", "session"}}},
      {"disappearChoices", {0, 300000, 3600000, 28800000, 86400000, 604800000, 2419200000LL}},
      {"forgotRoute", "logout"},
      {"outboxHeld", false},
      {"anchorRetry", false},
  };
  int id = 1;
  for (const auto& [method, value] : expected) {
    Value r = h.call({{"id", id}, {"method", method}, {"args", Value::array()}});
    EXPECT_EQ(r, (Value{{"t", "res"}, {"id", id}, {"ok", true}, {"value", value}})) << method;
    ++id;
  }
  // The map has to list every operation that a new kernel registers, so adding one to the kernel
  // means adding it here too.
  EXPECT_EQ(h.kernel.operations().names().size(), expected.size()) << "only working operations are registered";
}

TEST(Dispatch, NamesThatAreNotOwnOperationsAreUnknownCalls) {
  Harness h;
  // The first four are names that every JavaScript object has. Others differ from a real name only
  // by case or a space, and the last are not strings at all. None may match an operation or change
  // the form of the answer.
  const std::vector<Value> methods = {
      "toString", "constructor",           "__proto__",    "hasOwnProperty", "", "About", "about ", 42,
      nullptr,    Value::array({"about"}), Value::object()};
  for (const auto& method : methods) {
    Value r = h.call({{"id", 9}, {"method", method}});
    EXPECT_EQ(r, (Value{{"t", "res"}, {"id", 9}, {"ok", false}, {"error", "Unknown call."}})) << method.dump();
  }
  Value missing = h.call({{"id", 10}});
  EXPECT_EQ(missing["error"], "Unknown call.");
}

TEST(Dispatch, ArgsThatAreNotAnArrayMeanNoArguments) {
  Harness h;
  std::vector<Args> seen;
  h.kernel.operations().add("echoArgs", [&](Args args) -> Task<Value> {
    // Keeps a copy, as the arguments are looked at after the operation has ended.
    seen.push_back(args);
    co_return static_cast<int>(args.size());
  });
  // The object with the key "0" looks like a list but is not an array, so it gives no arguments
  // either.
  for (const Value& args : {Value("text"), Value(5), Value::object({{"0", 1}}), Value(nullptr)}) {
    EXPECT_EQ(h.call({{"id", 1}, {"method", "echoArgs"}, {"args", args}})["value"], 0) << args.dump();
  }
  EXPECT_EQ(h.call({{"id", 2}, {"method", "echoArgs"}})["value"], 0);
  EXPECT_EQ(h.call({{"id", 3}, {"method", "echoArgs"}, {"args", {1, "two", Value::binary({3})}}})["value"], 3);
  EXPECT_EQ(seen.back()[2], Value::binary({3})) << "byte strings reach the operation as bytes";
}

TEST(Dispatch, ACallBeforeStartUpFinishedIsAnsweredAfterIt) {
  // Shared between the test and the start-up function: start-up waits on it until the test calls
  // set().
  std::shared_ptr<OnceResult<void>> gate = std::make_shared<OnceResult<void>>();
  Harness h([gate](Kernel& k) -> Task<void> {
    co_await gate->wait();
    k.state().locked = true;
  });
  h.kernel.receive({{"id", 1}, {"method", "networkInfo"}});
  h.kernel.receive({{"id", 2}, {"method", "about"}});
  h.loop.runReady();
  EXPECT_TRUE(h.out.empty());
  // Calls count as outstanding from the moment they are received until they are answered, also
  // while start-up still runs.
  EXPECT_EQ(h.kernel.outstanding(), 2);
  gate->set();
  h.loop.runReady();
  ASSERT_EQ(h.out.size(), 2u);
  // Answered as the kernel is after start-up: locked.
  EXPECT_EQ(h.out[0]["error"], "kestrix is locked.");
  EXPECT_EQ(h.out[1]["ok"], true);
  EXPECT_EQ(h.kernel.outstanding(), 0);
}

TEST(Dispatch, AFailedStartUpFailsEveryCallWithItsText) {
  Harness h([](Kernel&) -> Task<void> {
    // The co_return below is never reached, but it makes the lambda a coroutine. Without it the
    // exception would leave the call itself and not arrive through the task.
    throw KernelError("The profile could not be read.");
    co_return;
  });
  // Even the unknown name gets the start-up text, so the failed start-up is checked before the
  // lookup.
  for (const char* method : {"about", "toString", "networkInfo"}) {
    EXPECT_EQ(h.call({{"id", 1}, {"method", method}})["error"], "The profile could not be read.") << method;
  }
}

TEST(Dispatch, LockedGateLetsOnlyTheAllowedOperationsThrough) {
  Harness h([](Kernel& k) -> Task<void> {
    k.state().locked = true;
    co_return;
  });
  // Register stand-ins for every name so the gate, not the lookup, decides.
  const std::vector<std::string> allowed = {"profile",     "about",   "transport",    "net",     "lockState",
                                            "lockRetry",   "unlock",  "capabilities", "logout",  "forgotRoute",
                                            "forgotReset", "visible", "wake",         "hwState", "unlockHw",
                                            "noteGet",     "listStarred"};
  const std::vector<std::string> refused = {"send",    "networkInfo",  "listContacts",     "getAccount",
                                            "setLock", "lockNow",      "disappearChoices", "outboxHeld",
                                            "prefs",   "deleteAccount", "noteSet", "setStarred", "reminderAdd"};
  for (const auto& names : {allowed, refused}) {
    for (const auto& name : names) {
      if (!h.kernel.operations().find(name)) {
        h.kernel.operations().add(name, [](Args) -> Task<Value> { co_return "ran"; });
      }
    }
  }
  for (const auto& name : allowed) EXPECT_EQ(h.call({{"id", 1}, {"method", name}})["ok"], true) << name;
  for (const auto& name : refused) {
    EXPECT_EQ(h.call({{"id", 1}, {"method", name}})["error"], "kestrix is locked.") << name;
  }
  // The same kernel now lets a refused name through, so the lock is read anew for each call and
  // not fixed at start-up.
  h.kernel.state().locked = false;
  EXPECT_EQ(h.call({{"id", 1}, {"method", "send"}})["value"], "ran");
}

TEST(Dispatch, ResultsLeaveInCompletionOrderCarryingTheCallersId) {
  Harness h;
  // Sleeps for its first argument and then returns it, so the test decides in which order calls
  // finish.
  h.kernel.operations().add("slow", [&](Args args) -> Task<Value> {
    co_await h.loop.sleep(args.at(0).get<int>());
    co_return args.at(0);
  });
  h.kernel.receive({{"id", "a"}, {"method", "slow"}, {"args", {50}}});
  h.kernel.receive({{"id", 2.5}, {"method", "slow"}, {"args", {10}}});
  h.kernel.receive({{"id", 3}, {"method", "about"}});
  h.loop.runReady();
  // Both sleeps, 50 and 10, are over after this single step, yet the shorter one must answer
  // first. The call without a sleep was answered before the clock moved, which gives the order 3,
  // 2.5, "a". Ids of any JSON type come back unchanged.
  h.clock.advance(60);
  h.loop.runReady();
  ASSERT_EQ(h.out.size(), 3u);
  EXPECT_EQ(h.out[0]["id"], 3);
  EXPECT_EQ(h.out[1]["id"], 2.5);
  EXPECT_EQ(h.out[1]["value"], 10);
  EXPECT_EQ(h.out[2]["id"], "a");
  EXPECT_EQ(h.out[2]["value"], 50);
}

TEST(Dispatch, FailuresCrossAsMessageTextOnlyAndNothingResultsHaveNoValue) {
  Harness h;
  h.kernel.operations().add("refuse", [](Args) -> Task<Value> {
    throw KernelError("The message is empty.");
    co_return nullptr;
  });
  // nothing() leaves the value key out of the answer, while a returned null is sent as a value of
  // null.
  h.kernel.operations().add("quiet", [](Args) -> Task<Value> { co_return nothing(); });
  h.kernel.operations().add("null", [](Args) -> Task<Value> { co_return nullptr; });
  EXPECT_EQ(h.call({{"id", 1}, {"method", "refuse"}}),
            (Value{{"t", "res"}, {"id", 1}, {"ok", false}, {"error", "The message is empty."}}));
  EXPECT_EQ(h.call({{"id", 2}, {"method", "quiet"}}), (Value{{"t", "res"}, {"id", 2}, {"ok", true}}));
  EXPECT_EQ(h.call({{"id", 3}, {"method", "null"}}),
            (Value{{"t", "res"}, {"id", 3}, {"ok", true}, {"value", nullptr}}));
}

TEST(Dispatch, EventsCarryTheirChannelAndOptionalValue) {
  Harness h;
  // Events go out directly: the loop never runs in this test, and start-up has not been waited
  // for.
  h.kernel.emit("api:unread", 3);
  h.kernel.emit("api:changed");
  ASSERT_EQ(h.out.size(), 2u);
  EXPECT_EQ(h.out[0], (Value{{"t", "ev"}, {"channel", "api:unread"}, {"value", 3}}));
  EXPECT_EQ(h.out[1], (Value{{"t", "ev"}, {"channel", "api:changed"}}));
}

TEST(Dispatch, StandardStartUpInitialisesTheCryptoLibraries) {
  test::ManualClock clock;
  EventLoop loop{clock};
  std::vector<Value> out;
  // No start-up function is passed, so this is the one test here that runs the kernel's standard
  // one.
  Kernel kernel(loop, [&](const Value& m) { out.push_back(m); });
  kernel.receive({{"id", 1}, {"method", "about"}});
  loop.runReady();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["ok"], true);
  EXPECT_TRUE(kernel.started());
}

}  // namespace
}  // namespace kx
