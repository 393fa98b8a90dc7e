#pragma once
// Confirming a contact's key: the 60-digit safety number both sides compute, the verified mark
// (bound to the key and the digits that were confirmed), and the hold a differing number leaves
// until the user compares again.

#include <optional>
#include <string>

#include "kernel/core_access/core_loader.h"
#include "kernel/identity/account_manager.h"
#include "kernel/settings/settings_store.h"

namespace kx {

namespace texts {
inline constexpr const char* kSafetyUnavailable = "The number cannot be shown right now. Try again later.";
inline constexpr const char* kSafetyNeedsMessage = "The number is shown once you have exchanged the first message.";
inline constexpr const char* kSafetyMismatch =
    "The numbers do not match. Check the number together with your contact again.";
inline constexpr const char* kSafetyOldVersion =
    "Your contact's app shows an older version of the number. Ask your contact to update, and compare again.";
}  // namespace texts

inline constexpr const char* kSafetyQrPrefix = "nodra-safety:2:";
inline constexpr size_t kSafetyDigits = 60;

// A number as the contact's side shows it, typed in with any spacing or read from their QR code.
struct ShownNumber {
  // A QR code of an earlier version of the number: it cannot be compared.
  bool oldVersion = false;
  // The 60 digits, or empty when the text holds no number of the current version.
  std::string digits;
};
ShownNumber readShownNumber(const std::string& text);

// The first 8 bytes of SHA-256 of the digits, in hex.
std::string safetyDigest(const std::string& digits);

// Whether a hold applies for (peer, key, digits): any hold not of the "m:v2:" form applies; an
// "m:v2:" hold applies only to its key and, when digits are given, only to its digest.
bool holdApplies(const SettingsStore& settings, const std::string& peer, const std::string& key,
                 const std::optional<std::string>& digits);

// True when `verified[peer]` names the peer's current key, no hold applies to that key, the key
// has not changed and the settings are readable.
bool contactVerified(const AccountManager& accounts, const SettingsStore& settings, const std::string& peer);

class SafetyNumbers {
 public:
  SafetyNumbers(AccountManager& accounts, SettingsStore& settings, CoreLoader& core)
      : accounts_(accounts), settings_(settings), core_(core) {}

  // {digits, groups, qr, verified, keyChanged, mismatchHeld}
  Task<Value> number(std::string peer);
  // True on a match; otherwise fails with the mismatch or older-version text, leaving a hold
  // for a current-version number that differs. `text` null: confirmed by eye.
  Task<bool> verify(std::string peer, Value text);
  // false, or "unsaved"
  Task<Value> restartCompare(std::string peer);
  Task<Value> unverify(std::string peer);
  // Drops holds of contacts that are gone or of keys they no longer have; saves when any went.
  // While the settings are unreadable, holds every contact in memory instead.
  Task<void> pruneHolds();

  // Called after a change the interface should re-read ("api:changed").
  std::function<void()> changed;

 private:
  struct Computed {
    std::string key;
    std::string digits;
  };
  Task<Computed> compute(const std::string& peer);
  void holdAllWhileUnreadable();

  AccountManager& accounts_;
  SettingsStore& settings_;
  CoreLoader& core_;
};

}  // namespace kx
