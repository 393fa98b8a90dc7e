/*
 * Keeps the account's prekeys as JSON records inside a state value: `ownKeys` lists them in order
 * of creation and `activeKeyId` names the one now offered. currentPrekey prunes first, then signs
 * the active record or, once its rotation time has come, adds another. rotatePrekey adds one at
 * once and clears `announcedKeyToPeer`; takeBackRotation undoes that from copies the caller took
 * before rotating. The state is changed in memory, and saving it is left to the caller.
 */
#include "kernel/net/own_prekeys.h"

#include <algorithm>

#include "kernel/net/base64.h"
#include "kernel/net/random_choice.h"

namespace kx {

namespace {

Value& ownKeys(Value& state) {
  if (!state.contains("ownKeys") || !state["ownKeys"].is_array()) state["ownKeys"] = Value::array();
  return state["ownKeys"];
}

// A missing or non-integer offset counts as 0; any other is held to 90 minutes either way.
int64_t deviceJitter(const Value& state) {
  auto it = state.find("deviceJitterOffsetMs");
  if (it == state.end() || !it->is_number_integer()) return 0;
  return std::clamp<int64_t>(it->get<int64_t>(), -5400000, 5400000);
}

std::optional<OwnPrekey> activeRecord(const Value& state) {
  auto active = state.find("activeKeyId");
  if (active == state.end() || !active->is_string() || !state.contains("ownKeys") || !state["ownKeys"].is_array())
    return std::nullopt;
  for (const auto& r : state["ownKeys"]) {
    auto k = OwnPrekey::fromJson(r);
    if (k && k->keyId == active->get<std::string>()) return k;
  }
  return std::nullopt;
}

OwnPrekey addActive(Value& state, int64_t now, RandomSource& random) {
  OwnPrekey key = newPrekey(deviceJitter(state), now, random);
  ownKeys(state).push_back(key.toJson());
  state["activeKeyId"] = key.keyId;
  return key;
}

}  // namespace

OwnPrekey newPrekey(int64_t deviceJitterOffsetMs, int64_t now, RandomSource& random) {
  uint8_t keyId[kKeyIdSize];
  random.fill(keyId, sizeof keyId);
  SecretBytes seed(kXwingSeedSize);
  random.fill(seed.data(), seed.size());
  const PrekeyKeys keys = prekeyKeysFromSeed(seed);
  // Draws 0..5400000 and shifts it to -2700000..2700000, so both ends are possible.
  const int64_t keyJitter = static_cast<int64_t>(uniformBelow(random, 2 * kPrekeyKeyJitterMs + 1)) - kPrekeyKeyJitterMs;
  OwnPrekey k;
  k.keyId = toHex(keyId, sizeof keyId);
  k.xwingSeedHex = toHex(seed.data(), seed.size());
  k.x25519PublicKeyHex = toHex(keys.x25519Public.data(), keys.x25519Public.size());
  k.mlkemPublicKeyHex = toHex(keys.mlkemPublic.data(), keys.mlkemPublic.size());
  k.createdAt = now;
  // With an offset from deviceJitter the rotation falls 9 h 45 min to 14 h 15 min after `now`; the
  // one-hour floor matters for callers passing a larger negative offset.
  k.rotateAfter = now + std::max(kPrekeyMinRotationMs, kPrekeyRotationMs + deviceJitterOffsetMs + keyJitter);
  k.expiresAt = now + kPrekeyLifetimeMs;
  return k;
}

bool prunePrekeys(Value& state, int64_t now) {
  Value& keys = ownKeys(state);
  Value kept = Value::array();
  bool changed = false;
  for (auto& r : keys) {
    auto k = OwnPrekey::fromJson(r);
    // A record that no longer reads is as good as gone: nothing could be opened with it.
    if (k && k->expiresAt > now) {
      kept.push_back(r);
    } else {
      changed = true;
    }
  }
  keys = std::move(kept);
  if (!activeRecord(state)) {
    // addActive appends, so the last record is the newest; with none left the active id becomes
    // null.
    Value next = keys.empty() ? Value(nullptr) : keys.back()["keyId"];
    if (state.value("activeKeyId", Value()) != next) {
      state["activeKeyId"] = next;
      changed = true;
    }
  }
  return changed;
}

CurrentPrekey currentPrekey(Value& state, const AccountIdentity& me, int64_t now, RandomSource& random) {
  CurrentPrekey out;
  out.changed = prunePrekeys(state, now);
  auto active = activeRecord(state);
  if (active && now < active->rotateAfter && now < active->expiresAt) {
    out.bundle = signPrekeyBundle(*active, me);
    return out;
  }
  // The replaced record stays in `ownKeys`, so it can still open frames until it expires.
  out.bundle = signPrekeyBundle(addActive(state, now, random), me);
  out.changed = true;
  return out;
}

Value rotatePrekey(Value& state, const AccountIdentity& me, bool forget, int64_t now, RandomSource& random) {
  if (forget) {
    // Dropping every record also drops the seeds, so frames built for older bundles can no longer
    // be opened.
    state["ownKeys"] = Value::array();
  } else {
    prunePrekeys(state, now);
  }
  const OwnPrekey key = addActive(state, now, random);
  state["announcedKeyToPeer"] = Value::object();
  return signPrekeyBundle(key, me);
}

void takeBackRotation(Value& state, const std::string& newKeyId, const Value& activeBefore,
                      const Value& announcedBefore) {
  Value& keys = ownKeys(state);
  Value kept = Value::array();
  for (auto& r : keys) {
    if (!(r.is_object() && r.value("keyId", Value()) == newKeyId)) kept.push_back(std::move(r));
  }
  keys = std::move(kept);
  state["activeKeyId"] = activeBefore;
  if (!activeRecord(state)) state["activeKeyId"] = keys.empty() ? Value(nullptr) : keys.back().value("keyId", Value());
  Value announced = announcedBefore.is_object() ? announcedBefore : Value::object();
  const Value meanwhile = state.value("announcedKeyToPeer", Value::object());
  if (meanwhile.is_object()) {
    // Entries naming the withdrawn key are left out. With k1 active again, {A: k1} before and {A:
    // k2, B: k1} meanwhile give {A: k1, B: k1}.
    for (auto it = meanwhile.begin(); it != meanwhile.end(); ++it) {
      if (it.value() == state["activeKeyId"]) announced[it.key()] = it.value();
    }
  }
  state["announcedKeyToPeer"] = std::move(announced);
}

}  // namespace kx
