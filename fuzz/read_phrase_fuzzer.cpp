// Whatever is typed or pasted as recovery words: reading it either gives a seed, whose own
// phrase reads back to the same seed, or refuses with one of the phrase's texts; it never fails
// otherwise.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/identity/recovery_phrase.h"
#include "kernel/kernel_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kx::SecretBytes seed;
  try {
    seed = kx::decodePhrase(text);
  } catch (const kx::KernelError&) {
    return 0;
  }
  const kx::SecretBytes again = kx::decodePhrase(kx::encodePhrase(seed));
  if (!again.equals(seed)) __builtin_trap();
  return 0;
}
