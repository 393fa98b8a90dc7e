/*
 * Runs the master-identity operations through the core accessor and turns every unexpected outcome
 * into one error, or into a plain false for the account check. The methods that give bytes check
 * their input's length first and then share `bytesResult`, which makes the call, wipes its
 * arguments and takes only a result of the expected size. The account check calls the accessor
 * itself, since its answer is a bool and it must not throw.
 */
#include "kernel/identity/stack/device_lists/mi_core.h"

#include <sodium.h>

#include "kernel/identity/stack/device_lists/mi_record.h"
#include "kernel/kernel_error.h"

namespace kx::stack {
namespace {

void wipeBytes(std::vector<core::CoreValue>& values) {
  for (auto& v : values) {
    if (auto* b = std::get_if<Bytes>(&v)) sodium_memzero(b->data(), b->size());
  }
}

}  // namespace

Task<MiCore> MiCore::load(CoreLoader& loader) { co_return MiCore(co_await CoreAccessor::build(loader, kMiOps)); }

Bytes MiCore::bytesResult(const char* operation, std::vector<core::CoreValue> args, size_t size) const {
  core::CoreValue result;
  bool failed = false;
  try {
    // A throw is only noted here, so that the arguments are wiped on the failing path too.
    result = accessor_.call(operation, args);
  } catch (...) {
    failed = true;
  }
  wipeBytes(args);
  Bytes* bytes = std::get_if<Bytes>(&result);
  if (failed || !bytes || bytes->size() != size) {
    // A result of the wrong size may still hold key bytes, so it is wiped before the error goes
    // out.
    std::vector<core::CoreValue> rejected{std::move(result)};
    wipeBytes(rejected);
    throw KernelError(kx::texts::kSafetyCore);
  }
  return std::move(*bytes);
}

SecretBytes MiCore::bootMaster(const SecretBytes& seed) const {
  if (seed.size() != kMasterSize) throw KernelError(kx::texts::kSafetyCore);
  Bytes master = bytesResult("probe_boot_master", {Bytes(seed.data(), seed.data() + seed.size())}, kMasterSize);
  SecretBytes out(master.data(), master.size());
  // Zeroed only after `out` has been made from these bytes; the plain buffer must not outlive the
  // call with the master in it.
  sodium_memzero(master.data(), master.size());
  return out;
}

Bytes MiCore::miPublic(const SecretBytes& master) const {
  if (master.size() != kMasterSize) throw KernelError(kx::texts::kSafetyCore);
  return bytesResult("probe_mi_public", {Bytes(master.data(), master.data() + master.size())}, kMiPublicKeySize);
}

Bytes MiCore::accountId(const Bytes& miPublic) const {
  if (miPublic.size() != kMiPublicKeySize) throw KernelError(kx::texts::kSafetyCore);
  return bytesResult("probe_account_id", {miPublic}, kAccountIdSize);
}

bool MiCore::accountMatchesMi(const Bytes& accountId, const Bytes& miPublic) const noexcept {
  if (accountId.size() != kAccountIdSize || miPublic.size() != kMiPublicKeySize) return false;
  try {
    const core::CoreValue result = accessor_.call("probe_account_matches_mi", {accountId, miPublic});
    // An answer of another type than bool counts as no match.
    const bool* matches = std::get_if<bool>(&result);
    return matches && *matches;
  } catch (...) {
    return false;
  }
}

}  // namespace kx::stack
