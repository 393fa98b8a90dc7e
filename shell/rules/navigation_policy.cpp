#include "shell/rules/navigation_policy.h"

#include "shell/rules/restart_address.h"
#include "shell/rules/uri_parts.h"

namespace kx::shell {

Navigation classifyNavigation(std::string_view uri, bool newWindow) {
  if (isRestartRequest(uri)) return Navigation::Restart;
  const auto parts = splitUri(uri);
  if (!parts) return Navigation::Block;
  if (equalsIgnoringAsciiCase(parts->scheme, kShellScheme)) {
    // The app is one page: any other address of the scheme would replace it with a file or a 404.
    const bool page = parts->path == kStartPath;
    const bool own = equalsIgnoringAsciiCase(parts->host, kShellSchemeHost) && !parts->port && !parts->userInfo;
    return own && page && !newWindow ? Navigation::Allow : Navigation::Block;
  }
  // The other engine's form of the app's origin is never served here, and never leaves the app.
  if (equalsIgnoringAsciiCase(parts->host, kShellHttpHost)) return Navigation::Block;
  const bool web = equalsIgnoringAsciiCase(parts->scheme, "https") || equalsIgnoringAsciiCase(parts->scheme, "http");
  if (web && isPlainHostName(parts->host) && !parts->userInfo) return Navigation::OpenOutside;
  return Navigation::Block;
}

}  // namespace kx::shell
