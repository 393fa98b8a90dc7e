/*
 * Ties a contact to an MI public key in two stages, both kept in settings maps keyed by contact.
 * Learning stores the contact's MI account id taken from a session, and binding then accepts a key
 * only if it matches that id, so learning has to come first. Both run through one queue, which
 * keeps the read, the check and the write of a map together. A readable entry is not replaced by a
 * different value: binding answers hold and learning answers conflict.
 */
#include "kernel/identity/stack/device_lists/mi_binding.h"

#include <cstring>

#include "kernel/identity/stack/device_lists/view_store.h"
#include "kernel/kernel_error.h"
#include "kernel/net/base64.h"

namespace kx::stack {
namespace {

std::optional<Bytes> accountBytes(const std::string& hex) {
  if (!isAccountHex(hex)) return std::nullopt;
  return fromHex(hex, kAccountIdSize);
}

// Puts the key type byte in front of the decoded account, the form in which sessions and verified
// lists name it. A malformed contact gives nothing.
std::optional<Bytes> sessionIdFor(const std::string& contact) {
  std::optional<Bytes> account = accountBytes(contact);
  if (!account) return std::nullopt;
  account->insert(account->begin(), kIdentityKeyType);
  return account;
}

std::string miEntry(const Bytes& miPublic) { return kPeerMiEntryPrefix + toHex(miPublic.data(), miPublic.size()); }

}  // namespace

// Finds the one key the texts agree on. Texts that do not parse or do not pass the test are
// skipped, and an empty test accepts what parses. Two records with key A give the first of them;
// one with A and one with B give nothing, since there is no ground to choose.
std::optional<MiRecord> lookupMiRecord(const std::vector<std::string>& texts,
                                       const std::function<bool(const MiRecord&)>& valid) {
  std::optional<MiRecord> found;
  for (const auto& text : texts) {
    std::optional<MiRecord> record = parseMiRecord(text);
    if (!record || (valid && !valid(*record))) continue;
    if (!found) {
      found = std::move(record);
    } else if (found->miPublic != record->miPublic) {
      return std::nullopt;
    }
  }
  return found;
}

const char* bindName(BindResult result) {
  switch (result) {
    case BindResult::Bound:
      return "bound";
    case BindResult::Same:
      return "same";
    case BindResult::Hold:
      return "hold";
    case BindResult::Refused:
      break;
  }
  return "refused";
}

const char* learnName(LearnResult result) {
  switch (result) {
    case LearnResult::Stored:
      return "stored";
    case LearnResult::Same:
      return "same";
    case LearnResult::Conflict:
      return "conflict";
    case LearnResult::Other:
      return "other";
    case LearnResult::Refused:
      break;
  }
  return "refused";
}

MiBinder::MiBinder(SettingsStore& settings, const DeviceListCore& lists, const MiCore& mi,
                   std::function<uint64_t()> nowMs, std::function<void(const std::string&)> onHold)
    : settings_(settings), lists_(lists), mi_(mi), nowMs_(std::move(nowMs)), onHold_(std::move(onHold)) {
  if (!nowMs_ || !onHold_) throw KernelError(kx::texts::kSafetyCore);
}

// Returns a copy, so callers can edit it without touching the settings until they save it. A
// missing or non-object setting reads as an empty map.
Value MiBinder::mapOf(const char* key) const {
  const Value* stored = settings_.find(key);
  return stored && stored->is_object() ? *stored : Value::object();
}

bool MiBinder::recordNamesContact(const std::string& contact, const MiRecord& record) const {
  const std::optional<Bytes> sessionId = sessionIdFor(contact);
  if (!sessionId || record.miPublic.size() != kMiPublicKeySize) return false;
  const std::optional<VerifiedList> verified = lists_.verify(record.deviceList, record.miPublic, Bytes(), nowMs_());
  // Verifying under the record's own key shows only that this key signed the list. The session id
  // inside the list is what links it to the contact.
  return verified && verified->sessionId == *sessionId;
}

std::optional<MiRecord> MiBinder::lookup(const std::string& contact, const std::vector<std::string>& texts) const {
  return lookupMiRecord(texts, [&](const MiRecord& record) { return recordNamesContact(contact, record); });
}

// Anything unreadable counts as not bound: a missing entry, a value that is not a string, a wrong
// prefix or bad hex. A later bind may then write a new entry in its place.
std::optional<Bytes> MiBinder::boundKey(const std::string& contact) const {
  const Value map = mapOf(kPeerMiSetting);
  const auto it = map.find(contact);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  const std::string& entry = it->get_ref<const std::string&>();
  const size_t prefix = std::strlen(kPeerMiEntryPrefix);
  if (entry.compare(0, prefix, kPeerMiEntryPrefix) != 0) return std::nullopt;
  const std::string hex = entry.substr(prefix);
  // Upper-case digits are not what this code writes: such an entry was not made here.
  for (char c : hex) {
    if (c >= 'A' && c <= 'F') return std::nullopt;
  }
  return fromHex(hex, kMiPublicKeySize);
}

std::optional<Bytes> MiBinder::accountIdOf(const std::string& contact) const {
  const Value map = mapOf(kPeerAccountIdSetting);
  const auto it = map.find(contact);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return accountBytes(it->get<std::string>());
}

Task<BindResult> MiBinder::bind(std::string contact, MiRecord record) {
  std::function<Task<BindResult>()> step = [this, contact, record]() { return bindNow(contact, record); };
  co_return co_await checks_.enqueue<BindResult>(std::move(step));
}

Task<BindResult> MiBinder::bindNow(std::string contact, MiRecord record) {
  if (!recordNamesContact(contact, record)) co_return BindResult::Refused;
  const std::optional<Bytes> accountId = accountIdOf(contact);
  // Without a learned account id there is nothing to hold the key against, so the bind is refused
  // and not merely postponed.
  if (!accountId || !mi_.accountMatchesMi(*accountId, record.miPublic)) co_return BindResult::Refused;
  if (const std::optional<Bytes> bound = boundKey(contact)) {
    if (*bound == record.miPublic) co_return BindResult::Same;
    // A different key leaves the stored one in force and only reports the contact, so the change
    // has to be settled elsewhere.
    onHold_(contact);
    co_return BindResult::Hold;
  }
  Value map = mapOf(kPeerMiSetting);
  // The limit is on the number of contacts in the map and is tested before the insert, so the map
  // can reach the limit but not pass it.
  if (map.size() >= kMaxPeerEntries) co_return BindResult::Refused;
  map[contact] = miEntry(record.miPublic);
  const std::string saved = co_await settings_.changeSetting(kPeerMiSetting, std::move(map));
  // The binding counts only once the setting was saved; a failed save is reported as refused.
  co_return saved == kChangeOk ? BindResult::Bound : BindResult::Refused;
}

Task<LearnResult> MiBinder::learn(std::string contact, Bytes sessionId, Bytes miAccountId) {
  std::function<Task<LearnResult>()> step = [this, contact, sessionId, miAccountId]() {
    return learnNow(contact, sessionId, miAccountId);
  };
  co_return co_await checks_.enqueue<LearnResult>(std::move(step));
}

Task<LearnResult> MiBinder::learnNow(std::string contact, Bytes sessionId, Bytes miAccountId) {
  const std::optional<Bytes> expected = sessionIdFor(contact);
  // A session that belongs to another account says nothing about this contact, so it is set apart
  // from a refusal and leaves the settings alone.
  if (!expected || sessionId != *expected) co_return LearnResult::Other;
  if (miAccountId.size() != kAccountIdSize) co_return LearnResult::Refused;
  if (const std::optional<Bytes> known = accountIdOf(contact)) {
    // The first id learned stays. A repeat answers same, and a different id answers conflict
    // without a write, so a later session cannot change what bind checks against.
    co_return *known == miAccountId ? LearnResult::Same : LearnResult::Conflict;
  }
  Value map = mapOf(kPeerAccountIdSetting);
  if (map.size() >= kMaxPeerEntries) co_return LearnResult::Refused;
  map[contact] = toHex(miAccountId.data(), miAccountId.size());
  const std::string saved = co_await settings_.changeSetting(kPeerAccountIdSetting, std::move(map));
  co_return saved == kChangeOk ? LearnResult::Stored : LearnResult::Refused;
}

}  // namespace kx::stack
