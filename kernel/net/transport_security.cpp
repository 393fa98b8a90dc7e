/*
 * Decides from the text of a URL alone whether it may be contacted; no name is looked up. parse
 * splits off scheme and host or gives nothing, and qualifiesForTransport turns nothing into a
 * refusal, then allows encrypted schemes to a named host and plain ones to loopback spellings.
 * effectiveRelayOrigin runs a configured origin through the same check and otherwise returns the
 * default.
 */
#include "kernel/net/transport_security.h"
#include "kernel/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kx {

namespace {

struct ParsedUrl {
  std::string scheme;
  std::string host;
};

// Enough of URL parsing to find the scheme and host of a hierarchical URL; anything malformed
// (spaces, control characters, a bad port, an unclosed bracket) does not parse.
std::optional<ParsedUrl> parse(const std::string& url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const auto colon = url.find(':');
  // A leading colon is refused here, so the scheme has at least one character when scheme[0] is
  // read.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  const std::string scheme = asciiLower(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (unsigned char c : scheme) {
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  if (url.compare(colon + 1, 2, "//") != 0) return std::nullopt;
  const size_t start = colon + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const auto at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string host;
  std::string rest;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    // The brackets stay in the host, which is why the later comparison is with "[::1]".
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    const auto portColon = authority.find(':');
    host = authority.substr(0, portColon);
    if (portColon != std::string::npos) rest = authority.substr(portColon);
  }
  if (!rest.empty()) {
    if (rest[0] != ':') return std::nullopt;
    const std::string port = rest.substr(1);
    // The five-digit cap also keeps stol within range; 65535 passes, 65536 does not, and a bare
    // colon counts as no port.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    if (!port.empty() && std::stol(port) > 65535) return std::nullopt;
  }
  return ParsedUrl{scheme, asciiLower(host)};
}

// Needs three more groups of one to three digits and nothing after them: "127.1" stops at the
// missing dot, and "127.0.0.1.example.org" fails the final length check.
bool isLoopback127(const std::string& host) {
  size_t at = 0;
  if (host.compare(0, 4, "127.") != 0) return false;
  at = 4;
  for (int part = 0; part < 3; ++part) {
    size_t digits = 0;
    while (at < host.size() && std::isdigit(static_cast<unsigned char>(host[at]))) {
      ++at;
      ++digits;
    }
    if (digits < 1 || digits > 3) return false;
    if (part < 2) {
      if (at >= host.size() || host[at] != '.') return false;
      ++at;
    }
  }
  return at == host.size();
}

}  // namespace

bool qualifiesForTransport(const std::string& url) {
  if (url.empty()) return false;
  const auto parsed = parse(url);
  if (!parsed) return false;
  if (parsed->scheme == "https" || parsed->scheme == "wss") return !parsed->host.empty();
  if (parsed->scheme == "http" || parsed->scheme == "ws") {
    return parsed->host == "localhost" || parsed->host == "[::1]" || isLoopback127(parsed->host);
  }
  return false;
}

std::string effectiveRelayOrigin(const std::string& configured) {
  if (!configured.empty() && qualifiesForTransport(configured)) return configured;
  return kDefaultRelayOrigin;
}

}  // namespace kx
