// Anchor posts come from the own mailbox, where anyone who can write to it may put bytes: a post
// that is not this device's own, intact one must change nothing, and a saved anchor that is not
// one this device sealed is refused, never read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/anchor/anchor_operations.h"
#include "core/core_module.h"
#include "core/state/prekey_lifecycle.h"

namespace {

using kx::core::Bytes;
using kx::core::CoreValue;

constexpr size_t kAnchor = 108;
constexpr double kDevice = 5;

struct Fixture {
  std::map<std::string, kx::core::Operation> ops;
  Bytes state;
  Bytes blob;
  Bytes post;

  Fixture() {
    auto counter = std::make_shared<uint32_t>(0);
    const kx::core::RandomFill random = [counter](uint8_t* out, size_t size) {
      for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(++*counter * 97u);
    };
    kx::coreanchor::addAnchorOperations(ops, random);
    state = kx::corestate::newCoreState("anchor-fuzz", 0, random).serialize();
    const Bytes sealed = std::get<Bytes>(ops.at("probe_state_anchor_seal")({state, kDevice, Bytes{}, 1.0, Bytes{}}));
    blob.assign(sealed.begin(), sealed.begin() + kAnchor);
    post.assign(sealed.begin() + kAnchor, sealed.end());
  }

  double check(const Bytes& saved, const Bytes& posts, bool reached) const {
    return std::get<double>(ops.at("probe_state_anchor_check")({state, kDevice, saved, 1.0, Bytes{}, posts, reached}));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  if (size == 0) return 0;
  const bool reached = (data[0] & 1) != 0;
  const Bytes rest(data + 1, data + size);

  // Strangers' posts beside the own one: the verdict is the one the own post alone gives.
  Bytes posts = fixture.post;
  const size_t whole = std::min(rest.size() / kAnchor, size_t{63}) * kAnchor;
  posts.insert(posts.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(whole));
  if (fixture.check(fixture.blob, posts, reached) != fixture.check(fixture.blob, fixture.post, reached)) std::abort();

  // The bytes as a saved anchor or as a post list of any length: refused or judged, nothing else.
  for (const Bytes& saved : {rest, Bytes{}}) {
    try {
      const double verdict = fixture.check(saved, rest, reached);
      if (verdict < 0 || verdict > 4) std::abort();
      if (!saved.empty() && saved != fixture.blob) std::abort();  // a forged saved anchor was read
    } catch (const kx::core::CoreError&) {
    }
  }
  return 0;
}
