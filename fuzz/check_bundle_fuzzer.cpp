// Bundles arrive from the network and inside frames: any text either parses to a bundle that
// checks out or is refused, and checking never throws.

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/net/prekey_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kx::Value parsed = kx::Value::parse(data, data + size, nullptr, false);
  if (parsed.is_discarded()) return 0;
  (void)kx::checkPrekeyBundle(parsed, std::nullopt, 1765584000000);
  (void)kx::checkPrekeyBundle(parsed, std::string("05") + std::string(64, '0'), 1765584000000);
  (void)kx::prekeyBundleText(parsed);
  return 0;
}
