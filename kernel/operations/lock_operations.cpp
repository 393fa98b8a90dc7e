// Lock, unlock, panic code and leaving the profile.

#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/storage/profile_wipe.h"
#include "kernel/storage/storage_error.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// Whichever way the profile was unlocked, what stopped while it was locked starts again: expiry
// and reminders are aimed anew, and the network status begins again at "connecting" with a poll
// at once rather than whenever the next one was armed.
Value afterUnlock(KernelProfile& p, Value view) {
  if (!p.kernel().state().locked) {
    p.networkConnecting();
    if (ReminderTimer* reminders = p.reminderTimer()) reminders->schedule();
  }
  return view;
}

}  // namespace

void registerLockOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("lockState", [p](Args) -> Task<Value> { co_return p->vault().lockView(); });
  table.add("lockRetry", [p](Args) -> Task<Value> { co_return co_await p->vault().lockRetry(); });
  table.add("unlock",
            [p](Args args) -> Task<Value> { co_return afterUnlock(*p, co_await p->vault().unlock(argAt(args, 0))); });
  table.add("setLock",
            [p](Args args) -> Task<Value> { co_return co_await p->vault().setLock(argAt(args, 0), argAt(args, 1)); });
  table.add("panicState", [p](Args) -> Task<Value> { co_return co_await p->vault().panicState(); });
  table.add("setPanic", [p](Args args) -> Task<Value> {
    const Value wipe = argAt(args, 2);
    co_return co_await p->vault().setPanic(argAt(args, 0), argAt(args, 1), wipe.is_boolean() && wipe.get<bool>());
  });

  table.add("hwState", [p](Args) -> Task<Value> { co_return co_await p->vault().hwState(); });
  table.add("hwEnroll", [p](Args args) -> Task<Value> {
    co_return co_await p->vault().hwEnroll(argAt(args, 0), argAt(args, 1), argAt(args, 2), argAt(args, 3));
  });
  table.add("unlockHw",
            [p](Args args) -> Task<Value> { co_return afterUnlock(*p, co_await p->vault().unlockHw(argAt(args, 0))); });
  table.add("hwRemove", [p](Args args) -> Task<Value> { co_return co_await p->vault().hwRemove(argAt(args, 0)); });

  table.add("lockNow", [p](Args) -> Task<Value> {
    Kernel& kernel = p->kernel();
    if (!kernel.state().lockEnabled) co_return p->vault().lockView();
    kernel.state().locked = true;
    // Nothing expires and no reminder fires while locked; the poll loop keeps running but skips its cycles.
    if (p->messenger()) p->messenger()->expiry().stop();
    if (ReminderTimer* reminders = p->reminderTimer()) reminders->stop();
    p->resetGroups();
    const Value view = p->vault().lockView();
    kernel.emit("api:lock", view);
    // The interface replaces this kernel after it has seen the lock view.
    kernel.loop().post([&kernel] { kernel.emit("api:restart"); });
    co_return view;
  });

  // A forgotten code is left behind by logging out and restoring with the words; this only
  // reports whether such a reset could start. It never waits, so it ends in the turn that began
  // it and no second call can find one running: "busy" is never the answer.
  table.add("forgotReset", [](Args args) -> Task<Value> {
    const Value words = argAt(args, 0);
    const Value code = argAt(args, 1);
    if (!words.is_string() || !code.is_string()) co_return "fail";
    const auto normal = normalizeNfkc(code.get<std::string>());
    if (!normal || countCharacters(*normal) < 4) co_return "short";
    co_return "off";
  });

  table.add("logout", [p](Args) -> Task<Value> {
    co_await p->closeProfile();
    bool failed = false;
    try {
      co_await wipeProfile(p->platform(), p->database());
    } catch (...) {
      failed = true;
    }
    p->kernel().emit("api:reload");
    if (failed) throw StoreError();
    co_return nothing();
  });

  table.add("capabilities", [p](Args) -> Task<Value> {
    const bool open = p->kernel().state().ready && p->accounts() && p->accounts()->me();
    const bool aside = p->accounts() && p->accounts()->keyAside();
    const bool networkDelete = p->kernel().state().ready && p->carrier() && p->carrier()->canDeleteMailbox();
    co_return Value{
        {"canAutostart", false}, {"canRotateKeys", open}, {"networkDelete", networkDelete}, {"keyAside", aside}};
  });
}

}  // namespace kx
