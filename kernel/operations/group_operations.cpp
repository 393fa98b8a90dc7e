// Groups: listing, reading, making and changing them, and writing to them.

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"

namespace kx {

// A thin layer over the profile's groups object: arguments are handed on as they came, with
// missing ones as null, and its answers are returned unchanged. The object is asked for in each
// call instead of being kept from registration, because it can disappear; "lockNow", for one,
// resets it.
void registerGroupOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;
  // Before the profile is open there is no account to hold a group.
  auto closed = [] { return Value{{"ok", false}, {"error", "no-self"}}; };

  table.add("groupsList", [p](Args) -> Task<Value> {
    // Without groups the two reading calls answer an empty list, not an error.
    co_return p->groups() ? p->groups()->list() : Value{{"groups", Value::array()}};
  });
  table.add("groupThread", [p](Args args) -> Task<Value> {
    co_return p->groups() ? p->groups()->thread(argAt(args, 0)) : Value{{"messages", Value::array()}};
  });
  table.add("groupCreate", [p, closed](Args args) -> Task<Value> {
    // Nothing is awaited between this test and the use below, so the object cannot go away in
    // between.
    if (!p->groups()) co_return closed();
    co_return co_await p->groups()->create(argAt(args, 0));
  });
  table.add("groupUpdate", [p, closed](Args args) -> Task<Value> {
    if (!p->groups()) co_return closed();
    co_return co_await p->groups()->update(argAt(args, 0));
  });
  table.add("groupLeave", [p, closed](Args args) -> Task<Value> {
    if (!p->groups()) co_return closed();
    co_return co_await p->groups()->leave(argAt(args, 0));
  });
  table.add("groupSend", [p, closed](Args args) -> Task<Value> {
    if (!p->groups()) co_return closed();
    co_return co_await p->groups()->send(argAt(args, 0), argAt(args, 1));
  });
  table.add("groupSendImg", [p, closed](Args args) -> Task<Value> {
    if (!p->groups()) co_return closed();
    co_return co_await p->groups()->sendImg(argAt(args, 0), argAt(args, 1));
  });
  table.add("groupTimer", [p, closed](Args args) -> Task<Value> {
    if (!p->groups()) co_return closed();
    co_return co_await p->groups()->timer(argAt(args, 0));
  });
  table.add("groupAck", [p](Args args) -> Task<Value> {
    // Unlike the other changes, this one gives no error code when there are no groups.
    co_return p->groups() ? p->groups()->ack(argAt(args, 0)) : Value{{"ok", false}};
  });
}

}  // namespace kx
