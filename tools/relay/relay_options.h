#pragma once
// The relay's settings, from a file of options and the command line.
//
// The file holds one `key = value` per line; blank lines and lines starting with `#` are skipped.
// The keys are the command-line options without their dashes (`max-connections = 5000`); a
// switch takes `true` or `false`. `seed`, `allow-origin` and `trusted-proxy` may be given on
// several lines and add up; any other key may be set once. Anything else — an unknown key, a
// value out of range, a line without `=` — is an error naming its line, so a typo cannot leave a
// relay running with a default its operator meant to change.
//
// The command line is read over the file: a value given there wins, and the first `--seed`
// (`--allow-origin`, `--trusted-proxy`) there replaces the file's list rather than adding to it.
// The owner key itself is never an option, in either place (a file of settings is copied and
// shown around more than a secret should be): `owner-key-file` names the file that holds it, or
// the environment variable KESTRIX_RELAY_OWNER_KEY carries it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/relay/relay_service.h"

namespace kx::relay {

struct RelayOptions {
  RelayConfig service;
  std::string host = "127.0.0.1";
  long port = 8378;
  std::string ownerKeyFile;
  long maxConnections = 256;
  long maxConnectionsPerAddress = 32;
  // The Prometheus listener; no port: none.
  std::string metricsHost = "127.0.0.1";
  std::optional<long> metricsPort;
  std::vector<std::string> trustedProxies;
};

// Reads a file's text of options into `options`. Returns "" or the first error, "line N: …".
[[nodiscard]] std::string readOptionsText(const std::string& text, RelayOptions& options);

// Reads `args` (without the program's name): `--config FILE` first, through `readFile` (nullopt:
// cannot be read), then every other option over it. Returns "" or the error.
[[nodiscard]] std::string readCommandLine(const std::vector<std::string>& args,
                                          const std::function<std::optional<std::string>(const std::string&)>& readFile,
                                          RelayOptions& options);

// The options, one per line, for the usage text.
std::string optionsUsage();

}  // namespace kx::relay
