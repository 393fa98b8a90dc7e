// The profile's expensive steps in the WebAssembly build, timed under node (Google Benchmark
// does not build for this target): median of several runs each.

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/core_module.h"
#include "core/primitives/primitives.h"

namespace {

// Sorts the times and prints the one at index runs / 2: the third of 5, or the eleventh of 20,
// which is the upper of the two middle values. runs must be at least 1, since an empty list has no
// middle.
void report(const char* name, int runs, const std::function<void()>& step) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s median %8.2f ms over %d runs\n", name, ms[ms.size() / 2], runs);
}

}  // namespace

int main() {
  // sodium_init returns 1 when the library is already initialised, so a negative result alone
  // means failure.
  if (sodium_init() < 0) return 1;
  kx::core::Module module([](uint8_t* out, size_t n) { randombytes_buf(out, n); });

  const uint8_t code[] = "correct horse";
  uint8_t salt[16] = {1};
  uint8_t key[32];
  report("scryptUnlockDerivation", 5, [&] {
    kx::primitives::scrypt(code, sizeof code - 1, salt, sizeof salt, {32768, 8, 1, 1ull << 30}, key, sizeof key);
  });

  const kx::core::Bytes pin = {'1', '2', '3', '4'};
  // find returns a pointer that is dereferenced at once, so the name must match a registered
  // operation exactly. std::get throws if the result is not a handle.
  auto handle = std::get<std::shared_ptr<const kx::core::Handle>>((*module.find("probe_vault_create"))({pin}));
  const auto blob = std::get<kx::core::Bytes>(handle->get("wrapped"));
  report("privateFolderCodeCheck", 5, [&] { (*module.find("probe_vault_open"))({pin, blob}); });

  kx::core::Bytes a(33, 1), b(33, 2), ka(32, 3), kb(32, 4);
  a[0] = b[0] = 0x05;
  report("safetyNumber", 20, [&] { (*module.find("safety_number_v2"))({a, ka, b, kb}); });

  // The secret box output is the text plus its authentication tag: 1,048,576 + 16 bytes.
  std::vector<uint8_t> sealed(crypto_secretbox_MACBYTES + (1 << 20));
  std::vector<uint8_t> text(1 << 20, 'x');
  uint8_t nonce[crypto_secretbox_NONCEBYTES] = {0};
  report("sealOneMiB", 20, [&] { crypto_secretbox_easy(sealed.data(), text.data(), text.size(), nonce, key); });
  return 0;
}
