/*
 * Turns a file of key = value lines and the command line into RelayOptions, both through one table
 * of keys whose setters check a value and store it. readCommandLine reads the file first and then
 * applies the arguments, which is how the command line wins. Errors travel back as text, with an
 * empty string for success; the file reader adds the line number and the command line the option's
 * name. Reading stops at the first error, and values stored before it stay in the options, so a
 * caller must not go on with them after a failure.
 */
#include "tools/relay/relay_options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace kx::relay {

namespace {

constexpr long kMaxCount = 100000;

bool isIpv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

std::optional<long> number(const std::string& text, long min, long max) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  // strtol skips leading blanks and takes a sign, so the first character must be a digit: +5 and
  // -1 are refused. Text left after the number, as in 80x, is refused too.
  if (!end || *end || !std::isdigit(static_cast<unsigned char>(text[0])) || n < min || n > max) return std::nullopt;
  return n;
}

// Dropping the carriage return lets a file with CRLF line ends read the same.
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::string range(long min, long max) {
  return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

struct Key {
  const char* name;
  const char* value;  // for the usage text; nullptr for a switch
  bool list;
  std::function<std::string(const std::string&, RelayOptions&)> set;  // "" or what is wrong
};

// Makes a setter for a plain long field; the member pointer lets several keys share the check and
// the message.
std::function<std::string(const std::string&, RelayOptions&)> count(long min, long max, long RelayOptions::*field) {
  return [min, max, field](const std::string& v, RelayOptions& o) {
    const auto n = number(v, min, max);
    if (!n) return "expected " + range(min, max);
    o.*field = *n;
    return std::string();
  };
}

// Built once and never changed, so the pointers keyNamed gives out stay valid. The order here is
// the order in the usage text.
const std::vector<Key>& keys() {
  static const std::vector<Key> table = {
      {"seed", "URL", true,
       [](const std::string& v, RelayOptions& o) {
         if (v.rfind("https://", 0) != 0 && v.rfind("http://", 0) != 0) return std::string("expected an http(s) URL");
         o.service.seedEndpoints.push_back(v);
         return std::string();
       }},
      {"allow-origin", "ORIGIN", true,
       [](const std::string& v, RelayOptions& o) {
         o.service.allowedOrigins.insert(v);
         return std::string();
       }},
      {"host", "IPV4", false,
       [](const std::string& v, RelayOptions& o) {
         if (!isIpv4(v)) return std::string("expected an IPv4 address");
         o.host = v;
         return std::string();
       }},
      {"port", "P", false, count(0, 65535, &RelayOptions::port)},
      {"owner-key-file", "FILE", false,
       [](const std::string& v, RelayOptions& o) {
         o.ownerKeyFile = v;
         return std::string();
       }},
      {"allow-loopback-nodes", nullptr, false,
       [](const std::string& v, RelayOptions& o) {
         // The command line passes true for a bare switch; only a file can say false.
         if (v != "true" && v != "false") return std::string("expected true or false");
         o.service.allowLoopbackNodes = v == "true";
         return std::string();
       }},
      {"node-timeout-ms", "MS", false,
       [](const std::string& v, RelayOptions& o) {
         const auto n = number(v, 100, o.service.budgetMs);
         if (!n) return "expected " + range(100, o.service.budgetMs);
         o.service.nodeTimeoutMs = *n;
         return std::string();
       }},
      {"max-connections", "N", false, count(1, kMaxCount, &RelayOptions::maxConnections)},
      {"max-connections-per-address", "N", false, count(0, kMaxCount, &RelayOptions::maxConnectionsPerAddress)},
      {"max-upstream", "N", false,
       [](const std::string& v, RelayOptions& o) {
         const auto n = number(v, 1, kMaxCount);
         if (!n) return "expected " + range(1, kMaxCount);
         o.service.maxUpstream = static_cast<size_t>(*n);
         return std::string();
       }},
      {"metrics-listen", "[IPV4:]PORT", false,
       [](const std::string& v, RelayOptions& o) {
         const auto colon = v.rfind(':');
         const std::string host = colon == std::string::npos ? "127.0.0.1" : v.substr(0, colon);
         const auto port = number(colon == std::string::npos ? v : v.substr(colon + 1), 0, 65535);
         if (!isIpv4(host) || !port) return std::string("expected IPV4:PORT or PORT");
         o.metricsHost = host;
         o.metricsPort = *port;
         return std::string();
       }},
      {"trusted-proxy", "IPV4", true,
       [](const std::string& v, RelayOptions& o) {
         if (!isIpv4(v)) return std::string("expected an IPv4 address");
         if (std::find(o.trustedProxies.begin(), o.trustedProxies.end(), v) == o.trustedProxies.end())
           o.trustedProxies.push_back(v);
         return std::string();
       }},
  };
  return table;
}

const Key* keyNamed(const std::string& name) {
  for (const auto& k : keys()) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

// A key marked as a list in the table needs a line here, or the command line would add to the
// file's values instead of replacing them.
void clearList(const std::string& name, RelayOptions& o) {
  if (name == "seed") o.service.seedEndpoints.clear();
  if (name == "allow-origin") o.service.allowedOrigins.clear();
  if (name == "trusted-proxy") o.trustedProxies.clear();
}

std::string unknown(const std::string& name) {
  if (name == "owner-key")
    return "the owner key is not an option: put it in a file named by owner-key-file, or in "
           "KESTRIX_RELAY_OWNER_KEY";
  return "unknown option '" + name + "'";
}

}  // namespace

std::string readOptionsText(const std::string& text, RelayOptions& options) {
  std::map<std::string, size_t> setOn;  // key → line, for keys that may be set once
  size_t lineNumber = 0;
  size_t at = 0;
  // The last line needs no newline: find then gives npos, min turns that into the text's size, and
  // at ends one past it, which stops the loop. For the text a=1, at goes from 0 to 4.
  while (at <= text.size()) {
    const auto end = std::min(text.find('\n', at), text.size());
    const std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (line.empty() || line[0] == '#') continue;
    // Splitting at the first equals sign leaves later ones in the value, as a URL with a query may
    // need.
    const auto equals = line.find('=');
    if (equals == std::string::npos) return where + "expected key = value";
    const std::string name = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    const Key* key = keyNamed(name);
    if (!key) return where + unknown(name);
    if (value.empty()) return where + "'" + name + "' has no value";
    if (!key->list) {
      // emplace leaves an existing entry alone, so previous still holds the line that set the key
      // first.
      const auto [previous, fresh] = setOn.emplace(name, lineNumber);
      if (!fresh) return where + "'" + name + "' is already set on line " + std::to_string(previous->second);
    }
    if (const std::string wrong = key->set(value, options); !wrong.empty()) return where + name + ": " + wrong;
  }
  return {};
}

std::string readCommandLine(const std::vector<std::string>& args,
                            const std::function<std::optional<std::string>(const std::string&)>& readFile,
                            RelayOptions& options) {
  // The file is read before other arguments are applied, wherever --config stands. Only the first
  // --config is read; a second one fails as an unknown option in the next loop.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--config") continue;
    if (i + 1 >= args.size()) return "--config needs a file";
    const auto text = readFile(args[i + 1]);
    if (!text) return "cannot read " + args[i + 1];
    if (const std::string wrong = readOptionsText(*text, options); !wrong.empty()) return args[i + 1] + ": " + wrong;
    break;
  }
  std::set<std::string> listsGiven;
  bool configSeen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--config" && !configSeen) {
      configSeen = true;
      ++i;
      continue;
    }
    const Key* key = arg.rfind("--", 0) == 0 ? keyNamed(arg.substr(2)) : nullptr;
    if (!key) return arg.rfind("--", 0) == 0 ? unknown(arg.substr(2)) : "unexpected '" + arg + "'";
    // A switch takes no argument, so in --allow-loopback-nodes false the word false is refused as
    // unexpected.
    std::string value = "true";
    if (key->value) {
      if (i + 1 >= args.size()) return arg + " needs a value";
      value = args[++i];
    }
    // The first use of a list option drops what the file gave: with seeds A and B in the file,
    // --seed C --seed D leaves C and D.
    if (key->list && listsGiven.insert(key->name).second) clearList(key->name, options);
    if (const std::string wrong = key->set(value, options); !wrong.empty()) return arg + ": " + wrong;
  }
  return {};
}

std::string optionsUsage() {
  // Written by hand because --config is not in the table, which also keeps a file from naming
  // another file.
  std::string out = "  --config FILE\n";
  for (const auto& k : keys()) {
    out += std::string("  --") + k.name + (k.value ? std::string(" ") + k.value : std::string()) +
           (k.list ? "  (repeatable)" : "") + "\n";
  }
  return out;
}

}  // namespace kx::relay
