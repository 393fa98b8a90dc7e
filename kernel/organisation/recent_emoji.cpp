/*
 * Keeps two emoji lists: recents, ordered by last use and limited by a decaying score, and
 * favourites, which an operation switches on or off. readEmoji builds a value with both lists
 * present and each entry complete. applyEmojiOp and the scoring read those fields without
 * checking, so they need a value that went through readEmoji first. An operation works on a copy
 * and returns it with an empty `error` on success.
 */
#include "kernel/organisation/recent_emoji.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "kernel/organisation/numbered_ids.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/emoji_text.h"

namespace kx {

namespace {

constexpr int64_t kMaxCount = 1000000000;

double score(const Value& recent, int64_t now) {
  // A last use later than `now`, as after the clock was set back, counts as age zero; otherwise
  // the power would raise the score above the count.
  const double age = static_cast<double>(std::max<int64_t>(0, now - recent["lastUsedAt"].get<int64_t>()));
  // For example, a count of 8 last used 14 days ago scores 8 * 0.25 = 2, the same as a count of 2
  // used right now.
  return static_cast<double>(recent["count"].get<int64_t>()) * std::pow(0.5, age / kEmojiHalfLifeMs);
}

// The recent to let go when there are too many: the lowest score, on equal scores the one whose
// text sorts last. The front entry (the emoji just used) is never the one.
size_t evictionIndex(const Value& recents, int64_t now) {
  // Needs at least two entries. The caller evicts above kMaxRecentEmoji, so there are.
  size_t worst = 1;
  for (size_t i = 2; i < recents.size(); ++i) {
    const double a = score(recents[i], now);
    const double b = score(recents[worst], now);
    if (a < b || (a == b && recents[i]["emoji"].get<std::string>() > recents[worst]["emoji"].get<std::string>()))
      worst = i;
  }
  return worst;
}

}  // namespace

Value readEmoji(const Value* stored) {
  Value recents = Value::array();
  Value favorites = Value::array();
  if (stored && stored->is_object()) {
    std::set<std::string> seen;
    if (const Value* list = arrayAt(*stored, "recents")) {
      for (const auto& e : *list) {
        if (recents.size() >= kMaxRecentEmoji) break;
        const auto emoji = e.is_object() ? textAt(e, "emoji") : std::nullopt;
        // The first entry of a repeated emoji is kept, with its own count and time.
        if (!emoji || !isEmoji(*emoji) || !seen.insert(*emoji).second) continue;
        recents.push_back({{"emoji", *emoji},
                           {"count", wholeAt(e, "count", 1, kMaxCount).value_or(1)},
                           {"lastUsedAt", wholeAt(e, "lastUsedAt", 0, kLatestStoredTime).value_or(0)}});
      }
    }
    // Cleared so that an emoji among the recents can be a favourite as well.
    seen.clear();
    if (const Value* list = arrayAt(*stored, "favorites")) {
      for (const auto& e : *list) {
        if (favorites.size() >= kMaxFavoriteEmoji) break;
        const auto emoji = textOf(e);
        if (emoji && isEmoji(*emoji) && seen.insert(*emoji).second) favorites.push_back(*emoji);
      }
    }
  }
  return {{"recents", recents}, {"favorites", favorites}};
}

EmojiChange applyEmojiOp(const Value& current, const Value& op, int64_t now) {
  EmojiChange change{"", current};
  const std::string kind = op.is_object() ? textAt(op, "kind").value_or("") : "";
  const auto emoji = op.is_object() ? textAt(op, "emoji") : std::nullopt;
  if (!emoji || !isEmoji(*emoji) || (kind != "use" && kind != "favorite")) {
    change.error = "invalid";
    return change;
  }
  if (kind == "use") {
    Value& recents = change.next["recents"];
    // Stays 0 for an emoji not in the list, which then enters with a count of 1.
    int64_t count = 0;
    for (auto it = recents.begin(); it != recents.end(); ++it) {
      if ((*it)["emoji"] == *emoji) {
        count = (*it)["count"].get<int64_t>();
        recents.erase(it);
        break;
      }
    }
    // Reinserted at the front with its old count plus one, capped at kMaxCount, the same limit
    // readEmoji accepts.
    recents.insert(recents.begin(), Value{{"emoji", *emoji}, {"count", std::min(count + 1, kMaxCount)}, {"lastUsedAt", now}});
    // One use adds at most one entry, so dropping a single one brings a list read by readEmoji
    // back to its limit.
    if (recents.size() > kMaxRecentEmoji) recents.erase(recents.begin() + static_cast<std::ptrdiff_t>(evictionIndex(recents, now)));
    return change;
  }
  Value& favorites = change.next["favorites"];
  // The same operation adds and removes: an emoji already present is taken out, even when the list
  // is full. New favourites go to the front.
  const auto it = std::find(favorites.begin(), favorites.end(), Value(*emoji));
  if (it != favorites.end()) {
    favorites.erase(it);
  } else if (favorites.size() >= kMaxFavoriteEmoji) {
    change.error = "full";
  } else {
    favorites.insert(favorites.begin(), *emoji);
  }
  return change;
}

}  // namespace kx
