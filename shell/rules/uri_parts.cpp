/*
 * Cuts an address into views and offers separate checks for its host and port. splitUri works on a
 * shrinking remainder: scheme, authority, then fragment and query, and what is left is the path.
 * It checks the scheme's form but leaves the finer rules for host and port to isPlainHostName and
 * parsePort. The views point into the caller's text, so that text must outlive the UriParts.
 */
#include "shell/rules/uri_parts.h"

namespace kx::shell {

namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAsciiAlpha(scheme.front())) return false;
  for (const char c : scheme) {
    if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

std::optional<UriParts> splitUri(std::string_view uri) {
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
  }
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  UriParts parts;
  parts.scheme = uri.substr(0, colon);
  if (!isValidScheme(parts.scheme)) return std::nullopt;
  std::string_view rest = uri.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  const auto authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

  // The last "@" ends the user information: a host never holds one, and taking the first would
  // let "a@b@host" hide part of the user information in the host.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  if (authority.find('[') != std::string_view::npos || authority.find(']') != std::string_view::npos) {
    return std::nullopt;
  }
  // For "host:8443" the port is "8443"; for "host:" it is present but empty, which parsePort
  // refuses.
  if (const auto portColon = authority.find(':'); portColon != std::string_view::npos) {
    parts.port = authority.substr(portColon + 1);
    if (parts.port->find(':') != std::string_view::npos) return std::nullopt;
    authority = authority.substr(0, portColon);
  }
  parts.host = authority;

  // The fragment is cut off before looking for "?", since a "?" after "#" belongs to it: "/p#a?b"
  // has the fragment "a?b" and no query.
  const auto fragmentStart = rest.find('#');
  if (fragmentStart != std::string_view::npos) {
    parts.fragment = rest.substr(fragmentStart + 1);
    rest = rest.substr(0, fragmentStart);
  }
  const auto queryStart = rest.find('?');
  if (queryStart != std::string_view::npos) {
    parts.query = rest.substr(queryStart + 1);
    rest = rest.substr(0, queryStart);
  }
  parts.path = rest;
  return parts;
}

bool isPlainHostName(std::string_view host) {
  // 253 and 63 are the DNS limits for a whole name and for one label. A trailing dot leaves an
  // empty last label, so "host." is refused.
  if (host.empty() || host.size() > 253) return false;
  std::size_t labelStart = 0;
  while (true) {
    const auto dot = host.find('.', labelStart);
    const std::string_view label = host.substr(labelStart, dot == std::string_view::npos ? dot : dot - labelStart);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    labelStart = dot + 1;
  }
}

std::optional<std::uint16_t> parsePort(std::string_view port) {
  // At most five digits keeps the sum at or below 99999, so it cannot overflow before the range
  // check. Leading zeros pass: "00080" gives 80.
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : port) {
    if (!isAsciiDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace kx::shell
