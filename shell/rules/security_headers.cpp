/*
 * Builds the response headers for a served asset, with a content security policy that depends on
 * the relay's address. responseHeaders gets the policy from contentSecurityPolicy, which puts the
 * origin into the text unescaped and therefore validates it first and throws if it fits neither
 * accepted form. contentTypeFor is a separate lookup whose result a caller can pass in as the
 * content type.
 */
#include "shell/rules/security_headers.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "shell/rules/uri_parts.h"

namespace kx::shell {

namespace {

// The head ends inside connect-src, with a trailing space, and the tail starts with the semicolon
// that closes it; the origin thus becomes one more source beside 'self'.
constexpr std::string_view kPolicyHead =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self'; connect-src 'self' ";
constexpr std::string_view kPolicyTail =
    "; manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'; "
    "require-trusted-types-for 'script'; trusted-types default";
constexpr std::string_view kUpgradeInsecureRequests = "; upgrade-insecure-requests";

constexpr std::string_view kPermissionsPolicy =
    "accelerometer=(), camera=(self), geolocation=(), gyroscope=(), magnetometer=(), microphone=(), payment=(), "
    "usb=(), interest-cohort=(), browsing-topics=()";

constexpr std::string_view kLoopbackRelayPrefix = "http://127.0.0.1:";

// The splitter already refuses spaces and controls; an origin is also only scheme, host and port,
// which keeps quotes, semicolons and commas (all of which would end or split the CSP source) out.
bool isHttpsOrigin(std::string_view origin) {
  // A trailing slash after the host is enough for refusal, since it makes the path non-empty.
  const auto parts = splitUri(origin);
  return parts && equalsIgnoringAsciiCase(parts->scheme, "https") && !parts->userInfo && isPlainHostName(parts->host) &&
         (!parts->port || parsePort(*parts->port)) && parts->path.empty() && !parts->query && !parts->fragment;
}

bool isLoopbackHttpOrigin(std::string_view origin) {
  // Everything after the prefix goes to parsePort, so "8080" is tested as a port and "8080/x"
  // would be tested whole, slash included.
  return origin.starts_with(kLoopbackRelayPrefix) && parsePort(origin.substr(kLoopbackRelayPrefix.size()));
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string contentSecurityPolicy(std::string_view relayOrigin) {
  const bool loopback = isLoopbackHttpOrigin(relayOrigin);
  if (!loopback && !isHttpsOrigin(relayOrigin)) {
    throw std::invalid_argument(
        "security headers: the relay origin must be https://host[:port] or "
        "http://127.0.0.1:<port>");
  }
  std::string policy;
  policy += kPolicyHead;
  policy += relayOrigin;
  policy += kPolicyTail;
  if (!loopback) policy += kUpgradeInsecureRequests;
  return policy;
}

std::vector<Header> responseHeaders(std::string_view relayOrigin, std::string_view contentType) {
  return {
      {"Content-Security-Policy", contentSecurityPolicy(relayOrigin)},
      {"Permissions-Policy", std::string(kPermissionsPolicy)},
      {"Cross-Origin-Embedder-Policy", "require-corp"},
      {"Content-Type", std::string(contentType)},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  };
}

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
  }};
  // Cutting at the last slash first keeps a dot in a directory name from counting: "/v1.2/readme"
  // has no extension. With several dots the last decides, so "/app.min.JS" looks up "js".
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  for (auto& c : extension) c = asciiLower(c);
  for (const auto& [known, type] : kTypes) {
    // The view returned points at a string literal, so it stays valid after the lower-cased copy
    // is gone.
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace kx::shell
