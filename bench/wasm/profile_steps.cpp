// The profile's expensive steps in the WebAssembly build.

#include <sodium.h>

#include "bench/wasm/median_report.h"
#include "bench/wasm/wasm_benchmarks.h"
#include "core/core_module.h"
#include "core/primitives/primitives.h"

namespace kx::bench {

// Expects sodium_init to have succeeded, as main ensures before calling it.
void runProfileBenchmarks() {
  core::Module module([](uint8_t* out, size_t n) { randombytes_buf(out, n); });

  const uint8_t code[] = "correct horse";
  uint8_t salt[16] = {1};
  uint8_t key[32];
  reportMedian("scryptUnlockDerivation", 5, 1, [&] {
    // sizeof code - 1 drops the terminating zero, leaving 13 bytes. The table takes 128 * 32768 *
    // 8 bytes, or 32 MiB, well below the 1 GiB limit.
    primitives::scrypt(code, sizeof code - 1, salt, sizeof salt, {32768, 8, 1, 1ull << 30}, key, sizeof key);
  });

  const core::Bytes pin = {'1', '2', '3', '4'};
  // The vault is made once, untimed, because opening needs its wrapped blob together with the same
  // pin.
  auto handle = std::get<std::shared_ptr<const core::Handle>>((*module.find("probe_vault_create"))({pin}));
  const auto blob = std::get<core::Bytes>(handle->get("wrapped"));
  reportMedian("privateFolderCodeCheck", 5, 1, [&] { (*module.find("probe_vault_open"))({pin, blob}); });

  core::Bytes a(33, 1), b(33, 2), ka(32, 3), kb(32, 4);
  a[0] = b[0] = 0x05;
  reportMedian("safetyNumber", 20, 1, [&] { (*module.find("safety_number_v2"))({a, ka, b, kb}); });

  std::vector<uint8_t> sealed(crypto_secretbox_MACBYTES + (1 << 20));
  std::vector<uint8_t> text(1 << 20, 'x');
  uint8_t nonce[crypto_secretbox_NONCEBYTES] = {0};
  // Encrypts with the key left by the scrypt step, so that step has to come first.
  reportMedian("sealOneMiB", 20, 1, [&] { crypto_secretbox_easy(sealed.data(), text.data(), text.size(), nonce, key); });
  sodium_memzero(key, sizeof key);
}

}  // namespace kx::bench
