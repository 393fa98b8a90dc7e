// The private-folder lock: a code check (Argon2id, through the core module's vault) guarding the
// display of the private folder. The derivation runs away from the kernel loop.

#include <sodium.h>

#include "kernel/core_access/core_accessor.h"
#include "kernel/core_access/core_vault_job.h"
#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/platform/offload_jobs.h"
#include "kernel/storage/code_wrap.h"

namespace kx {

namespace {

// Creates a lock from a code and later checks a code against the stored lock. Creating only hands
// the lock back as hex text; the check reads it from privateFolderLock in the "uiPrefs" setting.
// Both operations refuse while the kernel is locked, then prepare the core module, then offload
// the derivation, in that order because the job must be registered before it is started. A blob
// has 90 bytes, so its stored text has 180 characters.
constexpr size_t kBlobSize = 90;

Value binaryOf(const SecretBytes& s) { return Value::binary(std::vector<uint8_t>(s.data(), s.data() + s.size())); }

std::optional<Bytes> storedLock(KernelProfile& p) {
  SettingsStore* s = p.settings();
  if (!s) return std::nullopt;
  auto prefs = s->get("uiPrefs");
  if (!prefs || !prefs->is_object() || !prefs->contains("privateFolderLock")) return std::nullopt;
  const Value& lock = (*prefs)["privateFolderLock"];
  if (!lock.is_string() || lock.get<std::string>().size() != 2 * kBlobSize) return std::nullopt;
  const std::string& hex = lock.get_ref<const std::string&>();
  // The result of the decoding below is not looked at, so each digit is checked first. Upper-case
  // hex counts as no lock.
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  Bytes blob(kBlobSize);
  sodium_hex2bin(blob.data(), blob.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
  // The same two leading bytes are demanded when a lock is created, so a usable text begins with
  // "f400".
  if (blob[0] != 0xF4 || blob[1] != 0x00) return std::nullopt;
  return blob;
}

}  // namespace

void registerPrivateFolderOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;
  // Shared by the copies of prepare held in both operations, and kept alive by them after this
  // function returns.
  auto ready = std::make_shared<bool>(false);

  // Builds the checked accessor once per call; the job is bound to the same module instance.
  auto prepare = [p, ready]() -> Task<void> {
    CoreAccessor accessor = co_await CoreAccessor::build(p->core(), kPrivateFolderLockOps);
    (void)accessor;
    // Set only after registering, so a call that throws earlier leaves the next one to try again.
    if (!*ready) {
      CoreModulePtr module = co_await p->core().module();
      registerCoreVaultJob(module);
      *ready = true;
    }
  };

  table.add("privateFolderLockNew", [p, prepare](Args args) -> Task<Value> {
    if (p->kernel().state().locked) co_return Value{{"ok", false}, {"error", "locked"}};
    auto code = codeBytes(argAt(args, 0));
    if (!code || code->empty() || code->size() > 512) co_return Value{{"ok", false}, {"error", "fail"}};
    Value blob;
    try {
      co_await prepare();
      Value input = {{"op", "create"}, {"code", binaryOf(*code)}};
      blob = co_await p->platform().offload(kCoreVaultJob, std::move(input));
    } catch (...) {
      co_return Value{{"ok", false}, {"error", "fail"}};
    }
    if (!blob.is_binary() || blob.get_binary().size() != kBlobSize || blob.get_binary()[0] != 0xF4 ||
        blob.get_binary()[1] != 0x00) {
      co_return Value{{"ok", false}, {"error", "fail"}};
    }
    // One character more than the text, for the zero that sodium_bin2hex writes at the end: 181,
    // then 180 once it is dropped.
    std::string hex(2 * kBlobSize + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), blob.get_binary().data(), kBlobSize);
    hex.pop_back();
    co_return Value{{"ok", true}, {"lock", hex}};
  });

  table.add("privateFolderCodeCheck", [p, prepare](Args args) -> Task<Value> {
    if (p->kernel().state().locked) co_return "fail";
    const auto lock = storedLock(*p);
    if (!lock) co_return "fail";
    const Value given = argAt(args, 0);
    if (!given.is_string()) co_return "fail";
    auto code = codeBytes(given);
    // No lock can be made from a code of such a length, so this is a wrong code; "fail" is kept
    // for checks that could not be carried out.
    if (!code || code->empty() || code->size() > 512) co_return "wrong";
    try {
      co_await prepare();
    } catch (...) {
      co_return "fail";
    }
    Value key;
    try {
      Value input = {{"op", "open"}, {"code", binaryOf(*code)}, {"blob", Value::binary(*lock)}};
      key = co_await p->platform().offload(kCoreVaultJob, std::move(input));
    } catch (...) {
      // An exception from the job counts as a wrong code, whatever caused it.
      co_return "wrong";
    }
    // The key serves only as proof that the blob opened. Its size is read before the wipe, and the
    // key itself never leaves this operation.
    const bool open = key.is_binary() && key.get_binary().size() == 32;
    wipeByteStrings(key);
    co_return open ? "open" : "wrong";
  });
}

}  // namespace kx
