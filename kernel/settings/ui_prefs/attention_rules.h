#pragma once
// What the interface preferences say about an incoming message: whether its sender is blocked
// (hidden altogether, or shown but never notified) and whether it matches a keyword alert.

#include <string>

#include "kernel/settings/ui_prefs/pref_values.h"

namespace kx {

enum class BlockState { None, Hidden, MuteOnly };

BlockState blockStateOf(const Value& uiPrefs, const std::string& peer);

// An active keyword that applies to the conversation occurs in the text, ignoring case, with no
// letter or digit right before or after it.
bool keywordAlert(const Value& uiPrefs, const std::string& peer, const std::string& text);

bool containsWord(const std::string& text, const std::string& word);

}  // namespace kx
