/*
 * Checks two tables of plain string rules: which relay URLs may be used, with the default origin
 * replacing those that may not, and which sentence a user sees for a network failure. Neither
 * needs a network, and each row stands alone.
 */
#include <gtest/gtest.h>

#include "kernel/net/transport_security.h"
#include "kernel/net/user_text.h"

namespace kx {
namespace {

TEST(TransportSecurity, EncryptedSchemesAnywherePlainOnesOnlyOnThisMachine) {
  const std::vector<std::pair<std::string, bool>> table = {
      {"https://relay.example.net", true},
      {"wss://relay.example.net/socket", true},
      {"HTTPS://Relay.Example.net:8443/x?y#z", true},
      {"http://localhost:8378", true},
      {"http://127.0.0.1:8378", true},
      {"ws://127.12.0.255", true},
      {"http://[::1]:8080", true},
      {"http://user@127.0.0.1", true},
      {"http://relay.example.net", false},
      {"http://127.0.0.1.example.net", false},
      {"http://127.1", false},
      {"http://127.0.0.1234", false},
      {"http://10.0.0.1", false},
      {"ftp://relay.example.net", false},
      {"https://", false},
      {"https:relay.example.net", false},
      {"https://relay example.net", false},
      {"https://relay.example.net:99999", false},
      {"", false},
      {"relay.example.net", false},
  };
  for (const auto& [url, qualifies] : table) EXPECT_EQ(qualifiesForTransport(url), qualifies) << url;
  EXPECT_EQ(effectiveRelayOrigin("http://relay.example.net"), kDefaultRelayOrigin);
  EXPECT_EQ(effectiveRelayOrigin(""), kDefaultRelayOrigin);
  EXPECT_EQ(effectiveRelayOrigin("https://relay.example.net"), "https://relay.example.net");
}

TEST(NetworkUserText, ProtocolFailuresBecomePlainSentences) {
  const std::string unreachable = "Cannot reach the network. Check your internet connection.";
  // Known failures are recognised by their wording. A message that matches none, like the 401 row,
  // is shown unchanged, and an empty one gets a general sentence.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"nodra-net: no route", "nodra-net: no route"},
      {"Network unreachable: Connection refused", unreachable},
      {"TypeError: Failed to fetch", unreachable},
      {"Snode HTTP 502: relay: service node unreachable", unreachable},
      {"Rate limited by node", "Too many requests right now. kestrix tries again in a moment."},
      {"Timeout from Session service node", "The network did not answer in time."},
      {"Session swarm rejected RPC (401): invalid signature", "Session swarm rejected RPC (401): invalid signature"},
      {"", "Something went wrong."},
  };
  for (const auto& [message, shown] : table) EXPECT_EQ(userTextForNetworkError(message), shown) << message;
}

}  // namespace
}  // namespace kx
