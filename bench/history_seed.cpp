/*
 * Appends made-up contacts and messages straight into the store's JSON arrays, with ids and times
 * computed from the loop index, so equal shapes give equal histories.
 */
#include "bench/history_seed.h"

namespace kx::bench {

std::string seededContactId(int64_t i) {
  std::string digits = std::to_string(i);
  // Padding to 64 characters keeps the length fixed: 42 gives "05", 62 times "c", then "42".
  return "05" + std::string(64 - digits.size(), 'c') + digits;
}

void seedHistory(Value& store, const HistoryShape& shape) {
  // Existing entries stay, so seeding twice repeats the same ids.
  if (!store.contains("contacts") || !store["contacts"].is_array()) store["contacts"] = Value::array();
  if (!store.contains("messages") || !store["messages"].is_array()) store["messages"] = Value::array();
  Value& contacts = store["contacts"];
  for (int64_t i = 0; i < shape.contacts; ++i) {
    contacts.push_back(
        {{"id", seededContactId(i)}, {"name", "Seeded " + std::to_string(i)}, {"addedAt", shape.now - 86'400'000 - i}});
  }
  Value& messages = store["messages"];
  int64_t spread = 0;
  for (int64_t i = 0; i < shape.messages; ++i) {
    // With `spreadEvery` 3, messages 0, 3 and 6 stay in the largest chat while 1, 2, 4 and 5 go
    // round the contacts.
    const bool elsewhere = shape.spreadEvery > 0 && shape.contacts > 0 && i % shape.spreadEvery != 0;
    const std::string peer = elsewhere ? seededContactId(spread++ % shape.contacts) : shape.largestPeer;
    // Times rise with `i`; the last is an hour and a minute before `now`.
    messages.push_back({{"id", "seed-" + std::to_string(i)},
                        {"peer", peer},
                        {"out", i % 2 == 0},
                        {"text", "seeded message " + std::to_string(i) + ", of an ordinary length for a chat"},
                        {"ts", shape.now - 3'600'000 - (shape.messages - i) * 60'000},
                        {"security", "v2-pq-pfs"},
                        {"weakSecurity", false}});
  }
}

}  // namespace kx::bench
