// libsodium's random source in WebAssembly is wired up by sodium_init(); test suites that draw
// randomness straight from libsodium start it before any case runs.
#include <sodium.h>

namespace {
[[maybe_unused]] const int kSodiumReady = sodium_init();
}
