// Directory entries and bundle-set posts are texts anyone can publish: any input either reads to
// values that write back to a text the reader takes again (for a post: the very same text), or is
// refused, and reading never throws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kernel/identity/stack/directory/bundle_set_post.h"
#include "kernel/identity/stack/directory/directory_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto entry = kx::stack::readDirectoryEntry(text)) {
    const auto again = kx::stack::readDirectoryEntry(kx::stack::writeDirectoryEntry(*entry));
    if (!again || !(*again == *entry)) std::abort();
  }
  if (const auto post = kx::stack::readBundleSetPost(text)) {
    if (kx::stack::writeBundleSetPost(*post) != text) std::abort();
  }
  return 0;
}
