/*
 * Fills in the endpoint setting and judges addresses by splitting them with splitUri and testing
 * the parts. isAllowedEndpoint adds an exact path test to isAllowedUpdateAddress. expandEndpoint
 * does not judge its own result, so an expanded address still has to pass one of the checks.
 */
#include "shell/rules/update_endpoint.h"

#include <array>
#include <utility>

#include "shell/rules/uri_parts.h"

namespace kx::shell {

namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";

}  // namespace

std::string expandEndpoint(std::string_view tmpl, const EndpointValues& values) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> placeholders{{
      {"{{current_version}}", &values.currentVersion},
      {"{{target}}", &values.target},
      {"{{arch}}", &values.arch},
      {"{{bundle_type}}", &values.bundleType},
  }};
  std::string out;
  std::size_t at = 0;
  while (at < tmpl.size()) {
    bool replaced = false;
    for (const auto& [name, value] : placeholders) {
      // substr stops at the end of the text, so a placeholder cut short there, such as "{{arch",
      // fails to match and is copied as it stands.
      if (tmpl.substr(at, name.size()) == name) {
        out += *value;
        at += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += tmpl[at++];
  }
  return out;
}

bool isAllowedUpdateAddress(std::string_view url) {
  const auto parts = splitUri(url);
  if (!parts || parts->userInfo || parts->fragment) return false;
  if (parts->port && !parsePort(*parts->port)) return false;
  if (equalsIgnoringAsciiCase(parts->scheme, "https")) return isPlainHostName(parts->host);
  // Plain http only where nothing can sit between the shell and the server.
  return equalsIgnoringAsciiCase(parts->scheme, "http") && parts->host == kLoopbackHost && parts->port.has_value();
}

bool isAllowedEndpoint(std::string_view url) {
  if (!isAllowedUpdateAddress(url)) return false;
  // Splitting again cannot yield nullopt: the check above has already split the same text.
  return splitUri(url)->path == kUpdateEndpointPath;
}

}  // namespace kx::shell
