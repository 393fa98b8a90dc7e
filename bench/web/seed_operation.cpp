#include "bench/web/seed_operation.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "kernel/identity/account_manager.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/text/ascii.h"

namespace kx::bench {

namespace {

constexpr int64_t kWasmPageBytes = 65536;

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
    if (!options.is_object() || !options.value("peer", Value()).is_string())
      throw KernelError("benchSeed needs {peer}.");
    const std::string peer = asciiLower(options["peer"].get<std::string>());
    const int64_t messages = options.value("messages", 0);
    const int64_t contacts = options.value("contacts", 0);
    // The share of the messages that go to the chat with `peer`; the rest are dealt in turn among
    // the made-up contacts, so a large profile has one long chat beside many short ones.
    const double peerShare = contacts > 0 ? std::clamp(options.value("peerShare", 1.0), 0.0, 1.0) : 1.0;
    Value& store = p->accounts()->store();
    const int64_t now = p->platform().clock().nowMs();
    for (int64_t i = 0; i < contacts; ++i) {
      store["contacts"].push_back({{"id", madeUpContact(static_cast<int>(i))},
                                   {"name", "Seeded " + std::to_string(i)},
                                   {"addedAt", now - 86'400'000 - i}});
    }
    int64_t dealt = 0;
    for (int64_t i = 0; i < messages; ++i) {
      // To `peer` whenever the running count of its share steps up: evenly spread through the history.
      const bool toPeer =
          std::floor(static_cast<double>(i + 1) * peerShare) > std::floor(static_cast<double>(i) * peerShare);
      const std::string to = toPeer ? peer : madeUpContact(static_cast<int>(dealt++ % contacts));
      store["messages"].push_back(
          {{"id", "seed-" + std::to_string(i)},
           {"peer", to},
           {"out", i % 2 == 0},
           {"text", "seeded message " + std::to_string(i) + ", of an ordinary length for a chat"},
           {"ts", now - 3'600'000 - (messages - i) * 60'000},
           {"security", "v2-pq-pfs"},
           {"weakSecurity", false}});
    }
    co_await p->accounts()->saveStore();
    k->emit("api:changed");
    co_return Value{{"contacts", contacts}, {"messages", messages}};
  });
  // The module's own memory: its linear memory as grown so far, and what the allocator holds of it.
  // The linear memory is outside the worker's JavaScript heap, so no heap figure of the page shows it.
  kernel.operations().add("benchMemory", [](Args) -> Task<Value> {
    const struct mallinfo held = mallinfo();
    co_return Value{{"linearBytes", static_cast<int64_t>(__builtin_wasm_memory_size(0)) * kWasmPageBytes},
                    {"allocatedBytes", static_cast<int64_t>(held.uordblks)}};
  });
}

}  // namespace kx::bench
