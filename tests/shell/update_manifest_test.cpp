/*
 * Tests how a release manifest is read into a version, address and signature for one platform.
 * manifest() builds a valid document, and the tests bend it either as a JSON value, for wrong or
 * missing members, or as raw text, for faults a JSON value cannot hold, such as a repeated key.
 * parseManifest gives nullopt for a refused document, with no partial result. The last test ties
 * the platform key to the processor built for.
 */
#include "shell/rules/update_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/rules/base64_text.h"
#include "tests/shell/shell_fixtures.h"

namespace kx::shell {
namespace {

using nlohmann::json;

const std::string kPlatform = "linux-x86_64";
const std::string kUrl = "https://updates.example/desktop/kestrix-0.2.2";

// The manifest carries the whole signature file as Base64, line breaks included, so it fits in one
// JSON string.
std::string signatureBase64() { return encodeBase64(test::bytesOf(test::fixture("release.bin.minisig"))); }

// Returns a new value on each call, so a test can change its copy freely. The second platform
// shows that the entry is chosen by key.
json manifest() {
  return json{{"version", "0.2.2"},
              {"notes", "Faster start."},
              {"pub_date", "2026-01-02T12:00:00Z"},
              {"platforms",
               {{kPlatform, {{"url", kUrl}, {"signature", signatureBase64()}}},
                {"linux-aarch64", {{"url", "https://updates.example/arm"}, {"signature", "AAAA"}}}}}};
}

TEST(UpdateManifest, ReadsTheReleaseForThePlatform) {
  const auto release = parseManifest(manifest().dump(), kPlatform);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "0.2.2");
  EXPECT_EQ(release->url, kUrl);
  EXPECT_EQ(release->signature, test::fixture("release.bin.minisig")) << "the signature file's text, decoded";

  const auto arm = parseManifest(manifest().dump(), "linux-aarch64");
  ASSERT_TRUE(arm);
  // Each A stands for six zero bits, so "AAAA" decodes to 24 zero bits, or three zero bytes. The
  // result must keep them and not end at the first zero.
  EXPECT_EQ(arm->signature, std::string(3, '\0'));

  auto prerelease = manifest();
  prerelease["version"] = "0.3.0-beta";
  ASSERT_TRUE(parseManifest(prerelease.dump(), kPlatform));
  EXPECT_EQ(parseManifest(prerelease.dump(), kPlatform)->version, "0.3.0-beta") << "versions are judged later";
}

TEST(UpdateManifest, RefusesAManifestThatIsMissingOrWrongInAnyPart) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
  };
  // The limit is on the decoded size. 4096 and 4097 bytes both encode to 5464 characters and
  // differ only in padding, so checking the length of the Base64 text could not tell them apart.
  const std::string tooLong = encodeBase64(test::bytesOf(std::string(4097, 'x')));
  const Case cases[] = {
      {"no entry for the platform", [](json& m) { m["platforms"].erase(kPlatform); }},
      {"no platforms", [](json& m) { m.erase("platforms"); }},
      {"platforms not an object", [](json& m) { m["platforms"] = json::array(); }},
      {"entry not an object", [](json& m) { m["platforms"][kPlatform] = kUrl; }},
      {"no version", [](json& m) { m.erase("version"); }},
      {"version a number", [](json& m) { m["version"] = 3; }},
      {"no url", [](json& m) { m["platforms"][kPlatform].erase("url"); }},
      {"url not a string", [](json& m) { m["platforms"][kPlatform]["url"] = json::object(); }},
      {"plain http url", [](json& m) { m["platforms"][kPlatform]["url"] = "http://updates.example/k"; }},
      {"url with user information", [](json& m) { m["platforms"][kPlatform]["url"] = "https://a@updates.example/k"; }},
      {"no signature", [](json& m) { m["platforms"][kPlatform].erase("signature"); }},
      {"signature not Base64", [](json& m) { m["platforms"][kPlatform]["signature"] = "not base64!"; }},
      {"signature without padding", [](json& m) { m["platforms"][kPlatform]["signature"] = "QUJDRA"; }},
      {"signature of 4097 bytes", [&](json& m) { m["platforms"][kPlatform]["signature"] = tooLong; }},
  };
  for (const auto& c : cases) {
    // Starts from a valid manifest each time, so a refusal can only come from the one change this
    // row makes.
    json m = manifest();
    c.change(m);
    EXPECT_EQ(parseManifest(m.dump(), kPlatform), std::nullopt) << c.name;
  }
  const std::string longest = encodeBase64(test::bytesOf(std::string(4096, 'x')));
  json m = manifest();
  m["platforms"][kPlatform]["signature"] = longest;
  EXPECT_TRUE(parseManifest(m.dump(), kPlatform)) << "4096 bytes is still allowed";
}

TEST(UpdateManifest, AcceptsOnlyStrictJsonWithin64KiB) {
  const std::string good = manifest().dump();
  // dump() without arguments writes no white space, so the first and last characters are the outer
  // braces. The rows below can then splice text in before, after or between the members.
  const std::string body = good.substr(1, good.size() - 2);  // the members, without the braces
  struct Case {
    const char* name;
    std::string text;
  };
  // Both copies of a repeated key are well formed here, so a parser that quietly keeps one of them
  // would accept the row. Repeats have to be noticed during parsing, inside nested objects too.
  const Case cases[] = {
      {"trailing comma", "{" + body + ",}"},
      {"comment", "/* release */{" + body + "}"},
      {"trailing data", "{" + body + "}{}"},
      {"version given twice", "{\"version\":\"0.0.1\"," + body + "}"},
      {"url given twice", "{\"version\":\"0.2.2\",\"platforms\":{\"" + kPlatform + "\":{\"url\":\"" + kUrl +
                              "\",\"url\":\"https://elsewhere.example/k\",\"signature\":\"" + signatureBase64() +
                              "\"}}}"},
      {"an array", "[" + good + "]"},
      {"a string", "\"" + kUrl + "\""},
      {"empty", ""},
      {"deeply nested extra member", "{" + body + ",\"extra\":" + std::string(20, '[') + std::string(20, ']') + "}"},
      {"invalid UTF-8 in a string", "{" + body + ",\"x\":\"\xff\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(parseManifest(c.text, kPlatform), std::nullopt) << c.name;

  // This nests five levels deep counting the outer object, against 21 in the refused row above, so
  // the depth limit lies somewhere between.
  EXPECT_TRUE(parseManifest("{" + body + ",\"extra\":[[\"a\",{\"b\":[1]}]]}", kPlatform)) << "a little nesting";

  json padded = manifest();
  padded["notes"] = "";
  // Measured with empty notes, so the result is the number of bytes still free. The letter n needs
  // no escaping, so each one adds exactly one byte. This relies on the unpadded manifest being
  // smaller than the limit.
  const std::size_t room = kMaxManifestBytes - padded.dump().size();
  padded["notes"] = std::string(room, 'n');
  ASSERT_EQ(padded.dump().size(), kMaxManifestBytes);
  EXPECT_TRUE(parseManifest(padded.dump(), kPlatform)) << "exactly 64 KiB";
  padded["notes"] = std::string(room + 1, 'n');
  EXPECT_EQ(parseManifest(padded.dump(), kPlatform), std::nullopt) << "one byte over";
}

TEST(UpdateManifest, NamesThePlatformAfterTheProcessor) {
#if defined(__x86_64__)
  EXPECT_EQ(platformKey(), "linux-x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(platformKey(), "linux-aarch64");
#endif
  // Holds on other processors too, where neither branch above is compiled, and keeps the key in
  // step with updateArch().
  EXPECT_EQ(platformKey(), "linux-" + std::string(updateArch()));
}

}  // namespace
}  // namespace kx::shell
