// Whatever bytes the page hands the WebAssembly kernel as a call, reading them either yields one
// value or nothing; nothing throws, and what was read survives writing and reading again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernel/protocol/cbor_values.h"
#include "kernel/protocol/nesting_limit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kx::cborCallId(data, size);
  const auto value = kx::readCborValue(data, size);
  if (!value) return 0;
  if (!kx::nestingWithin(*value)) std::abort();
  const auto bytes = kx::writeCborValue(*value);
  const auto again = kx::readCborValue(bytes.data(), bytes.size());
  // NaN never equals itself, so the comparison is made on the written bytes.
  if (!again || kx::writeCborValue(*again) != bytes) std::abort();
  return 0;
}
