/*
 * Computes a contact's safety number from both sides' IDs and keys, and keeps two settings maps
 * keyed by lower-case contact ID: confirmations as "v2:key:digits" and holds as "m:v2:key:digest".
 * Showing and confirming a number both start from freshly computed digits. A differing number
 * stores a hold and drops the confirmation; a matching one does the reverse and then clears the
 * key-change mark. The quick verified check reads only the stored maps and the peer's identity, so
 * it needs no core module. Pruning drops holds that no longer fit a contact or its key.
 */
#include "kernel/contacts/safety_numbers.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "kernel/contacts/contact_book.h"
#include "kernel/core_access/core_accessor.h"
#include "kernel/kernel_error.h"
#include "kernel/net/base64.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

constexpr const char* kVerified = "verified";
constexpr const char* kHolds = "safetyMismatch";
// Has no "m:v2:" prefix, so holdApplies() lets it apply whatever key or digits the peer has.
constexpr const char* kUnreadableHold = "m:unreadable";

// A missing map, a map that is not an object, a missing peer and a non-string entry all answer
// nothing. The lookup is exact, so `peer` must already be lower-case.
std::optional<std::string> mapEntry(const SettingsStore& settings, const char* map, const std::string& peer) {
  // Looked up in place: the chat list asks this for every contact, and the maps grow with them.
  const Value* value = settings.find(map);
  if (!value || !value->is_object()) return std::nullopt;
  auto it = value->find(peer);
  if (it == value->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The account ID as the 33 bytes the module takes: 0x05 then the key.
std::optional<Bytes> idBytes(const std::string& id) {
  // 33 bytes are 66 hex characters, the leading "05" included.
  if (id.size() != 66 || id.compare(0, 2, "05") != 0) return std::nullopt;
  return fromHex(id, 33);
}

// sodium_memcmp reads a.size() bytes from both texts, so the lengths must be found equal first.
bool sameDigits(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

ShownNumber readShownNumber(const std::string& text) {
  ShownNumber shown;
  std::string given = trimmed(text);
  const std::string anyVersion = "nodra-safety:";
  // Catches a QR text that carries the common prefix but not the current "2:". Its digits are not
  // collected, so the caller can tell it from a plain mismatch.
  if (given.rfind(anyVersion, 0) == 0 && given.rfind(kSafetyQrPrefix, 0) != 0) {
    shown.oldVersion = true;
    return shown;
  }
  // The prefix has to go before digits are collected: its "2" would otherwise count as a 61st
  // digit and the number would be rejected.
  if (given.rfind(kSafetyQrPrefix, 0) == 0) given = given.substr(std::string(kSafetyQrPrefix).size());
  for (char ch : given) {
    if (ch >= '0' && ch <= '9') shown.digits.push_back(ch);
  }
  // Spaces and other characters were skipped above, so twelve groups of five pass. With 59 or 61
  // digits the result is empty, never a partial number.
  if (shown.digits.size() != kSafetyDigits) shown.digits.clear();
  return shown;
}

// Eight bytes give 16 hex characters, the length holdApplies() expects after the key. Changing one
// without the other would stop stored "m:v2:" holds from applying.
std::string safetyDigest(const std::string& digits) {
  uint8_t hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
  return toHex(hash, 8);
}

bool holdApplies(const SettingsStore& settings, const std::string& peer, const std::string& key,
                 const std::optional<std::string>& digits) {
  const auto hold = mapEntry(settings, kHolds, peer);
  if (!hold) return false;
  const std::string prefix = "m:v2:";
  if (hold->compare(0, prefix.size(), prefix) != 0) return true;
  const std::string rest = hold->substr(prefix.size());
  // After the prefix come 64 key characters, a colon at index 64 and 16 digest characters from
  // index 65, 81 in all. A hold for another key, or one of a different shape, does not apply.
  if (rest.size() != 64 + 1 + 16 || rest[64] != ':' || rest.substr(0, 64) != asciiLower(key)) return false;
  // Without digits the key alone decides, which is the stricter answer. With digits, a hold left
  // by a different number for the same key is passed over.
  return !digits || rest.substr(65) == safetyDigest(*digits);
}

bool contactVerified(const AccountManager& accounts, const SettingsStore& settings, const std::string& peer) {
  if (!accounts.me() || settings.frozen()) return false;
  const Value identity = accounts.peerIdentity(peer);
  // A recorded key change rules the mark out even if the stored confirmation names the current
  // key.
  if (identity.contains("keyChangedAt") || !identity.contains("ed25519")) return false;
  const std::string key = asciiLower(identity["ed25519"].get<std::string>());
  if (holdApplies(settings, peer, key, std::nullopt)) return false;
  const auto record = mapEntry(settings, kVerified, peer);
  // Only the key part is compared, since the digits are not computed here. number() compares the
  // whole record.
  return record && record->rfind("v2:" + key + ":", 0) == 0;
}

// Checks the settings, the account and both keys before touching the module, so a contact whose
// key is not known yet gets its own message instead of the general one.
Task<SafetyNumbers::Computed> SafetyNumbers::compute(const std::string& peer) {
  if (settings_.frozen()) throw KernelError(texts::kSafetyUnavailable);
  const AccountIdentity* me = accounts_.me();
  if (!me) throw KernelError(texts::kNoAccount);
  const Value identity = accounts_.peerIdentity(peer);
  if (!identity.contains("ed25519") || !identity["ed25519"].is_string()) throw KernelError(texts::kSafetyNeedsMessage);
  const std::string key = asciiLower(identity["ed25519"].get<std::string>());
  const auto ownId = idBytes(me->id);
  const auto peerId = idBytes(peer);
  const auto peerKey = fromHex(key, 32);
  if (!ownId || !peerId || !peerKey) throw KernelError(texts::kSafetyUnavailable);
  std::string digits;
  // A failed load, a missing operation and an error from the module all end as empty digits, which
  // the length check below turns into one error text.
  try {
    CoreAccessor accessor = co_await CoreAccessor::build(core_, kSafetyNumberOps, false);
    const Bytes ownKey(me->ed25519PublicKey.begin(), me->ed25519PublicKey.end());
    const auto result = accessor.call("safety_number_v2", {*ownId, ownKey, *peerId, *peerKey});
    if (const auto* text = std::get_if<std::string>(&result)) digits = *text;
  } catch (const std::exception&) {
    digits.clear();
  }
  if (digits.size() != kSafetyDigits || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
    throw KernelError(texts::kSafetyUnavailable);
  }
  co_return Computed{key, digits};
}

// `peer` is taken by value so that the coroutine owns it across its waits.
Task<Value> SafetyNumbers::number(std::string peer) {
  peer = asciiLower(peer);
  const Computed c = co_await compute(peer);
  Value groups = Value::array();
  // 60 digits in steps of 5 give 12 groups, starting at 0, 5, and so on up to 55.
  for (size_t i = 0; i < kSafetyDigits; i += 5) groups.push_back(c.digits.substr(i, 5));
  const Value identity = accounts_.peerIdentity(peer);
  const bool held = holdApplies(settings_, peer, c.key, c.digits);
  const auto record = mapEntry(settings_, kVerified, peer);
  const bool keyChanged = identity.contains("keyChangedAt");
  // The record must match in key and digits, so a confirmation of an earlier number does not count
  // even when the peer's key is the same.
  const bool verified = !keyChanged && !held && record && sameDigits(*record, "v2:" + c.key + ":" + c.digits);
  co_return Value{{"digits", c.digits},   {"groups", groups},         {"qr", kSafetyQrPrefix + c.digits},
                  {"verified", verified}, {"keyChanged", keyChanged}, {"mismatchHeld", held}};
}

Task<bool> SafetyNumbers::verify(std::string peer, Value text) {
  peer = asciiLower(peer);
  const Computed c = co_await compute(peer);
  bool match = false;
  bool oldVersion = false;
  bool comparable = false;
  if (text.is_null()) {
    // Confirming by eye cannot override a hold on this number: restartCompare() has to lift it
    // first. Entered digits that match do replace the hold directly.
    if (holdApplies(settings_, peer, c.key, c.digits)) throw KernelError(texts::kSafetyMismatch);
    match = true;
  } else {
    const ShownNumber shown = readShownNumber(text.is_string() ? text.get<std::string>() : std::string());
    oldVersion = shown.oldVersion;
    // Text without 60 digits, or from another version, says nothing about the key. It fails below
    // without leaving a hold.
    comparable = !shown.digits.empty();
    match = comparable && sameDigits(shown.digits, c.digits);
  }
  if (!match) {
    if (comparable) {
      const std::string hold = "m:v2:" + c.key + ":" + safetyDigest(c.digits);
      // Hold and confirmation change in one mutation, so a contact whose number differed does not
      // keep its old mark.
      std::function<void(Value&)> mutate = [peer, hold](Value& s) {
        if (!s.contains(kHolds) || !s[kHolds].is_object()) s[kHolds] = Value::object();
        s[kHolds][peer] = hold;
        if (s.contains(kVerified) && s[kVerified].is_object()) s[kVerified].erase(peer);
      };
      std::vector<std::string> fields = {kHolds, kVerified};
      co_await settings_.changeSettings(std::move(fields), std::move(mutate));
      if (changed) changed();
    }
    throw KernelError(oldVersion ? texts::kSafetyOldVersion : texts::kSafetyMismatch);
  }
  const std::string record = "v2:" + c.key + ":" + c.digits;
  std::function<void(Value&)> mutate = [peer, record](Value& s) {
    if (s.contains(kHolds) && s[kHolds].is_object()) s[kHolds].erase(peer);
    if (!s.contains(kVerified) || !s[kVerified].is_object()) s[kVerified] = Value::object();
    s[kVerified][peer] = record;
  };
  std::vector<std::string> fields = {kHolds, kVerified};
  const std::string outcome = co_await settings_.changeSettings(std::move(fields), std::move(mutate));
  // Failing here, before the key-change mark is cleared, keeps that mark in place when the
  // confirmation was not saved.
  if (outcome != kChangeOk) throw KernelError(texts::kSafetyUnavailable);
  co_await accounts_.clearKeyChanged(peer);
  if (changed) changed();
  co_return true;
}

// Lifts the hold without confirming anything; the contact counts as verified only after verify()
// succeeds.
Task<Value> SafetyNumbers::restartCompare(std::string peer) {
  peer = asciiLower(peer);
  std::function<void(Value&)> mutate = [peer](Value& s) {
    if (s.contains(kHolds) && s[kHolds].is_object()) s[kHolds].erase(peer);
  };
  std::vector<std::string> fields = {kHolds};
  const std::string outcome = co_await settings_.changeSettings(std::move(fields), std::move(mutate));
  co_return outcome == kChangeOk ? Value(false) : Value(kChangeUnsaved);
}

// Removes only the confirmation. A hold stays, so withdrawing the mark is no way around a
// mismatch.
Task<Value> SafetyNumbers::unverify(std::string peer) {
  peer = asciiLower(peer);
  std::function<void(Value&)> mutate = [peer](Value& s) {
    if (s.contains(kVerified) && s[kVerified].is_object()) s[kVerified].erase(peer);
  };
  std::vector<std::string> fields = {kVerified};
  const std::string outcome = co_await settings_.changeSettings(std::move(fields), std::move(mutate));
  co_return outcome == kChangeOk ? Value(false) : Value(kChangeUnsaved);
}

void SafetyNumbers::holdAllWhileUnreadable() {
  const Value& store = accounts_.store();
  if (!store.contains("contacts") || !store["contacts"].is_array()) return;
  auto holds = settings_.get(kHolds).value_or(Value::object());
  if (!holds.is_object()) holds = Value::object();
  bool added = false;
  for (const auto& contact : store["contacts"]) {
    const std::string peer = asciiLower(textField(contact, "id"));
    // An existing hold is kept, because it may name the key and digest that differed.
    if (peer.empty() || holds.contains(peer)) continue;
    holds[peer] = kUnreadableHold;
    added = true;
  }
  // Set in memory only, and only if something was added.
  if (added) settings_.setInMemory(kHolds, std::move(holds));
}

Task<void> SafetyNumbers::pruneHolds() {
  // With the settings unreadable nobody can tell which keys were confirmed: every contact is held
  // until the file reads again, and nothing is deleted from holds that cannot be saved.
  if (settings_.frozen()) {
    holdAllWhileUnreadable();
    co_return;
  }
  const auto holds = settings_.get(kHolds);
  if (!holds || !holds->is_object()) co_return;
  std::vector<std::string> gone;
  for (auto it = holds->begin(); it != holds->end(); ++it) {
    const std::string peer = it.key();
    if (!findContact(accounts_.store(), peer)) {
      gone.push_back(peer);
      continue;
    }
    const std::string hold = it.value().is_string() ? it.value().get<std::string>() : "";
    // Holds of another form name no key to compare, so they stay as long as the contact exists.
    if (hold.rfind("m:v2:", 0) != 0) continue;
    const Value identity = accounts_.peerIdentity(peer);
    const std::string key = identity.contains("ed25519") ? asciiLower(identity["ed25519"].get<std::string>()) : "";
    // Position 5 is just past "m:v2:", and the next 64 characters are the held key. A peer without
    // a known key loses the hold too.
    if (hold.compare(5, 64, key) != 0 || key.empty()) gone.push_back(peer);
  }
  if (gone.empty()) co_return;
  std::function<void(Value&)> mutate = [gone](Value& s) {
    for (const auto& peer : gone) s[kHolds].erase(peer);
  };
  std::vector<std::string> fields = {kHolds};
  co_await settings_.changeSettings(std::move(fields), std::move(mutate));
}

}  // namespace kx
