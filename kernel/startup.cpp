#include <openssl/crypto.h>
#include <sodium.h>

#include "kernel/kernel.h"
#include "kernel/kernel_error.h"

namespace kx {

// The frame, vault and carrier code relies on primitives that first appeared in OpenSSL 3.5
// (ML-KEM among them); a kernel linked against anything older must not open a profile.
static constexpr unsigned long kMinimumOpenssl = 0x30500000UL;

Task<void> standardStartup(Kernel&) {
  if (sodium_init() < 0) throw KernelError(texts::kCouldNotStart);
  if (OpenSSL_version_num() < kMinimumOpenssl || OPENSSL_init_crypto(0, nullptr) != 1) {
    throw KernelError(texts::kCouldNotStart);
  }
  co_return;
}

}  // namespace kx
