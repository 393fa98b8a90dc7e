#pragma once
// A large history put into an open account's conversation store the way the kernel keeps it:
// made-up contacts and ordinary text messages, alternately sent and received, one a minute up to
// an hour ago. Shared by the native history benchmarks and the browser benchmark's "benchSeed".

#include <cstdint>
#include <string>

#include "kernel/platform/platform.h"

namespace kx::bench {

struct HistoryShape {
  std::string largestPeer;  // an existing contact whose chat receives the largest share
  int64_t messages = 0;
  int64_t contacts = 0;  // made-up contacts added
  // Every `spreadEvery`-th message goes to one of the made-up contacts in turn instead of the
  // largest chat; 0 keeps every message in the largest chat.
  int64_t spreadEvery = 0;
  int64_t now = 0;
};

std::string seededContactId(int64_t i);

// Adds the contacts and messages to `store`; the caller saves it.
void seedHistory(Value& store, const HistoryShape& shape);

}  // namespace kx::bench
