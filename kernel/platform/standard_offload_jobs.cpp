/*
 * Fills the offload job registry, leaving the code-wrap and core vault jobs alone when their names
 * are already registered.
 */
#include "kernel/platform/standard_offload_jobs.h"

#include <sodium.h>

#include <memory>
#include <stdexcept>

#include "kernel/core_access/core_vault_job.h"
#include "kernel/photos/photo_reencode.h"
#include "kernel/platform/offload_jobs.h"
#include "kernel/storage/code_wrap.h"

namespace kx {

void registerStandardOffloadJobs() {
  // sodium_init answers 1 when it has already run, so a repeated call passes here.
  if (sodium_init() < 0) throw std::runtime_error("random source unavailable");
  if (!hasOffloadJob(kScryptJob)) registerCodeWrapJobs();
  photos::registerPhotoJobs();
  if (!hasOffloadJob(kCoreVaultJob)) {
    registerCoreVaultJob(
        std::make_shared<const core::Module>([](uint8_t* out, size_t n) { randombytes_buf(out, n); }));
  }
}

}  // namespace kx
