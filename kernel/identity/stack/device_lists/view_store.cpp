/*
 * Keeps one map entry per account, in which the accepted view, the conflict mark, the standing
 * refusal and the last gossiped version live independently of each other. Calls that may add an
 * account go through `entry`, which enforces the account limit; plain lookups go through `find`,
 * which adds nothing. `accept` leaves the decision to `compare`, and `halt` builds on `reject` and
 * queues the standing refusal until `resumed` hands it over. Malformed accounts and broken limits
 * all end in the same KernelError.
 */
#include "kernel/identity/stack/device_lists/view_store.h"

#include <algorithm>

#include "kernel/identity/stack/device_lists/device_list_core.h"
#include "kernel/kernel_error.h"

namespace kx::stack {

const char* refusalName(RefusalStatus status) {
  switch (status) {
    case RefusalStatus::Rejected:
      return "rejected";
    case RefusalStatus::Blocked:
      return "blocked";
    case RefusalStatus::Equivocation:
      return "equivocation";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new status lacks a case.
  return "rejected";
}

const char* acceptName(AcceptResult result) {
  switch (result) {
    case AcceptResult::New:
      return "new";
    case AcceptResult::Same:
      return "same";
    case AcceptResult::Old:
      return "old";
  }
  return "old";
}

bool isAccountHex(const std::string& account) {
  return account.size() == kAccountHexSize && std::all_of(account.begin(), account.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

DeviceViewStore::Entry& DeviceViewStore::entry(const std::string& account) {
  if (!isAccountHex(account)) throw KernelError(texts::kDeviceListStore);
  // Looked up before the limit is tested, so a known account still gets its entry when the store
  // is full.
  auto it = entries_.find(account);
  if (it != entries_.end()) return it->second;
  if (entries_.size() >= kMaxViewAccounts) throw KernelError(texts::kDeviceListStore);
  return entries_[account];
}

const DeviceViewStore::Entry* DeviceViewStore::find(const std::string& account) const {
  // A malformed account throws rather than counting as unknown, so a null answer means just that
  // no entry exists.
  if (!isAccountHex(account)) throw KernelError(texts::kDeviceListStore);
  auto it = entries_.find(account);
  return it == entries_.end() ? nullptr : &it->second;
}

void DeviceViewStore::checkRefusal(RefusalStatus status, const Bytes& proof) {
  const bool known =
      status == RefusalStatus::Rejected || status == RefusalStatus::Blocked || status == RefusalStatus::Equivocation;
  // Proof and status must fit together: an equivocation with an empty proof fails, and so does a
  // rejected or blocked status that carries one.
  const bool proofOk =
      status == RefusalStatus::Equivocation ? !proof.empty() && proof.size() <= kMaxSignedListSize : proof.empty();
  if (!known || !proofOk) throw KernelError(texts::kDeviceListStore);
}

std::optional<AcceptResult> DeviceViewStore::compare(const std::string& account, const DeviceView& view) const {
  const Entry* e = find(account);
  // An entry may exist without a view, made by a refusal, a conflict mark or gossip; the first
  // view is then still new.
  if (!e || !e->view || view.version > e->view->version) return AcceptResult::New;
  if (view.version < e->view->version) return AcceptResult::Old;
  // The versions are equal from here on, so any difference between the views means two lists of
  // one version.
  if (view == *e->view) return AcceptResult::Same;
  return std::nullopt;
}

AcceptResult DeviceViewStore::accept(const std::string& account, const DeviceView& view) {
  // A view that could not have come from the parser is a caller's fault, not a list to keep.
  if (view.version == 0 || !parseDeviceView(encodeDeviceView(view))) throw KernelError(texts::kDeviceListStore);
  const std::optional<AcceptResult> result = compare(account, view);
  Entry& e = entry(account);
  if (!result) {
    // Set before the throw so that it outlasts the failed call. The view held before stays, and a
    // later higher version replaces it without lifting the mark; only `forget` does that, by
    // dropping the entry.
    e.conflict = true;
    throw KernelError(texts::kDeviceListStore);
  }
  if (*result == AcceptResult::New) e.view = view;
  return *result;
}

const DeviceView* DeviceViewStore::view(const std::string& account) const {
  const Entry* e = find(account);
  return e && e->view ? &*e->view : nullptr;
}

bool DeviceViewStore::conflict(const std::string& account) const {
  const Entry* e = find(account);
  return e && e->conflict;
}

bool DeviceViewStore::reject(const std::string& account, RefusalStatus status, Bytes proof) {
  checkRefusal(status, proof);
  Entry& e = entry(account);
  // Rank is the enum's numeric value. With Blocked (2) standing, Rejected (1) changes nothing and
  // Equivocation (3) replaces it; a second equivocation is turned away too, so the first proof is
  // kept.
  if (e.refusal && e.refusal->status >= status) return false;
  e.refusal = Refusal{status, std::move(proof)};
  return true;
}

void DeviceViewStore::halt(const std::string& account, RefusalStatus status, Bytes proof) {
  checkRefusal(status, proof);
  // The answer does not matter: whether this refusal was recorded or an equal or higher one stood
  // already, the entry holds a refusal afterwards, which the lookup below relies on.
  reject(account, status, proof);
  halted_ = true;
  auto same = [&](const AccountRefusal& r) { return r.account == account; };
  // The account's earlier waiting refusal is dropped first, so the queue holds at most one for
  // each account.
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), same), pending_.end());
  // What waits is what stands now, which may rank above the refusal that halted the store.
  pending_.push_back(AccountRefusal{account, *entries_.at(account).refusal});
}

std::vector<AccountRefusal> DeviceViewStore::resumed() {
  halted_ = false;
  // Only the queue is emptied; the refusals themselves go on standing in their entries.
  return std::exchange(pending_, {});
}

std::vector<AccountRefusal> DeviceViewStore::refusals() const {
  std::vector<AccountRefusal> out;
  for (const auto& [account, e] : entries_) {
    if (e.refusal) out.push_back(AccountRefusal{account, *e.refusal});
  }
  return out;
}

void DeviceViewStore::loadRefusals(const std::function<std::vector<AccountRefusal>()>& loader) {
  if (!loader) throw KernelError(texts::kDeviceListStore);
  const std::vector<AccountRefusal> loaded = loader();
  // The first loop only checks and counts, so a bad item throws before anything is recorded. A new
  // account listed twice is counted twice, so the sum can be too high but not too low.
  size_t fresh = 0;
  for (const auto& r : loaded) {
    if (!isAccountHex(r.account)) throw KernelError(texts::kDeviceListStore);
    checkRefusal(r.refusal.status, r.refusal.proof);
    if (!entries_.count(r.account)) ++fresh;
  }
  if (entries_.size() + fresh > kMaxViewAccounts) throw KernelError(texts::kDeviceListStore);
  // Goes through `reject`, so a stored refusal does not lower one that already stands, and of
  // several for one account the highest rank wins.
  for (const auto& r : loaded) reject(r.account, r.refusal.status, r.refusal.proof);
}

bool DeviceViewStore::rejected(const std::string& account) const {
  const Entry* e = find(account);
  return e && e->refusal;
}

bool DeviceViewStore::cleared(const std::string& account) {
  if (!isAccountHex(account)) throw KernelError(texts::kDeviceListStore);
  auto it = entries_.find(account);
  // Blocked and equivocation stay: a verified list takes back only the lowest rank.
  if (it == entries_.end() || !it->second.refusal || it->second.refusal->status != RefusalStatus::Rejected) {
    return false;
  }
  it->second.refusal.reset();
  return true;
}

void DeviceViewStore::forget(const std::string& account) {
  if (!isAccountHex(account)) throw KernelError(texts::kDeviceListStore);
  // Drops view, conflict mark, refusal and gossiped version together, so the account starts again
  // as unknown and the current own list becomes due for it once more.
  entries_.erase(account);
  auto same = [&](const AccountRefusal& r) { return r.account == account; };
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), same), pending_.end());
}

bool DeviceViewStore::gossipDue(const std::string& account, uint32_t ownVersion, uint32_t listVersion) {
  if (listVersion == 0 || ownVersion != listVersion) {
    // The account is checked on this path as well, so a malformed one fails whatever the versions
    // are; no entry is made for a list that is not gossiped.
    if (!isAccountHex(account)) throw KernelError(texts::kDeviceListStore);
    return false;
  }
  Entry& e = entry(account);
  // Starting from 0, version 5 is due once; 5 again or 4 is not, and 6 is. The version is noted by
  // the asking itself, so a caller that gets true and does not attach the list will not be told
  // again.
  if (listVersion <= e.gossiped) return false;
  e.gossiped = listVersion;
  return true;
}

}  // namespace kx::stack
