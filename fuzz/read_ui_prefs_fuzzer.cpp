// Interface preferences as read from the settings file, which comes from disk and from older or
// other builds: whatever JSON is stored, the view shown is clean, and reading that view again
// changes nothing.

#include <cstddef>
#include <cstdint>

#include "kernel/protocol/nesting_limit.h"
#include "kernel/settings/ui_prefs/ui_prefs.h"

namespace {

const std::string kAda = "05" + std::string(64, 'a');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kx::Value stored = kx::parseOutsideJson(data, data + size);
  if (stored.is_discarded()) return 0;
  kx::PrefContext ctx;
  ctx.knownContact = [](const std::string& id) { return id == kAda; };
  ctx.knownConversation = [](const std::string& id) { return id == kAda || id == "g:0123456789abcdef0123456789abcdef"; };
  ctx.now = 1765584000000;
  const kx::Value view = kx::uiPrefsView(stored, ctx);
  if (kx::uiPrefsView(view, ctx) != view) __builtin_trap();
  // And any of it handed back as a change.
  if (stored.is_object()) (void)kx::applyUiPrefsOp(view, stored, ctx);
  return 0;
}
