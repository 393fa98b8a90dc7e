// The operations that make a state and keep its prekeys fresh, and the ones that hand a seed out.

#include "core/state/operation_args.h"
#include "core/state/operation_families.h"
#include "core/state/prekey_lifecycle.h"
#include "core/state/utf8.h"

namespace kx::corestate {

namespace {

using Args = std::vector<core::CoreValue>;

// Parse, change, serialise: the whole state in, the whole new state out.
template <typename Change>
core::CoreValue changeState(const Args& args, Change&& change) {
  // Parsing, the change and serialising all run inside guarded, so a throw from any of them leaves
  // as the one failure text. The change works on a parsed copy and the argument stays untouched,
  // so a failure part way hands back no half-changed state.
  return guarded(kStateFailed, [&]() -> core::CoreValue {
    CoreState state = CoreState::parse(args::bytes(args, 0, kStateFailed));
    change(state);
    return state.serialize();
  });
}

// A seed copied out of the state; the caller wipes the result.
template <typename Read>
core::CoreValue seedOf(const Args& args, Read read) {
  return guarded(kStateFailed, [&]() -> core::CoreValue {
    const CoreState state = CoreState::parse(args::bytes(args, 0, kStateFailed));
    // The readers copy 32 bytes without being told a length, so the buffer must have its full size
    // before its pointer is passed.
    core::Bytes seed(kSeedSize);
    (state.*read)(seed.data());
    return seed;
  });
}

}  // namespace

// Each operation that needs randomness captures its own copy of `random`, because the operations
// stay in the map after this call and its reference parameter are gone.
void addStateLifecycleOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  ops["probe_state_new"] = [random](const Args& args) -> core::CoreValue {
    return guarded(kStateFailed, [&]() -> core::CoreValue {
      const std::string& name = args::text(args, 0, kStateFailed);
      const uint64_t now = args::safeInteger(args, 1, kStateFailed);
      // The size is bounded before the UTF-8 scan, and the empty name is refused on its own.
      if (name.empty() || name.size() > kMaxOwnNameSize ||
          !isValidUtf8(reinterpret_cast<const uint8_t*>(name.data()), name.size()))
        throw core::CoreError(kStateFailed);
      return newCoreState(name, now, random).serialize();
    });
  };
  ops["probe_state_otk_fill"] = [random](const Args& args) {
    // The time is checked outside guarded, which is fine for the caller because it fails with the
    // same text. It also means a bad time is refused before any secret is parsed.
    const uint64_t now = args::safeInteger(args, 1, kStateFailed);
    return changeState(args, [&](CoreState& s) { fillOneTimePools(s, now, random); });
  };
  ops["probe_state_rotate_signed"] = [random](const Args& args) {
    const uint64_t now = args::safeInteger(args, 1, kStateFailed);
    return changeState(args, [&](CoreState& s) { rotateSignedPrekey(s, now, random); });
  };
  ops["probe_state_rotate_kyber"] = [random](const Args& args) {
    const uint64_t now = args::safeInteger(args, 1, kStateFailed);
    return changeState(args, [&](CoreState& s) { rotateKyberPrekey(s, now, random); });
  };
  // Retiring takes neither a time nor randomness, so the state is its only argument.
  ops["probe_state_retire_signed"] = [](const Args& args) {
    return changeState(args, [](CoreState& s) { retireSignedPrekey(s); });
  };
  ops["probe_state_retire_kyber"] = [](const Args& args) {
    return changeState(args, [](CoreState& s) { retireKyberPrekey(s); });
  };
  // Despite the general name, this one hands out the ML-DSA seed; the Ed25519 seed has its own
  // operation below.
  ops["probe_state_sign_seed"] = [](const Args& args) { return seedOf(args, &CoreState::mldsaSeed); };
  ops["probe_state_ed25519_seed"] = [](const Args& args) { return seedOf(args, &CoreState::ed25519Seed); };
  ops["probe_state_inbox_seed"] = [](const Args& args) { return seedOf(args, &CoreState::inboxSeed); };
}

}  // namespace kx::corestate
