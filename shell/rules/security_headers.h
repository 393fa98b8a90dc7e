#pragma once
// The headers on every built-in asset the shell serves.

#include <string>
#include <string_view>
#include <vector>

namespace kx::shell {

// The content security policy with the relay origin allowed for connections. `relayOrigin` is
// "https://host[:port]" (a host name or IPv4 address, nothing after it), or exactly
// "http://127.0.0.1:<port>" for a relay on this machine. For that loopback relay the policy ends
// without "upgrade-insecure-requests": WebKit would rewrite the relay's http fetches to https,
// which the local relay does not speak. Any other origin throws std::invalid_argument; the
// caller checks the setting when the shell starts.
[[nodiscard]] std::string contentSecurityPolicy(std::string_view relayOrigin);

struct Header {
  std::string name;
  std::string value;
};

// Content-Security-Policy, Permissions-Policy, Cross-Origin-Embedder-Policy, Content-Type,
// X-Content-Type-Options: nosniff and Cache-Control: no-store. Both of the last two hold for
// assets compiled into the program: each has an exact type, so the web view has nothing to guess,
// and they are served from memory, so a cached copy saves nothing and would only risk an old
// "/index.html" surviving an update (it is the one asset whose name carries no content hash).
// Throws as contentSecurityPolicy does.
[[nodiscard]] std::vector<Header> responseHeaders(std::string_view relayOrigin, std::string_view contentType);

// The content type for an asset path, by its extension compared without regard to case;
// "application/octet-stream" for anything not in the table.
[[nodiscard]] std::string_view contentTypeFor(std::string_view path);

}  // namespace kx::shell
