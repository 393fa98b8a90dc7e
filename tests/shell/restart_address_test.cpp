#include "shell/rules/restart_address.h"

#include <gtest/gtest.h>

namespace kx::shell {
namespace {

TEST(RestartAddress, QualifiesOnlyTheExactAddressOnTheShellsOrigins) {
  struct Case {
    std::string uri;
    bool restart;
  };
  const Case cases[] = {
      {"kestrix://localhost/desktop-update/restart", true},
      {"http://kestrix.localhost/desktop-update/restart", true},
      {"KESTRIX://LocalHost/desktop-update/restart", true},
      {"Http://KESTRIX.localhost/desktop-update/restart", true},
      // query and fragment, even empty
      {"kestrix://localhost/desktop-update/restart?", false},
      {"kestrix://localhost/desktop-update/restart?now=1", false},
      {"kestrix://localhost/desktop-update/restart#", false},
      {"kestrix://localhost/desktop-update/restart#top", false},
      {"kestrix://localhost/desktop-update/restart?#", false},
      {"http://kestrix.localhost/desktop-update/restart?x", false},
      // port and user information
      {"kestrix://localhost:80/desktop-update/restart", false},
      {"kestrix://localhost:/desktop-update/restart", false},
      {"http://kestrix.localhost:80/desktop-update/restart", false},
      {"kestrix://user@localhost/desktop-update/restart", false},
      {"kestrix://user:secret@localhost/desktop-update/restart", false},
      {"kestrix://@localhost/desktop-update/restart", false},
      {"http://localhost@kestrix.localhost/desktop-update/restart", false},
      // other origins
      {"kestrix://kestrix.localhost/desktop-update/restart", false},
      {"http://localhost/desktop-update/restart", false},
      {"https://kestrix.localhost/desktop-update/restart", false},
      {"https://localhost/desktop-update/restart", false},
      {"http://kestrix.localhost.example/desktop-update/restart", false},
      {"http://evil.example/desktop-update/restart", false},
      {"kestrix://localhost./desktop-update/restart", false},
      {"kestrix:///desktop-update/restart", false},
      {"kestrix:/desktop-update/restart", false},
      {"kestrix:localhost/desktop-update/restart", false},
      {"file:///desktop-update/restart", false},
      // the path, exactly
      {"kestrix://localhost/desktop-update/restart/", false},
      {"kestrix://localhost/Desktop-Update/Restart", false},
      {"kestrix://localhost/desktop-update/%72estart", false},
      {"kestrix://localhost/desktop-update/./restart", false},
      {"kestrix://localhost//desktop-update/restart", false},
      {"kestrix://localhost/desktop-update", false},
      {"kestrix://localhost", false},
      // not an address at all
      {"", false},
      {"/desktop-update/restart", false},
      {" kestrix://localhost/desktop-update/restart", false},
      {"kestrix://localhost/desktop-update/restart\n", false},
      {"kestrix://localhost/desktop-update/restart\t", false},
      {"kestrix://[::1]/desktop-update/restart", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRestartRequest(c.uri), c.restart) << c.uri;
}

}  // namespace
}  // namespace kx::shell
