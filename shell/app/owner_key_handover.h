// Hands an owner key from a file named on the command line to the page, once per process, at the
// first finished load. Every problem with the file is silent: the key is a convenience, not a need.
#pragma once

#include <webkit/webkit.h>

#include <string>
#include <vector>

namespace kx::shell {

void handOverOwnerKeyOnce(WebKitWebView* view, const std::vector<std::string>& args);

}  // namespace kx::shell
