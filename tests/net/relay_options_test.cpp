#include <gtest/gtest.h>

#include <map>

#include "tools/relay/relay_options.h"

namespace kx::relay {
namespace {

struct Line {
  std::string text;
  std::function<bool(const RelayOptions&)> holds;
};

TEST(RelayOptionsFile, EveryOptionIsAKey) {
  const std::vector<Line> good = {
      {"seed = https://seed1.example/json_rpc",
       [](const RelayOptions& o) {
         return o.service.seedEndpoints == std::vector<std::string>{"https://seed1.example/json_rpc"};
       }},
      {"allow-origin = https://app.example",
       [](const RelayOptions& o) { return o.service.allowedOrigins.count("https://app.example") == 1; }},
      {"host = 0.0.0.0", [](const RelayOptions& o) { return o.host == "0.0.0.0"; }},
      {"port = 0", [](const RelayOptions& o) { return o.port == 0; }},
      {"port=65535", [](const RelayOptions& o) { return o.port == 65535; }},
      {"owner-key-file = /etc/kestrix-relay/owner.key",
       [](const RelayOptions& o) { return o.ownerKeyFile == "/etc/kestrix-relay/owner.key"; }},
      {"allow-loopback-nodes = true", [](const RelayOptions& o) { return o.service.allowLoopbackNodes; }},
      {"allow-loopback-nodes = false", [](const RelayOptions& o) { return !o.service.allowLoopbackNodes; }},
      {"node-timeout-ms = 100", [](const RelayOptions& o) { return o.service.nodeTimeoutMs == 100; }},
      {"max-connections = 5000", [](const RelayOptions& o) { return o.maxConnections == 5000; }},
      {"max-connections-per-address = 0", [](const RelayOptions& o) { return o.maxConnectionsPerAddress == 0; }},
      {"max-upstream = 128", [](const RelayOptions& o) { return o.service.maxUpstream == 128; }},
      {"metrics-listen = 9464",
       [](const RelayOptions& o) { return o.metricsHost == "127.0.0.1" && o.metricsPort == 9464; }},
      {"metrics-listen = 10.1.2.3:9464",
       [](const RelayOptions& o) { return o.metricsHost == "10.1.2.3" && o.metricsPort == 9464; }},
      {"trusted-proxy = 127.0.0.1",
       [](const RelayOptions& o) { return o.trustedProxies == std::vector<std::string>{"127.0.0.1"}; }},
      {"  max-upstream\t=\t7  \r", [](const RelayOptions& o) { return o.service.maxUpstream == 7; }},
      {"# port = 1", [](const RelayOptions& o) { return o.port == 8378; }},
      {"", [](const RelayOptions& o) { return o.port == 8378 && o.service.seedEndpoints.empty(); }},
  };
  for (const auto& line : good) {
    RelayOptions options;
    EXPECT_EQ(readOptionsText(line.text, options), "") << line.text;
    EXPECT_TRUE(line.holds(options)) << line.text;
  }
  RelayOptions defaults;
  EXPECT_FALSE(defaults.metricsPort) << "no metrics listener unless asked for";
}

TEST(RelayOptionsFile, ABadLineIsAnErrorWithItsNumber) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"port = 65536", "line 2: port: expected a whole number from 0 to 65535"},
      {"port = -1", "line 2: port: expected"},
      {"port = 80x", "line 2: port: expected"},
      {"port = +80", "line 2: port: expected"},
      {"max-connections = 0", "line 2: max-connections: expected a whole number from 1"},
      {"max-connections = 100001", "line 2: max-connections: expected"},
      {"node-timeout-ms = 99", "line 2: node-timeout-ms: expected"},
      {"node-timeout-ms = 6501", "line 2: node-timeout-ms: expected"},
      {"host = localhost", "line 2: host: expected an IPv4 address"},
      {"host = 1.2.3", "line 2: host: expected an IPv4 address"},
      {"seed = seed1.example", "line 2: seed: expected an http(s) URL"},
      {"allow-loopback-nodes = yes", "line 2: allow-loopback-nodes: expected true or false"},
      {"metrics-listen = localhost:9464", "line 2: metrics-listen: expected IPV4:PORT or PORT"},
      {"metrics-listen = 127.0.0.1:", "line 2: metrics-listen: expected"},
      {"trusted-proxy = 127.0.0.0/8", "line 2: trusted-proxy: expected an IPv4 address"},
      {"max-conections = 10", "line 2: unknown option 'max-conections'"},
      {"owner-key = 0123456789abcdef0123", "line 2: the owner key is not an option"},
      {"config = other.conf", "line 2: unknown option 'config'"},
      {"port 80", "line 2: expected key = value"},
      {"port =", "line 2: 'port' has no value"},
      {"[relay]", "line 2: expected key = value"},
      {"port = 80 # the usual", "line 2: port: expected"},
  };
  for (const auto& [line, error] : bad) {
    RelayOptions options;
    const std::string got = readOptionsText("# a comment first\n" + line + "\nport = 1\n", options);
    EXPECT_EQ(got.rfind(error, 0), 0u) << line << " gave: " << got;
  }
}

TEST(RelayOptionsFile, AScalarIsSetOnceAndListsAddUp) {
  RelayOptions options;
  EXPECT_EQ(readOptionsText("port = 1\nmax-upstream = 2\nport = 3\n", options),
            "line 3: 'port' is already set on line 1");

  RelayOptions lists;
  ASSERT_EQ(readOptionsText("seed = https://a/json_rpc\nseed = https://b/json_rpc\n"
                            "allow-origin = https://x\nallow-origin = https://y\n"
                            "trusted-proxy = 127.0.0.1\ntrusted-proxy = 10.0.0.2\n",
                            lists),
            "");
  EXPECT_EQ(lists.service.seedEndpoints, (std::vector<std::string>{"https://a/json_rpc", "https://b/json_rpc"}));
  EXPECT_EQ(lists.service.allowedOrigins.size(), 2u);
  EXPECT_EQ(lists.trustedProxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.2"}));
}

struct Files {
  std::map<std::string, std::string> texts;
  std::optional<std::string> operator()(const std::string& path) const {
    const auto it = texts.find(path);
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
};

TEST(RelayCommandLine, OverridesTheFileWhereverItIsGiven) {
  const Files files{{{"relay.conf",
                      "seed = https://file-a/json_rpc\nseed = https://file-b/json_rpc\nport = 9000\n"
                      "max-connections = 5000\nallow-loopback-nodes = false\ntrusted-proxy = 127.0.0.1\n"}}};
  RelayOptions options;
  // The options before --config still win over the file: the file is read first.
  ASSERT_EQ(readCommandLine({"--port", "9100", "--config", "relay.conf", "--seed", "https://cli/json_rpc",
                             "--allow-loopback-nodes", "--max-upstream", "9"},
                            files, options),
            "");
  EXPECT_EQ(options.port, 9100);
  EXPECT_EQ(options.maxConnections, 5000) << "kept from the file";
  EXPECT_EQ(options.service.seedEndpoints, std::vector<std::string>{"https://cli/json_rpc"})
      << "a list on the command line replaces the file's";
  EXPECT_EQ(options.trustedProxies, std::vector<std::string>{"127.0.0.1"}) << "a list not given there is kept";
  EXPECT_TRUE(options.service.allowLoopbackNodes);
  EXPECT_EQ(options.service.maxUpstream, 9u);

  RelayOptions twice;
  ASSERT_EQ(readCommandLine({"--config", "relay.conf", "--seed", "https://1/x", "--seed", "https://2/x"}, files, twice),
            "");
  EXPECT_EQ(twice.service.seedEndpoints, (std::vector<std::string>{"https://1/x", "https://2/x"}));
}

TEST(RelayCommandLine, RefusesWhatItCannotUse) {
  const Files files{{{"bad.conf", "port = 1\nhost = nowhere\n"}}};
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--config", "missing.conf"}, "cannot read missing.conf"},
      {{"--config", "bad.conf"}, "bad.conf: line 2: host: expected an IPv4 address"},
      {{"--config"}, "--config needs a file"},
      {{"--port"}, "--port needs a value"},
      {{"--port", "x"}, "--port: expected"},
      {{"--owner-key", "0123456789abcdef"}, "the owner key is not an option"},
      {{"--verbose"}, "unknown option 'verbose'"},
      {{"seed"}, "unexpected 'seed'"},
  };
  for (const auto& [args, error] : cases) {
    RelayOptions options;
    const std::string got = readCommandLine(args, files, options);
    EXPECT_EQ(got.rfind(error, 0), 0u) << args.front() << " gave: " << got;
  }
}

}  // namespace
}  // namespace kx::relay
