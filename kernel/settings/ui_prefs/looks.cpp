// How chats look and sound: bubble colour, notification sound and background per conversation.

#include <algorithm>
#include <cmath>
#include <set>

#include "kernel/settings/ui_prefs/ui_pref_features.h"

namespace kx {

namespace {

const std::set<std::string> kColours = {"guld", "rav", "honning", "messing", "bronze", "sand", "natguld", "dyb-guld"};
const std::set<std::string> kSounds = {"none", "chime", "bell", "pop", "knock", "pulse", "drop"};
const std::set<std::string> kBackdrops = {"nat", "dyb", "skov", "guld", "rav", "sand", "linjer", "prikker", "gitter", "boelger"};

// A map from conversation keys to one of `allowed`, at most `limit` entries in stored order.
Value choiceByChat(const Value* map, const std::set<std::string>& allowed, size_t limit, const PrefContext& ctx) {
  Value out = Value::object();
  if (!map) return out;
  // Refused entries do not count towards the limit, since the loop measures what has been kept.
  for (auto it = map->begin(); it != map->end() && out.size() < limit; ++it) {
    const auto choice = textOf(it.value());
    if (choice && allowed.count(*choice) && ctx.knownConversation(it.key())) out[it.key()] = *choice;
  }
  return out;
}

// A missing or unknown preset makes the whole backdrop null, while an unusable dim only falls back
// to 0.
Value backdrop(const Value& v) {
  const auto preset = textAt(v, "preset");
  if (!preset || !kBackdrops.count(*preset)) return nullptr;
  double d = v.contains("dim") && v["dim"].is_number() ? v["dim"].get<double>() : 0;
  // Must come before the cast: std::clamp cannot bound NaN, and converting NaN to an integer is
  // undefined. Infinity also becomes 0 here, not 80.
  if (!std::isfinite(d)) d = 0;
  const auto dim = static_cast<int64_t>(std::clamp(std::floor(d), 0.0, 80.0));
  // Rounds down to a step of 5: 47.9 is floored to 47 and stored as 45, while 83 is clamped to 80.
  return Value{{"preset", *preset}, {"dim", dim - dim % 5}};
}

}  // namespace

Value normaliseChatColors(const Value& v, const PrefContext& ctx) {
  return Value{{"byChat", choiceByChat(objectAt(v, "byChat"), kColours, 2000, ctx)}};
}

Value normaliseSounds(const Value& v, const PrefContext& ctx) {
  const auto global = textAt(v, "global");
  // Each field falls back on its own, so an unknown global sound becomes "chime" without losing
  // perChat or volume.
  return Value{{"global", global && kSounds.count(*global) ? *global : "chime"},
               {"perChat", choiceByChat(objectAt(v, "perChat"), kSounds, 500, ctx)},
               {"volume", wholeAt(v, "volume", 0, 100).value_or(70)}};
}

Value normaliseChatBackdrop(const Value& v, const PrefContext& ctx) {
  Value fallback = v.is_object() && v.contains("fallback") ? backdrop(v["fallback"]) : Value(nullptr);
  // Even unreadable input yields a usable fallback, so the result has a preset whatever was
  // stored.
  if (fallback.is_null()) fallback = Value{{"preset", "nat"}, {"dim", 0}};
  Value byChat = Value::object();
  if (const Value* map = objectAt(v, "byChat")) {
    for (auto it = map->begin(); it != map->end() && byChat.size() < 300; ++it) {
      Value one = backdrop(it.value());
      if (!one.is_null() && ctx.knownConversation(it.key())) byChat[it.key()] = std::move(one);
    }
  }
  return Value{{"fallback", fallback}, {"byChat", byChat}};
}

}  // namespace kx
