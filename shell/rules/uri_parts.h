#pragma once
// A deliberately small and strict splitter for the absolute addresses the shell judges (the
// restart address, update addresses, the relay origin). It takes only
//   scheme "://" authority path ["?" query] ["#" fragment]
// in printable ASCII without spaces, and keeps the presence of an empty query, port or fragment
// apart from their absence, because each rule below refuses a "?" or "#" even with nothing after.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::shell {

struct UriParts {
  std::string_view scheme;
  std::optional<std::string_view> userInfo;  // before an "@" in the authority
  std::string_view host;
  std::optional<std::string_view> port;  // after the host's ":" (possibly empty)
  std::string_view path;                 // from the first "/" after the authority (possibly empty)
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// nullopt for anything outside the shape above: no "//" after the scheme, a byte that is a
// control, a space or not ASCII, a bracketed (IPv6) host, or a second ":" in the host part.
[[nodiscard]] std::optional<UriParts> splitUri(std::string_view uri);

[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// A DNS name or an IPv4 address in the plain form: dot-separated labels of ASCII letters, digits
// and "-", none empty and none beginning or ending with "-".
[[nodiscard]] bool isPlainHostName(std::string_view host);

// A decimal port number 1..65535.
[[nodiscard]] std::optional<std::uint16_t> parsePort(std::string_view port);

}  // namespace kx::shell
