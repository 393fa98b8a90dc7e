#pragma once
// The answers of operations that change one settings key: {ok:true}, {ok:false, error}, and a
// change that is saved only when it changes something.

#include <string>

#include "kernel/operation_table.h"
#include "kernel/settings/settings_store.h"

namespace kx {

inline Value refused(const std::string& code) { return Value{{"ok", false}, {"error", code}}; }
inline Value done() { return Value{{"ok", true}}; }

// `current` is the key's value as the feature reads it (normalised): when `next` equals it there
// is nothing to save and the answer is {ok:true}. A failed save answers "unsaved".
inline Task<Value> changeIfDifferent(SettingsStore& settings, std::string key, Value current, Value next,
                                     SettingsStore::ChangeOptions options = {}) {
  if (next == current) co_return done();
  const std::string outcome = co_await settings.changeSetting(std::move(key), std::move(next), std::move(options));
  co_return outcome == kChangeOk ? done() : refused(kChangeUnsaved);
}

}  // namespace kx
