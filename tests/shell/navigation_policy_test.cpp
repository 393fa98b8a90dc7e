#include "shell/rules/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::shell {
namespace {

TEST(NavigationPolicy, KeepsThePageOnTheAppAndSendsWebLinksOutside) {
  struct Case {
    std::string uri;
    bool newWindow;
    Navigation expected;
  };
  const Case cases[] = {
      {"kestrix://localhost/index.html", false, Navigation::Allow},
      {"kestrix://localhost/", false, Navigation::Block},
      {"kestrix://localhost/index.html#owner=abc", false, Navigation::Allow},
      // the app never opens itself in a second window
      {"kestrix://localhost/index.html", true, Navigation::Block},
      {"kestrix://localhost:1/index.html", false, Navigation::Block},
      {"kestrix://user@localhost/index.html", false, Navigation::Block},
      {"kestrix://elsewhere/index.html", false, Navigation::Block},
      {"kestrix://localhost/desktop-update/restart", false, Navigation::Restart},
      // not the restart request, and not a page either: the app stays where it is
      {"kestrix://localhost/desktop-update/restart?x=1", false, Navigation::Block},
      {"kestrix://localhost/assets/app.js", false, Navigation::Block},
      {"kestrix://localhost/sw.js?x", false, Navigation::Block},
      {"http://kestrix.localhost/desktop-update/restart", false, Navigation::Restart},
      // the origin this engine cannot serve is not the app, nor a web page to open
      {"http://kestrix.localhost/index.html", false, Navigation::Block},
      {"http://KESTRIX.localhost/index.html", true, Navigation::Block},
      {"https://example.org/licence", false, Navigation::OpenOutside},
      {"https://example.org/licence", true, Navigation::OpenOutside},
      {"http://example.org/", true, Navigation::OpenOutside},
      {"https://user:pw@example.org/", true, Navigation::Block},
      {"file:///etc/passwd", false, Navigation::Block},
      {"file://localhost/etc/passwd", false, Navigation::Block},
      {"javascript:alert(1)", false, Navigation::Block},
      {"data:text/html,hi", true, Navigation::Block},
      {"about:blank", false, Navigation::Block},
      {"mailto:someone@example.org", true, Navigation::Block},
      {"ftp://example.org/", true, Navigation::Block},
      {"https://exa mple.org/", true, Navigation::Block},
      {"", false, Navigation::Block},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classifyNavigation(c.uri, c.newWindow), c.expected) << c.uri << (c.newWindow ? " (new window)" : "");
}

}  // namespace
}  // namespace kx::shell
