/*
 * Builds the JSON of a new, empty conversation store around a prekey state with its own random
 * jitter.
 */
#include "kernel/messaging/conversation_store.h"

#include <sodium.h>

namespace kx {

// The bound of randombytes_uniform is exclusive: 10800001 gives 0 to 10800000, which the
// subtraction shifts to -5400000 to 5400000.
Value freshPrekeyState() {
  // Uniform over [-90 min, +90 min] in whole milliseconds.
  const int64_t jitter = static_cast<int64_t>(randombytes_uniform(2 * kDeviceJitterMs + 1)) - kDeviceJitterMs;
  return {{"deviceJitterOffsetMs", jitter},
          {"activeKeyId", nullptr},
          {"ownKeys", Value::array()},
          {"peerBundles", Value::object()},
          {"peerBundleFetchedAt", Value::object()},
          {"knownV2Peers", Value::object()},
          {"announcedKeyToPeer", Value::object()}};
}

Value emptyConversationStore() {
  return {{"name", ""}, {"contacts", Value::array()}, {"messages", Value::array()}, {"v2State", freshPrekeyState()}};
}

}  // namespace kx
