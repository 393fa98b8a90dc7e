#pragma once
// The interface preferences as one stored object ("uiPrefs" in the settings): what the interface
// reads (every feature normalised, unknown conversations left out) and what an operation makes of
// it. Nothing a newer version stored is lost to a change this version makes elsewhere: unknown
// features and lists that only run past this version's limits are written back as they were.

#include <string>

#include "kernel/settings/ui_prefs/pref_values.h"

namespace kx {

Value uiPrefsView(const Value& stored, const PrefContext& ctx);

struct UiPrefsChange {
  // A refusal code, or "" when the operation is accepted.
  std::string error;
  // Whether anything the interface sees changed; only then is `next` saved.
  bool changed = false;
  Value next;
};

UiPrefsChange applyUiPrefsOp(const Value& stored, const Value& op, const PrefContext& ctx);

// Budget for what is written back unread: unknown features and over-long lists.
inline constexpr size_t kKeptUnknownFeatures = 32;
inline constexpr size_t kKeptCharacters = 262144;

}  // namespace kx
