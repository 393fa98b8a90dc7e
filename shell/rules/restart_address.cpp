/*
 * Splits the address once and compares its pieces, so scheme and host match in any case while the
 * path must equal kRestartPath exactly; an address that cannot be split is no restart request.
 */
#include "shell/rules/restart_address.h"

#include "shell/rules/uri_parts.h"

namespace kx::shell {

bool isRestartRequest(std::string_view uri) {
  const auto parts = splitUri(uri);
  if (!parts || parts->userInfo || parts->port || parts->query || parts->fragment) return false;
  const bool ownOrigin =
      (equalsIgnoringAsciiCase(parts->scheme, kShellScheme) &&
       equalsIgnoringAsciiCase(parts->host, kShellSchemeHost)) ||
      (equalsIgnoringAsciiCase(parts->scheme, "http") && equalsIgnoringAsciiCase(parts->host, kShellHttpHost));
  return ownOrigin && parts->path == kRestartPath;
}

}  // namespace kx::shell
