/*
 * Runs a script built from the owner key file in the page, then zeroes the key and script strings
 * held here.
 */
#include "shell/app/owner_key_handover.h"

#include <sodium.h>

#include <atomic>

#include "shell/rules/owner_key_file.h"

namespace kx::shell {
namespace {

std::atomic<bool> handedOver{false};

void wipe(std::string& text) {
  sodium_memzero(text.data(), text.size());
  text.clear();
}

}  // namespace

void handOverOwnerKeyOnce(WebKitWebView* view, const std::vector<std::string>& args) {
  // The flag is set before anything can fail, so a missing or unreadable file is not tried again
  // at a later load.
  if (handedOver.exchange(true)) return;
  const std::optional<std::string> path = ownerKeyPathFrom(args);
  if (!path) return;
  std::optional<std::string> key = readOwnerKeyFile(*path);
  if (!key) return;
  std::string script = ownerKeyScript(*key);
  wipe(*key);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  wipe(script);
}

}  // namespace kx::shell
