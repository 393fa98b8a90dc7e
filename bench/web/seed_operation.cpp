/*
 * Registers a kernel operation that appends generated contacts and messages straight to the open
 * account's store, saves it and then announces the change. The account and the options are checked
 * before the store is touched, so a refused call changes nothing.
 */
#include "bench/web/seed_operation.h"

#include <string>

#include "kernel/identity/account_manager.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/text/ascii.h"

namespace kx::bench {

namespace {

// The filler 'c' is no decimal digit, so different numbers cannot give the same id: 7 becomes
// "05", 63 times 'c', then "7".
std::string madeUpContact(int i) {
  std::string hex = std::to_string(i);
  return "05" + std::string(64 - hex.size(), 'c') + hex;
}

}  // namespace

void installSeedOperation(Kernel& kernel) {
  Kernel* k = &kernel;
  kernel.operations().add("benchSeed", [k](Args args) -> Task<Value> {
    KernelProfile* p = k->profile();
    if (!p || !p->accounts() || !p->accounts()->me()) throw KernelError("There is no account yet.");
    const Value options = argAt(args, 0);
    if (!options.is_object() || !options.value("peer", Value()).is_string()) throw KernelError("benchSeed needs {peer}.");
    const std::string peer = asciiLower(options["peer"].get<std::string>());
    // A count that is left out becomes 0 and its loop does not run.
    const int64_t messages = options.value("messages", 0);
    const int64_t contacts = options.value("contacts", 0);
    Value& store = p->accounts()->store();
    const int64_t now = p->platform().clock().nowMs();
    for (int64_t i = 0; i < contacts; ++i) {
      store["contacts"].push_back({{"id", madeUpContact(static_cast<int>(i))}, {"name", "Seeded " + std::to_string(i)},
                                   {"addedAt", now - 86'400'000 - i}});
    }
    // Appends oldest first: with 3 messages they are dated 63, 62 and 61 minutes ago.
    for (int64_t i = 0; i < messages; ++i) {
      store["messages"].push_back({{"id", "seed-" + std::to_string(i)}, {"peer", peer}, {"out", i % 2 == 0},
                                   {"text", "seeded message " + std::to_string(i) + ", of an ordinary length for a chat"},
                                   {"ts", now - 3'600'000 - (messages - i) * 60'000}, {"security", "v2-pq-pfs"},
                                   {"weakSecurity", false}});
    }
    co_await p->accounts()->saveStore();
    // Emitted after the save, so an exception from saving skips the event.
    k->emit("api:changed");
    co_return Value{{"contacts", contacts}, {"messages", messages}};
  });
}

}  // namespace kx::bench
