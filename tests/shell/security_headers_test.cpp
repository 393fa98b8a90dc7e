#include "shell/rules/security_headers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kx::shell {
namespace {

const std::string kHttpsPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self'; connect-src 'self' https://relay.example; manifest-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'; "
    "require-trusted-types-for 'script'; trusted-types default; upgrade-insecure-requests";

const std::string kLoopbackPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self'; connect-src 'self' http://127.0.0.1:18379; manifest-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'; object-src 'none'; "
    "require-trusted-types-for 'script'; trusted-types default";

TEST(SecurityHeaders, PolicyAllowsTheRelayAndUpgradesRequestsExceptForALoopbackRelay) {
  EXPECT_EQ(contentSecurityPolicy("https://relay.example"), kHttpsPolicy);
  EXPECT_EQ(contentSecurityPolicy("http://127.0.0.1:18379"), kLoopbackPolicy);
  EXPECT_NE(contentSecurityPolicy("https://relay.example:8443").find("connect-src 'self' https://relay.example:8443;"),
            std::string::npos);
  EXPECT_NO_THROW((void)contentSecurityPolicy("https://203.0.113.9"));
}

TEST(SecurityHeaders, RefusesARelayOriginThatIsNotHttpsOrLoopback) {
  const std::string refused[] = {
      "http://relay.example",
      "http://127.0.0.1",
      "http://127.0.0.1:",
      "http://127.0.0.1:0",
      "http://127.0.0.1:18379/",
      "http://127.0.0.2:18379",
      "http://localhost:18379",
      "HTTP://127.0.0.1:18379",
      "https://relay.example/",
      "https://relay.example/v1",
      "https://relay.example?x",
      "https://relay.example#x",
      "https://relay.example:",
      "https://relay.example:99999",
      "https://relay.example;script-src *",
      "https://relay.example 'unsafe-eval'",
      "https://relay.example,https://other.example",
      "https://'relay.example'",
      "https://\"relay.example\"",
      "https://user@relay.example",
      "https://*.relay.example",
      "https://",
      "wss://relay.example",
      "relay.example",
      "",
  };
  for (const auto& origin : refused) {
    EXPECT_THROW((void)contentSecurityPolicy(origin), std::invalid_argument) << origin;
    EXPECT_THROW((void)responseHeaders(origin, "text/html; charset=utf-8"), std::invalid_argument) << origin;
  }
}

TEST(SecurityHeaders, EveryAssetCarriesTheFullSet) {
  const auto headers = responseHeaders("https://relay.example", "application/wasm");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Security-Policy", kHttpsPolicy},
      {"Permissions-Policy",
       "accelerometer=(), camera=(self), geolocation=(), gyroscope=(), magnetometer=(), microphone=(), payment=(), "
       "usb=(), interest-cohort=(), browsing-topics=()"},
      {"Cross-Origin-Embedder-Policy", "require-corp"},
      {"Content-Type", "application/wasm"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  };
  ASSERT_EQ(headers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(headers[i].name, expected[i].first);
    EXPECT_EQ(headers[i].value, expected[i].second) << expected[i].first;
  }
}

TEST(SecurityHeaders, ContentTypeFollowsTheExtension) {
  struct Case {
    std::string path;
    std::string type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/INDEX.HTML", "text/html; charset=utf-8"},
      {"/assets/worker-BLp-F6Oe.js", "text/javascript; charset=utf-8"},
      {"/assets/kernel.mjs", "text/javascript; charset=utf-8"},
      {"/assets/index-a1b2.css", "text/css; charset=utf-8"},
      {"/assets/core-9f8e.wasm", "application/wasm"},
      {"/assets/data.json", "application/json"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon-192.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/fonts/inter.woff2", "font/woff2"},
      {"/fonts/inter.woff", "font/woff"},
      {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
      {"/fonts/README.md", "text/plain; charset=utf-8"},
      {"/fonts/Inter.WOFF2", "font/woff2"},
      {"/sw.js.map", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.js/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"/.html", "text/html; charset=utf-8"},
      {"/index.html.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace kx::shell
