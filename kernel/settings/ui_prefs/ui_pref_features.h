#pragma once
// The interface preferences one by one: each normaliser takes a stored or proposed value and
// answers its clean form (invalid entries dropped, limits applied, duplicates removed, unknown
// conversations left out). Anything unreadable gives the feature's empty form.

#include <string>
#include <vector>

#include "kernel/settings/ui_prefs/pref_values.h"

namespace kx {

Value normaliseChatColors(const Value& v, const PrefContext& ctx);
Value normaliseSounds(const Value& v, const PrefContext& ctx);
Value normaliseChatBackdrop(const Value& v, const PrefContext& ctx);

// Quick replies are checked before they are kept: the first fault of a proposed list, or "".
std::string quickReplyFault(const Value& v);
Value normaliseQuickReplies(const Value& v, const PrefContext& ctx);
Value normaliseTextExpand(const Value& v, const PrefContext& ctx);
Value normaliseKeywords(const Value& v, const PrefContext& ctx);
Value normaliseWordFilter(const Value& v, const PrefContext& ctx);
Value normaliseSearchHistory(const Value& v, const PrefContext& ctx);
Value normaliseKeybinds(const Value& v, const PrefContext& ctx);
// "Ctrl+Shift+K" for a combination written as text or as a list of parts; "" when refused.
std::string normaliseCombo(const Value& combo);

Value normaliseNotesBook(const Value& v, const PrefContext& ctx);
Value normaliseContactLabels(const Value& v, const PrefContext& ctx);
Value normaliseChatTodo(const Value& v, const PrefContext& ctx);
Value normaliseContactDays(const Value& v, const PrefContext& ctx);
Value normaliseReadLater(const Value& v, const PrefContext& ctx);
Value normaliseReplyDue(const Value& v, const PrefContext& ctx);
Value normaliseContactGroups(const Value& v, const PrefContext& ctx);

Value normalisePolls(const Value& v, const PrefContext& ctx);
// One poll as proposed, or null when it breaks a rule.
Value normalisePoll(const Value& poll);
Value normaliseBlocks(const Value& v, const PrefContext& ctx);
Value normaliseIdleLock(const Value& v, const PrefContext& ctx);
Value normalisePrivateFolder(const Value& v, const PrefContext& ctx);
Value normalisePrivateFolderLock(const Value& v, const PrefContext& ctx);

inline constexpr size_t kMaxPollsPerChat = 20;
inline constexpr size_t kMaxPollChats = 500;
inline constexpr size_t kMaxBlocks = 5000;

struct UiPrefFeature {
  const char* name;
  // The list or map member a replacing operation must carry ("" for the first four and for the
  // features that are not replaced whole).
  const char* member;
  Value (*normalise)(const Value&, const PrefContext&);
  // Whether a replacing "uiPrefsOp" kind of this name exists.
  bool replaceable;
  // The list or map whose limit a newer version may have raised ("" for the value itself, null
  // for features without one).
  const char* limited;
  // How many entries this version keeps there (0: no single number applies).
  size_t limit;
};

const std::vector<UiPrefFeature>& uiPrefFeatures();

}  // namespace kx
