/*
 * Turns a received device list into a single outcome and keeps the stored records and the memory
 * store in step. A list passes from incoming through the step queue to check, which runs examine
 * inside one record transaction. Examine and its helpers write through that transaction and leave
 * their verdict in an Outcome; check changes the memory store once the transaction has ended. A
 * refusal falls back in stages: a refusal record, then a blocked marker, then a halt of the store.
 * Restoring, loading refusals and resuming use the same queue, so their steps do not mix with a
 * check.
 */
#include "kernel/identity/stack/device_lists/list_update.h"

#include <set>

#include "kernel/identity/stack/device_lists/mi_record.h"
#include "kernel/kernel_error.h"
#include "kernel/net/base64.h"

namespace kx::stack {
namespace {

constexpr uint8_t kReplacedInactive = 1;  // the device left the list or is no longer active
constexpr uint8_t kReplacedActive = 2;    // the device stays active; its session was replaced
constexpr size_t kAccountIdBytes = kAccountHexSize / 2;

[[noreturn]] void failUpdate() { throw KernelError(texts::kDeviceListUpdate); }
[[noreturn]] void failRefusalFull() { throw KernelError(texts::kRefusalFull); }

// Builds the id a verified list must carry: the key type byte followed by the decoded account. Hex
// that does not decode leaves the type byte alone, which cannot equal an id of full length.
Bytes sessionIdOf(const std::string& accountHex) {
  Bytes id{kIdentityKeyType};
  const std::optional<Bytes> account = fromHex(accountHex, kAccountIdBytes);
  if (account) id.insert(id.end(), account->begin(), account->end());
  return id;
}

}  // namespace

// Carries the verdict out of the transaction. The kind starts as Unrecorded, which check turns
// into a plain failure. The view is filled for Accepted and for a list equal to the stored one;
// the refusal is filled for Refused, Blocked and Halt.
struct ListUpdateHandler::Outcome {
  enum class Kind { Stale, Old, Same, Accepted, Refused, Unrecorded, Blocked, AlreadyBlocked, Halt };
  Kind kind = Kind::Unrecorded;
  std::optional<DeviceView> view;
  Refusal refusal;
};

ListUpdateHandler::ListUpdateHandler(ListRecordStore& records, DeviceListCore core, DeviceViewStore& views,
                                     ListSessions& sessions, BoundMiKey boundMi, std::function<uint64_t()> nowMs,
                                     std::string ownAccount)
    : records_(records),
      core_(std::move(core)),
      views_(views),
      sessions_(sessions),
      boundMi_(std::move(boundMi)),
      nowMs_(std::move(nowMs)),
      ownAccount_(std::move(ownAccount)) {
  // The clock and the key lookup are called later without a test, and own() is a plain string
  // comparison, so a missing function or a malformed own account has to fail here.
  if (!boundMi_ || !nowMs_ || !isAccountHex(ownAccount_)) failUpdate();
}

Task<std::string> ListUpdateHandler::incoming(std::string account, nlohmann::json message) {
  if (!isAccountHex(account) || !message.is_object()) failUpdate();
  const auto type = message.find("type");
  const auto list = message.find("deviceList");
  if (type == message.end() || !type->is_number() || *type != kDeviceListMessageType) failUpdate();
  if (list == message.end() || !list->is_binary() || list->get_binary().empty() ||
      list->get_binary().size() > kMaxSignedListSize) {
    failUpdate();
  }
  Bytes bytes(list->get_binary().begin(), list->get_binary().end());
  // The step may run after other queued steps, so it holds its own copies; check then takes them
  // by value and keeps them in its coroutine frame across its suspensions.
  std::function<Task<std::string>()> step = [this, account, bytes]() { return check(account, bytes); };
  co_return co_await steps_.enqueue<std::string>(std::move(step));
}

Task<std::string> ListUpdateHandler::check(std::string account, Bytes list) {
  // Tested inside the queued step and not in incoming, so a list that was already waiting also
  // sees a halt caused by the step before it.
  if (views_.halted()) failRefusalFull();
  Outcome out;
  bool committed = false;
  try {
    committed =
        co_await records_.transact([&](ListRecords& txn) -> Task<void> { co_await examine(txn, account, list, out); });
  } catch (const KernelError&) {
    throw;
  } catch (...) {
    failUpdate();
  }
  using Kind = Outcome::Kind;
  // A break in this switch means that the refusal did not reach the records, and leads to the halt
  // at the end. The fail functions do not return, so the cases that end in them cannot fall
  // through.
  switch (out.kind) {
    case Kind::Stale:
      co_return "stale";
    case Kind::Old:
      co_return acceptName(AcceptResult::Old);
    case Kind::Same:
      // The pinned list itself, sent again: it is what the memory store should hold.
      if (out.view && views_.compare(account, *out.view)) views_.accept(account, *out.view);
      co_return acceptName(AcceptResult::Same);
    case Kind::Accepted:
      // Examine may have finished all its writes and the commit still fail. The memory store must
      // not take a list the records do not hold.
      if (!committed) failUpdate();
      views_.cleared(account);
      co_return acceptName(views_.accept(account, *out.view));
    case Kind::Unrecorded:
      failUpdate();
    case Kind::Refused:
      // A refusal that was not committed would be gone after a restart, so it is handled like one
      // that could not be written.
      if (!committed) break;
      views_.reject(account, out.refusal.status, out.refusal.proof);
      if (out.refusal.status == RefusalStatus::Equivocation) views_.markConflicting(account);
      failUpdate();
    case Kind::Blocked:
      if (!committed) break;
      views_.reject(account, RefusalStatus::Blocked, {});
      failRefusalFull();
    // No commit is needed here: the marker was read from the records and examine wrote nothing.
    case Kind::AlreadyBlocked:
      views_.reject(account, RefusalStatus::Blocked, {});
      failRefusalFull();
    case Kind::Halt:
      break;
  }
  // Halts with the refusal as examine left it, so that resume can try to write it again. When a
  // blocked marker failed to commit, this is still the original rejection or equivocation with its
  // proof.
  views_.halt(account, out.refusal.status, out.refusal.proof);
  failRefusalFull();
}

// Decides in a fixed order: an existing block ends the matter before any key is used, then the
// list is verified, then staleness is considered, and what is left is refused. The result goes
// into out; exceptions are left to check.
Task<void> ListUpdateHandler::examine(ListRecords& txn, const std::string& account, const Bytes& list, Outcome& out) {
  if (txn.get(blockedKey(account))) {
    out.kind = Outcome::Kind::AlreadyBlocked;
    co_return;
  }
  const std::optional<Bytes> mi = miKeyFor(txn, account);
  const std::optional<Bytes> mark = txn.get(markKey(account));
  if (mi) {
    const uint64_t now = nowMs_();
    std::optional<VerifiedList> verified =
        mark ? core_.verifyNext(list, *mi, *mark, now) : core_.verify(list, *mi, Bytes(), now);
    // This must come before the refusal below. Otherwise an old list delivered late would be
    // recorded as a rejection of the account. Without a mark there is nothing to be stale against.
    if (!verified && mark && core_.isStale(list, *mi, *mark)) {
      out.kind = Outcome::Kind::Stale;
      co_return;
    }
    // A list signed by the right MI but naming another account is not this account's list.
    if (verified && verified->sessionId == sessionIdOf(account)) {
      co_await acceptVerified(txn, account, list, *mi, mark, std::move(*verified), out);
      co_return;
    }
  }
  // Reached when there is no usable MI key, when the list does not verify, or when it names
  // another account. A missing key is passed on as empty bytes.
  refuse(txn, account, list, mi.value_or(Bytes()), false, out);
}

// Takes a verified list through the checks that need no writes, then changes the sessions, then
// the records. A throw at any point prevents the commit, so a half-finished change is not kept.
Task<void> ListUpdateHandler::acceptVerified(ListRecords& txn, const std::string& account, const Bytes& list,
                                             const Bytes& mi, const std::optional<Bytes>& mark, VerifiedList verified,
                                             Outcome& out) {
  const std::optional<Bytes> stored = txn.get(listKey(account));
  // Compared byte for byte with the record before the memory store is asked, so the pinned list
  // counts as the same even if memory does not hold it yet. The view goes along so that check can
  // fill that gap.
  if (stored && *stored == list) {
    out.kind = Outcome::Kind::Same;
    out.view = std::move(verified.view);
    co_return;
  }
  const std::optional<AcceptResult> compared = views_.compare(account, verified.view);
  // No answer from compare means that the list contradicts the view in memory. It is passed on as
  // a memory conflict, which makes it an equivocation whatever the stored list says.
  if (!compared) {
    refuse(txn, account, list, mi, true, out);
    co_return;
  }
  // No view is set here, so check reports the result and leaves the memory store alone.
  if (*compared != AcceptResult::New) {
    out.kind = *compared == AcceptResult::Old ? Outcome::Kind::Old : Outcome::Kind::Same;
    co_return;
  }
  if (!verified.view.hasActiveDevice()) failUpdate();
  // Checked before anything is written: the records must not take a list memory cannot hold.
  if (!views_.hasRoomFor(account)) throw KernelError(texts::kDeviceListStore);
  sessions_.dropInactive(txn, account, verified.view);
  const std::string refusal = refusalKey(account, own(account));
  // A good list clears an earlier rejection only. An equivocation keeps its record and its proof,
  // and a record that cannot be decoded also stays.
  if (const auto standing = txn.get(refusal)) {
    const auto decoded = decodeRefusal(*standing);
    if (decoded && decoded->status == RefusalStatus::Rejected) txn.erase(refusal);
  }
  // A mark exists only once a list was accepted, so a first list skips the re-keying. The answer
  // is compared with this handler's own verification, and a mismatch throws before the new list
  // and mark are written.
  if (mark) {
    const std::optional<Rekey> rekey = co_await sessions_.rekey(txn, account, list, mi, *mark, nowMs_());
    if (!rekey || !rekeyConsistent(*rekey, verified)) failUpdate();
  }
  // List and mark belong together: restore treats an account with only one of them as having
  // nothing stored. Writing both in this transaction keeps them a pair.
  if (txn.put(listKey(account), list) != PutResult::Ok) failUpdate();
  if (txn.put(markKey(account), verified.mark) != PutResult::Ok) failUpdate();
  out.kind = Outcome::Kind::Accepted;
  out.view = std::move(verified.view);
}

void ListUpdateHandler::refuse(ListRecords& txn, const std::string& account, const Bytes& list, const Bytes& mi,
                               bool memoryConflict, Outcome& out) {
  const std::optional<Bytes> stored = txn.get(listKey(account));
  // The bound on refusal records (see the header): nothing to protect, nothing recorded.
  if (!stored && !own(account)) {
    out.kind = Outcome::Kind::Unrecorded;
    return;
  }
  // A conflict needs two lists, so it comes either from memory or from the stored record. An
  // equivocation keeps the offending list as proof; a rejection, such as a list that fails to
  // verify and does not conflict, keeps none.
  const bool equivocation = memoryConflict || (stored && core_.conflict(list, *stored, mi));
  out.refusal = equivocation ? Refusal{RefusalStatus::Equivocation, list} : Refusal{RefusalStatus::Rejected, {}};
  // The call may replace out.refusal with a stronger one already on record, so check then reports
  // the standing refusal and not the new one.
  switch (writeRefusal(txn, account, out.refusal)) {
    case Written::Stored:
    case Written::Standing:
      out.kind = Outcome::Kind::Refused;
      return;
    case Written::Blocked:
      out.kind = Outcome::Kind::Blocked;
      return;
    case Written::Unwritable:
      out.kind = Outcome::Kind::Halt;
      return;
  }
}

// Writes the refusal unless one of equal or higher rank stands. A full class falls back to the
// blocked marker, while a failed write gives up at once. The refusal is changed in place when the
// standing one wins.
ListUpdateHandler::Written ListUpdateHandler::writeRefusal(ListRecords& txn, const std::string& account,
                                                           Refusal& refusal) {
  const std::string key = refusalKey(account, own(account));
  if (refusal.status != RefusalStatus::Blocked) {
    const std::optional<Bytes> existing = txn.get(key);
    const std::optional<Refusal> standing = existing ? decodeRefusal(*existing) : std::nullopt;
    // Relies on the order of the status values, with Rejected lowest. With an equivocation on
    // record, a new rejection changes nothing and the caller gets the equivocation back; with a
    // rejection on record, a new equivocation replaces it.
    if (standing && standing->status >= refusal.status) {
      // An equivocation's proof is never overwritten, not even by a second equivocation.
      refusal = *standing;
      return Written::Standing;
    }
    switch (txn.put(key, encodeRefusal(refusal))) {
      case PutResult::Ok:
        return Written::Stored;
      case PutResult::Failed:
        return Written::Unwritable;
      case PutResult::Full:
        break;
    }
  }
  // Reached for a refusal that is itself a block, or when the refusal class is full. The marker
  // does not count against the peers' refusal quota, so it may still fit.
  return txn.put(blockedKey(account), kBlockedValue) == PutResult::Ok ? Written::Blocked : Written::Unwritable;
}

// The own key comes from the records and a peer's from the binding. A key of the wrong size counts
// as none, so examine refuses the list and restore fails.
std::optional<Bytes> ListUpdateHandler::miKeyFor(ListRecords& txn, const std::string& account) {
  std::optional<Bytes> key = own(account) ? txn.get(miKey(account)) : boundMi_(account);
  if (key && key->size() != kMiPublicKeySize) return std::nullopt;
  return key;
}

bool ListUpdateHandler::rekeyConsistent(const Rekey& rekey, const VerifiedList& verified) const {
  if (rekey.mark != verified.mark) return false;
  // The generation must equal the version of the new list. NaN passes the first test but differs
  // from every version, so it is rejected too.
  if (rekey.generation < 1 || rekey.generation != double(verified.view.version)) return false;
  const Bytes& r = rekey.replaced;
  // The count must account for the whole length: {2, 1, 1, 3, 2} says two pairs and has 1 + 2 * 2
  // = 5 bytes, with device 1 inactive and device 3 active. {0} is valid and means that nothing was
  // replaced.
  if (r.empty() || r.size() != 1 + 2 * size_t(r[0])) return false;
  uint8_t previous = 0;
  for (size_t i = 1; i < r.size(); i += 2) {
    const uint8_t device = r[i];
    const uint8_t type = r[i + 1];
    // Strictly ascending numbers also rule out a device named twice.
    if (device == 0 || device > kMaxReplacedDevice || device <= previous) return false;
    previous = device;
    const bool active = verified.view.isActive(device);
    // Type 1 fails for a device the new list shows as active, type 2 for one it does not, and any
    // other type fails outright.
    if (type == kReplacedInactive ? active : type == kReplacedActive ? !active : true) return false;
  }
  return true;
}

std::optional<nlohmann::json> ListUpdateHandler::outgoing(const std::string& account, uint8_t device,
                                                          const Bytes& ownList, uint32_t ownVersion) {
  if (!isAccountHex(account) || device == 0 || ownList.empty() || ownList.size() > kMaxSignedListSize ||
      ownVersion == 0) {
    failUpdate();
  }
  // Without a view of the own account its version counts as 0. The memory store decides from both
  // versions whether this account is due the list.
  const DeviceView* ownView = views_.view(ownAccount_);
  if (!views_.gossipDue(account, ownView ? ownView->version : 0, ownVersion)) return std::nullopt;
  return nlohmann::json{{"type", kDeviceListMessageType}, {"deviceList", nlohmann::json::binary(ownList)}};
}

Task<std::optional<AcceptResult>> ListUpdateHandler::restore(std::string account) {
  if (!isAccountHex(account)) failUpdate();
  std::function<Task<std::optional<AcceptResult>>()> step = [this, account]() -> Task<std::optional<AcceptResult>> {
    bool stored = false;
    std::optional<VerifiedList> verified;
    co_await records_.transact([&](ListRecords& txn) -> Task<void> {
      const std::optional<Bytes> list = txn.get(listKey(account));
      const std::optional<Bytes> mark = txn.get(markKey(account));
      if (!list || !mark) co_return;
      // Set before the key is looked up, so a stored list whose key is missing or wrong ends in a
      // failure and not in the answer for nothing stored.
      stored = true;
      const std::optional<Bytes> mi = miKeyFor(txn, account);
      if (!mi) co_return;
      verified = core_.offersViewFromMark() ? core_.viewFromMark(*list, *mi, *mark, nowMs_())
                                            : core_.verifyNext(*list, *mi, *mark, nowMs_());
    });
    if (!stored) co_return std::nullopt;
    if (!verified) failUpdate();
    co_return views_.accept(account, verified->view);
  };
  co_return co_await steps_.enqueue<std::optional<AcceptResult>>(std::move(step));
}

Task<bool> ListUpdateHandler::storeOwnMi(Bytes miPublic) {
  if (miPublic.size() != kMiPublicKeySize) failUpdate();
  std::function<Task<bool>()> step = [this, miPublic]() -> Task<bool> {
    bool kept = false;
    const bool committed = co_await records_.transact([&](ListRecords& txn) -> Task<void> {
      const std::optional<Bytes> current = txn.get(miKey(ownAccount_));
      if (current) {
        // The first key wins: the same key again answers true without a write, and a different one
        // answers false and leaves the record as it is.
        kept = *current == miPublic;
      } else {
        kept = txn.put(miKey(ownAccount_), miPublic) == PutResult::Ok;
      }
      co_return;
    });
    co_return committed&& kept;
  };
  co_return co_await steps_.enqueue<bool>(std::move(step));
}

Task<size_t> ListUpdateHandler::loadRefusals() {
  std::function<Task<size_t>()> step = [this]() -> Task<size_t> {
    std::vector<AccountRefusal> loaded;
    co_await records_.transact([&](ListRecords& txn) -> Task<void> {
      for (const auto& key : txn.keys(kRefusalPrefix)) {
        // A peer's account is the key without its two-character prefix; the own refusal has a
        // fixed key that holds no account. Keys that yield no valid account are skipped.
        const std::string account = key == kOwnRefusalKey ? ownAccount_ : key.substr(2);
        if (!isAccountHex(account)) continue;
        const std::optional<Bytes> value = txn.get(key);
        // A damaged refusal still says the account was refused: it is read as the lowest rank.
        std::optional<Refusal> refusal = value ? decodeRefusal(*value) : std::nullopt;
        loaded.push_back({account, refusal.value_or(Refusal{RefusalStatus::Rejected, {}})});
      }
      for (const auto& key : txn.keys(kBlockedPrefix)) {
        const std::string account = key.substr(2);
        if (isAccountHex(account)) loaded.push_back({account, Refusal{RefusalStatus::Blocked, {}}});
      }
      co_return;
    });
    views_.loadRefusals([&] { return loaded; });
    // An account with both a refusal and a blocked marker has two entries in the list but is
    // counted once.
    std::set<std::string> accounts;
    for (const auto& r : loaded) accounts.insert(r.account);
    co_return accounts.size();
  };
  co_return co_await steps_.enqueue<size_t>(std::move(step));
}

Task<bool> ListUpdateHandler::resume() {
  std::function<Task<bool>()> step = [this]() -> Task<bool> {
    bool all = true;
    // Taken by value because writeRefusal may swap in the standing refusal. One transaction per
    // account means that a failed write does not undo those before it.
    for (AccountRefusal waiting : views_.resumed()) {
      // Both values start as failure, so an exception in the transaction ends in the halt branch
      // and the loop goes on to the next account.
      Written written = Written::Unwritable;
      bool committed = false;
      try {
        committed = co_await records_.transact([&](ListRecords& txn) -> Task<void> {
          written = writeRefusal(txn, waiting.account, waiting.refusal);
          co_return;
        });
      } catch (...) {
        committed = false;
      }
      if (committed && (written == Written::Stored || written == Written::Standing)) {
        views_.reject(waiting.account, waiting.refusal.status, waiting.refusal.proof);
      } else if (committed && written == Written::Blocked) {
        views_.reject(waiting.account, RefusalStatus::Blocked, {});
      } else {
        views_.halt(waiting.account, waiting.refusal.status, waiting.refusal.proof);
        all = false;
      }
    }
    co_return all;
  };
  co_return co_await steps_.enqueue<bool>(std::move(step));
}

}  // namespace kx::stack
