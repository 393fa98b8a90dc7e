// Creating, restoring, naming, showing and deleting the account, and the key card.

#include <set>
#include <sstream>

#include "kernel/identity/recovery_phrase.h"
#include "kernel/kernel.h"
#include "kernel/kernel_error.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/storage/profile_wipe.h"
#include "kernel/storage/storage_error.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

constexpr const char* kNoAccountToConfirm = "There is no account to confirm.";
constexpr const char* kKeycardMismatch = "The words do not match the key card. Look at the card and try again.";

// Arguments described as text are converted to text.
std::string textOf(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  // Without this case dump() would turn null into the text "null"; a number such as 12 becomes
  // "12".
  if (v.is_null()) return "";
  return v.dump();
}

AccountManager& accountsOf(KernelProfile& p) {
  if (!p.accounts()) throw KernelError(texts::kNoAccount);
  return *p.accounts();
}

bool settingIsTrue(KernelProfile& p, const char* key) {
  auto* s = p.settings();
  // A missing store or key reads as false, and the value must be the JSON true itself: a stored
  // number 1 does not count.
  return s && s->get(key).value_or(false) == true;
}

Value accountView(KernelProfile& p) {
  Value view = p.accounts() ? p.accounts()->account() : Value(nullptr);
  if (view.is_object() && p.settings()) {
    // The creation time lives in the settings, so it is merged into the view here, and left out
    // when it is absent or not a number.
    if (auto created = p.settings()->get("accountCreatedAt"); created && created->is_number())
      view["createdAt"] = *created;
  }
  return view;
}

// Whether the key file, read back, holds the words just shown.
Task<bool> storedAs(KernelProfile& p, const std::string& phrase) {
  if (!p.accountFiles()) co_return false;  // logged out meanwhile
  auto seed = co_await p.accountFiles()->loadSeed();
  if (!seed || seed->size() != 32) co_return false;
  co_return encodePhrase(*seed) == phrase;
}

std::optional<std::string> keycardWord(const Value& v) {
  // 256 bytes is the most that 64 UTF-8 characters can take, so this bounds the work of
  // normalizing; the caller makes the exact count of 64 characters.
  if (!v.is_string() || v.get<std::string>().size() > 64 * 4) return std::nullopt;
  auto normal = normalizeNfc(v.get<std::string>());
  if (!normal) return std::nullopt;
  std::string w = *normal;
  const auto b = w.find_first_not_of(" \t\r\n");
  const auto e = w.find_last_not_of(" \t\r\n");
  w = b == std::string::npos ? "" : w.substr(b, e - b + 1);
  // The cast matters because tolower is undefined for negative char values, which bytes of
  // non-ASCII letters can be.
  for (auto& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return w;
}

// Creates the account, telling a storage failure in the kernel's words. Once the key is saved the
// account exists, whatever failed after it: the store holds nothing yet and is written with the
// next change.
Task<Value> createdAccount(AccountManager& accounts) {
  try {
    co_return co_await accounts.createAccount();
  } catch (const KernelError&) {
    throw;
  } catch (...) {
    // Judged by whether the key was kept, below.
  }
  if (!accounts.me()) throw KernelError(texts::kKeyNotSaved);
  co_return Value{{"account", accounts.account()}, {"phrase", accounts.phrase()}};
}

}  // namespace

// The operations capture a raw pointer, so the profile must outlive their use. They ask it for
// accounts and settings on each call, because a logout can take these away between calls.
void registerAccountOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("getAccount", [p](Args) -> Task<Value> { co_return accountView(*p); });

  table.add("createAccount", [p](Args) -> Task<Value> {
    AccountManager& accounts = accountsOf(*p);
    // Held for the whole call: a logout meanwhile closes these but keeps them allocated.
    SettingsStore* settings = p->settings();
    if (!settings) throw KernelError(texts::kNoAccount);
    if (!accounts.account().is_null()) throw KernelError(texts::kAccountExists);
    if (accounts.unreadable()) throw KernelError(texts::kKeyUnreadable);
    // Read before the account is made, since the creation time below depends on what was there
    // beforehand.
    const bool wasLegacy = accounts.legacy();
    const bool locked = p->kernel().state().lockEnabled;
    std::vector<std::string> fields = {"keycardPending", "lockPending", "lockOff"};
    std::function<void(Value&)> onboarding = [locked](Value& s) {
      s["keycardPending"] = true;
      if (!locked) s["lockPending"] = true;
      // The lockPending operation answers by the absence of lockOff, so a leftover mark would keep
      // it silent for the new account.
      s.erase("lockOff");
    };
    // Without these the key card would never be asked for: no key is made unless they are kept.
    const std::string onboarded = co_await settings->changeSettings(std::move(fields), std::move(onboarding));
    // A frozen store is let through because the keycardPending and lockPending operations treat
    // frozen settings as pending on their own, so the questions are still asked.
    if (onboarded != kChangeOk && !settings->frozen()) throw KernelError(texts::kKeyNotSaved);
    // This in-memory flag outranks the setting: left true from an earlier account, it would hide
    // the new card's question.
    p->keycardConfirmed = false;
    Value created = co_await createdAccount(accounts);
    // A failed read-back is reported as stored = false instead of thrown, so the caller still
    // receives the phrase.
    const bool stored = co_await storedAs(*p, created["phrase"].get<std::string>());
    // An existing creation time is kept unless it belonged to a legacy profile.
    if (!settings->get("accountCreatedAt") || wasLegacy) {
      co_await settings->changeSetting("accountCreatedAt", p->platform().clock().nowMs());
    }
    p->publishOwnBundleSoon();
    p->networkConnecting();
    co_return Value{{"account", accountView(*p)}, {"phrase", created["phrase"]}, {"stored", stored}};
  });

  table.add("restoreAccount", [p](Args args) -> Task<Value> {
    AccountManager& accounts = accountsOf(*p);
    SettingsStore* s = p->settings();
    Value restored = co_await accounts.restoreAccount(textOf(argAt(args, 0)));
    restored["stored"] = co_await storedAs(*p, accounts.phrase());
    // The words were just entered, so there is no card left to confirm.
    p->keycardConfirmed = true;
    const bool locked = p->kernel().state().lockEnabled;
    const bool lockPending = settingIsTrue(*p, "lockPending");
    // Writes only when something would change. With the lock off and nothing set, lockPending has
    // to be added; with the lock on and neither keycardPending nor lockOff present, the write is
    // skipped.
    if (settingIsTrue(*p, "keycardPending") || (!locked && !lockPending) || (s && s->get("lockOff"))) {
      std::vector<std::string> fields = {"keycardPending", "lockOff", "lockPending"};
      std::function<void(Value&)> settle = [locked](Value& v) {
        v.erase("keycardPending");
        v.erase("lockOff");
        if (!locked) v["lockPending"] = true;
      };
      co_await s->changeSettings(std::move(fields), std::move(settle));
    }
    p->publishOwnBundleSoon();
    p->networkConnecting();
    co_return restored;
  });

  table.add("keycardPending", [p](Args) -> Task<Value> {
    // A confirmation in this session wins even over frozen settings, where the mark may not be
    // erasable.
    if (!p->accounts() || p->accounts()->account().is_null() || p->keycardConfirmed) co_return false;
    co_return settingIsTrue(*p, "keycardPending") || (p->settings() && p->settings()->frozen());
  });

  table.add("lockPending", [p](Args) -> Task<Value> {
    if (!p->accounts() || p->accounts()->account().is_null() || p->kernel().state().lockEnabled) co_return false;
    if (p->settings() && p->settings()->frozen()) co_return true;
    co_return !settingIsTrue(*p, "lockOff");
  });

  table.add("confirmKeycard", [p](Args args) -> Task<Value> {
    if (!p->accounts() || p->accounts()->account().is_null()) throw KernelError(kNoAccountToConfirm);
    const Value positions = argAt(args, 0);
    const Value words = argAt(args, 1);
    // At least three words must be asked for, and each position needs its word.
    if (!positions.is_array() || !words.is_array() || positions.size() < 3 || positions.size() > 25 ||
        words.size() != positions.size()) {
      throw KernelError(kKeycardMismatch);
    }
    std::vector<std::string> phrase;
    {
      std::istringstream in(p->accounts()->phrase());
      std::string w;
      while (in >> w) phrase.push_back(w);
    }
    std::set<int64_t> seen;
    for (size_t i = 0; i < positions.size(); ++i) {
      const Value& pos = positions[i];
      if (!pos.is_number_integer()) throw KernelError(kKeycardMismatch);
      const int64_t at = pos.get<int64_t>();
      // Positions count from zero, so 12 is the last one in a phrase of 13 words. Refusing repeats
      // stops [4, 4, 4] from passing as three words, and the range check must precede the
      // phrase[at] look-up below.
      if (!seen.insert(at).second || at < 0 || at >= static_cast<int64_t>(phrase.size())) {
        throw KernelError(kKeycardMismatch);
      }
      const auto given = keycardWord(words[i]);
      // The test of given comes first because it also rules out non-strings, on which the get
      // after it would throw. Every mismatch gives the same message, so the answer does not tell
      // which word was wrong.
      if (!given || countCharacters(words[i].get<std::string>()) > 64 || given->empty() || *given != phrase[at]) {
        throw KernelError(kKeycardMismatch);
      }
    }
    // Set before the write, so the question stays away for this session even if saving fails; the
    // result's "saved" reports that failure.
    p->keycardConfirmed = true;
    std::vector<std::string> fields = {"keycardPending"};
    std::function<void(Value&)> done = [](Value& s) { s.erase("keycardPending"); };
    const std::string outcome = co_await p->settings()->changeSettings(std::move(fields), std::move(done));
    co_return Value{{"saved", outcome == kChangeOk}};
  });

  table.add("setName", [p](Args args) -> Task<Value> {
    co_await accountsOf(*p).setName(textOf(argAt(args, 0)));
    co_return accountView(*p);
  });

  table.add("getPhrase", [p](Args args) -> Task<Value> {
    SecretBytes key = co_await p->vault().checkCode(argAt(args, 0));
    // Only the check itself is wanted here, so the key it yields is wiped at once.
    key.wipe();
    co_return accountsOf(*p).phrase();
  });

  table.add("wordlist", [](Args) -> Task<Value> {
    Value list = Value::array();
    for (auto word : recoveryWordList()) list.push_back(std::string(word));
    co_return list;
  });

  table.add("deleteAccount", [p](Args args) -> Task<Value> {
    SecretBytes key = co_await p->vault().checkCode(argAt(args, 0));
    key.wipe();
    std::optional<SecretBytes> seed;
    // Copied before the profile closes and its files go, because the mailbox purge further down
    // still needs the identity. Without an account the seed stays empty and the purge is skipped.
    if (const AccountIdentity* me = accountsOf(*p).me()) seed = me->seed.clone();
    // Every writer closes before anything is deleted: an outbox turn, an unread count or a draft
    // saved while the mailbox is purged would otherwise leave files sealed with a device key
    // that no longer exists, which the next profile could never read.
    co_await p->closeProfile();
    bool failed = false;
    try {
      co_await wipeProfile(p->platform(), p->database());
    } catch (...) {
      // Held back until the end, so that a failed wipe still lets the mailbox purge and the reload
      // go ahead.
      failed = true;
    }
    p->kernel().state().lockEnabled = false;
    if (seed) {
      const AccountIdentity account = deriveIdentity(*seed);
      // The identity is derived by now, so this copy need not stay in memory during the network
      // wait, which is given a time limit.
      seed->wipe();
      co_await p->purgeMailbox(account, KernelProfile::kPurgeLimitMs);
      forgetSigningKeys(account.id);
    }
    p->kernel().emit("api:reload");
    // Thrown after the reload event, so the interface is told to start over even when the wipe
    // failed.
    if (failed) throw StoreError();
    co_return nothing();
  });

  table.add("legacyProfile", [p](Args) -> Task<Value> { co_return p->accounts() && p->accounts()->legacy(); });
  table.add("profileUnreadable", [p](Args) -> Task<Value> {
    // Reported only when no account is loaded, the same state in which createAccount refuses with
    // kKeyUnreadable.
    co_return p->accounts() && p->accounts()->account().is_null() && p->accounts()->unreadable();
  });
  table.add("setAsideUnreadable",
            [p](Args) -> Task<Value> { co_return co_await accountsOf(*p).setAsideUnreadableOnly(); });
}

}  // namespace kx
