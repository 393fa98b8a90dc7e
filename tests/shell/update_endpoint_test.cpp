/*
 * Checks how an update endpoint template is filled in and which addresses may be contacted, using
 * tables of input and expected result. expandEndpoint turns a template and an EndpointValues into
 * a string, isAllowedUpdateAddress judges scheme, host, port and characters, and isAllowedEndpoint
 * also ties the path to the manifest. The tests share no state, and each row prints its input on
 * failure.
 */
#include "shell/rules/update_endpoint.h"

#include <gtest/gtest.h>

namespace kx::shell {
namespace {

TEST(UpdateEndpoint, ExpandsEveryPlaceholderOnce) {
  const EndpointValues values{"0.2.1", "linux", "x86_64", "binary"};
  struct Case {
    std::string tmpl;
    std::string expanded;
  };
  // Unknown names such as channel and braces that do not pair up stay in the text as they are. In
  // the triple brace row, reading from the first two braces would give the name "{arch" and match
  // nothing, so the match has to start one brace later, giving "{x86_64}".
  const Case cases[] = {
      {"https://u.example/desktop/latest.json", "https://u.example/desktop/latest.json"},
      {"https://u.example/desktop/latest.json?v={{current_version}}&t={{target}}&a={{arch}}&b={{bundle_type}}",
       "https://u.example/desktop/latest.json?v=0.2.1&t=linux&a=x86_64&b=binary"},
      {"https://u.example/{{arch}}/{{arch}}/desktop/latest.json",
       "https://u.example/x86_64/x86_64/desktop/latest.json"},
      {"https://u.example/desktop/latest.json?c={{channel}}&a={{arch}&t={target}}",
       "https://u.example/desktop/latest.json?c={{channel}}&a={{arch}&t={target}}"},
      {"{{{arch}}}", "{x86_64}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expandEndpoint(c.tmpl, values), c.expanded) << c.tmpl;

  // The version value itself looks like a placeholder. Replacing one name after another over the
  // whole text could end in v=a, so expansion has to be a single pass over the template.
  const EndpointValues tricky{"{{arch}}", "t", "a", "b"};
  EXPECT_EQ(expandEndpoint("v={{current_version}}", tricky), "v={{arch}}") << "values are not expanded again";
}

TEST(UpdateEndpoint, AllowsHttpsAndLoopbackHttpWithAPortOnly) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://updates.example/desktop/kestrix", true},
      {"https://updates.example:8443/x", true},
      {"HTTPS://Updates.Example/x", true},
      {"https://updates.example", true},
      {"https://192.0.2.7/x?y=1", true},
      {"http://127.0.0.1:8380/desktop/kestrix", true},
      {"http://127.0.0.1:8380", true},
      {"http://127.0.0.1/x", false},
      {"http://127.0.0.1:/x", false},
      {"http://127.0.0.2:8380/x", false},
      {"http://localhost:8380/x", false},
      {"http://updates.example/x", false},
      {"http://updates.example:8380/x", false},
      {"ftp://updates.example/x", false},
      {"file:///usr/bin/kestrix", false},
      {"https://", false},
      {"https:///x", false},
      {"https:updates.example/x", false},
      {"https://user@updates.example/x", false},
      {"https://user:pw@updates.example/x", false},
      {"https://@updates.example/x", false},
      {"https://updates.example/a b", false},
      {"https://updates.example/a\tb", false},
      {"https://updates.example/\x7f", false},
      {"https://updates.example/\xc3\xa9", false},
      {"https://updates.example/x#part", false},
      {"https://updates.example/x#", false},
      {"https://updates.example:0/x", false},
      {"https://updates.example:65536/x", false},
      {"https://updates.example:44a/x", false},
      {"https://updates.example:443:1/x", false},
      {"https://[::1]/x", false},
      {"https://-updates.example/x", false},
      {"https://updates..example/x", false},
      {"https://updates.example./x", false},
      {"https://upd_ates.example/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedUpdateAddress(c.url), c.allowed) << c.url;
}

TEST(UpdateEndpoint, RequiresTheManifestPathExactly) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // The path is compared whole and by case, while a query may follow it, even an empty one. The
  // address rules still apply: the right path over plain http to another host is refused.
  const Case cases[] = {
      {"https://updates.example/desktop/latest.json", true},
      {"https://updates.example/desktop/latest.json?v=0.2.1&arch=x86_64", true},
      {"https://updates.example/desktop/latest.json?", true},
      {"http://127.0.0.1:8380/desktop/latest.json", true},
      {"https://updates.example/desktop/latest.json/", false},
      {"https://updates.example/desktop/latest.jsonx", false},
      {"https://updates.example/Desktop/latest.json", false},
      {"https://updates.example/v1/desktop/latest.json", false},
      {"https://updates.example/desktop//latest.json", false},
      {"https://updates.example/desktop/latest.json#x", false},
      {"http://updates.example/desktop/latest.json", false},
      {"https://updates.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedEndpoint(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace kx::shell
