/*
 * Pins the text form of a bundle post from both sides. Sample posts are written, compared with a
 * compact JSON dump and read back, and then a valid text is altered in one respect at a time to
 * see whether the reader still takes it. The writer throws on a malformed post, while the reader
 * answers with an empty optional. Size limits are tested at the last accepted value and the first
 * refused one.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "kernel/identity/stack/directory/bundle_set_post.h"
#include "tests/stack_directory/directory_samples.h"

namespace kx::stack {
namespace {

using Ordered = nlohmann::ordered_json;

TEST(BundleSetPost, WritesOneCompactTextAndReadsItBack) {
  // An unsigned post has seven keys and a signed one nine, the two signatures coming last and
  // always together.
  for (const bool signed_ : {false, true}) {
    const BundleSetPost post = samplePost(3, 1700000000000, signed_);
    const std::string text = writeBundleSetPost(post);
    const Ordered parsed = Ordered::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    std::vector<std::string> expected = {"v", "kind", "account", "device", "mailbox", "bundle", "expires"};
    if (signed_) {
      expected.push_back("deviceSigEd");
      expected.push_back("deviceSigPq");
    }
    EXPECT_EQ(keys, expected);
    // The writer's text is the same as a compact JSON writer's, so other writers produce it too.
    EXPECT_EQ(parsed.dump(), text);
    EXPECT_EQ(parsed["mailbox"], "05" + parsed["account"].get<std::string>());
    const auto back = readBundleSetPost(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, post);
  }
}

TEST(BundleSetPost, RefusesToWriteAMalformedPost) {
  // The samples expire at 5, long past on any real clock, and would still be written: the writer
  // checks the form of the values, not whether the post is current.
  BundleSetPost emptyBundle = samplePost(3, 5);
  emptyBundle.bundle.clear();
  BundleSetPost longBundle = samplePost(3, 5);
  longBundle.bundle.resize(kMaxBundleSize + 1);
  // One above the largest integer a double can hold without ambiguity, that is 2^53, where
  // neighbouring integers start to collapse.
  BundleSetPost unsafeExpiry = samplePost(3, kMaxSafeInteger + 1);
  BundleSetPost shortPq = samplePost(3, 5);
  shortPq.signatures->mldsa.pop_back();
  BundleSetPost noDevice = samplePost(3, 5);
  noDevice.device = 0;
  for (const auto* p : {&emptyBundle, &longBundle, &unsafeExpiry, &shortPq, &noDevice}) {
    EXPECT_THROW((void)writeBundleSetPost(*p), std::invalid_argument);
  }
}

// Only the one text the writer gives for the values reads: anything a JSON parser would smooth
// over (order, whitespace, escapes, number spellings) makes it a different text.
TEST(BundleSetPost, ReaderTakesOnlyTheCanonicalText) {
  const std::string signedText = writeBundleSetPost(samplePost(3, 1700000000000, true));
  const std::string unsignedText = writeBundleSetPost(samplePost(3, 1700000000000, false));
  const Ordered base = Ordered::parse(signedText);
  // Assigning to an existing key keeps its place in ordered_json, and a new key goes to the end.
  // The rest of the text therefore stays canonical and only the given value is under test.
  auto with = [&](const char* key, Ordered value) {
    Ordered o = base;
    o[key] = std::move(value);
    return o.dump();
  };
  auto without = [&](const char* key) {
    Ordered o = base;
    o.erase(key);
    return o.dump();
  };
  // Works on the raw text because a parse and dump would turn an escape, an exponent or a leading
  // zero back into the usual spelling. The searched text must occur in the signed post, otherwise
  // replace throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = signedText;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string account = base["account"];
  // 62 digits plus "ff" make 64, a well-formed account, so only the mismatch with the post's own
  // account can cause the refusal.
  const std::string otherAccount = std::string(62, '1') + "ff";
  Ordered swapped = Ordered::object();
  for (const char* k : {"v", "kind", "device", "account", "mailbox", "bundle", "expires", "deviceSigEd", "deviceSigPq"})
    swapped[k] = base[k];
  Ordered sigsSwapped = Ordered::object();
  for (const char* k : {"v", "kind", "account", "device", "mailbox", "bundle", "expires", "deviceSigPq", "deviceSigEd"})
    sigsSwapped[k] = base[k];
  std::string upperBundle = base["bundle"];
  // F is a valid hex digit, so the case below fails on letter case alone.
  upperBundle[0] = 'F';

  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // Two hex digits stand for one byte, so 16384 bytes are 32768 digits and still read, while two
  // more digits do not. A bundle of nothing but zeros reads too, since its content is not examined
  // here. Likewise expires 0 reads, because comparing with the clock is left to the chooser.
  // Spellings such as 1.7e12 name the same number as the original and are still refused.
  const Case cases[] = {
      {"signed post", signedText, true},
      {"unsigned post", unsignedText, true},
      {"keys in another order", swapped.dump(), false},
      {"signatures in another order", sigsSwapped.dump(), false},
      {"whitespace", base.dump(1), false},
      {"trailing newline", signedText + "\n", false},
      {"escaped digit", replaced("\"kind\":\"bundle\"", "\"kind\":\"bundl\\u0065\""), false},
      {"mailbox of another account", with("mailbox", "05" + otherAccount), false},
      {"mailbox without 05", with("mailbox", "06" + account), false},
      {"only deviceSigEd", without("deviceSigPq"), false},
      {"only deviceSigPq", without("deviceSigEd"), false},
      {"deviceSigPq one byte short", with("deviceSigPq", base["deviceSigPq"].get<std::string>().substr(2)), false},
      {"deviceSigEd upper-case", with("deviceSigEd", std::string(128, 'A')), false},
      {"upper-case bundle", with("bundle", upperBundle), false},
      {"odd-length bundle", with("bundle", base["bundle"].get<std::string>() + "0"), false},
      {"empty bundle", with("bundle", ""), false},
      {"bundle of 16384 bytes", with("bundle", std::string(2 * kMaxBundleSize, '0')), true},
      {"bundle of 16385 bytes", with("bundle", std::string(2 * kMaxBundleSize + 2, '0')), false},
      {"expires 0", with("expires", 0), true},
      {"expires 2^53 - 1", with("expires", kMaxSafeInteger), true},
      {"expires 2^53", with("expires", kMaxSafeInteger + 1), false},
      {"expires negative", with("expires", -1), false},
      {"expires as fraction", with("expires", 1.5), false},
      {"expires with exponent", replaced("\"expires\":1700000000000", "\"expires\":1.7e12"), false},
      {"expires with leading zero", replaced("\"expires\":1700000000000", "\"expires\":01700000000000"), false},
      {"expires as text", with("expires", "1700000000000"), false},
      {"device 0", with("device", 0), false},
      {"device 256", with("device", 256), false},
      {"v 2", with("v", 2), false},
      {"kind other", with("kind", "bundles"), false},
      {"extra key", with("extra", 1), false},
      {"missing kind", without("kind"), false},
      {"not JSON", "{\"v\":3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(readBundleSetPost(c.text).has_value(), c.reads) << c.name;
}

TEST(BundleSetPost, ReaderRefusesATextBeyondItsBound) {
  const std::string text = writeBundleSetPost(samplePost(3, 5));
  // Builds a post with the longest values allowed: a three-digit device, the largest expiry and a
  // full-size bundle. Its text must stay under the reader's bound, or the writer could produce
  // posts that no reader takes. Raising kMaxBundleSize means looking at kMaxBundleSetPostText as
  // well.
  EXPECT_LT(writeBundleSetPost([] {
              BundleSetPost p = samplePost(255, kMaxSafeInteger);
              p.bundle.assign(kMaxBundleSize, 0xEE);
              return p;
            }())
                .size(),
            kMaxBundleSetPostText);
  EXPECT_FALSE(readBundleSetPost(std::string(kMaxBundleSetPostText + 1, ' ') + text).has_value());
}

}  // namespace
}  // namespace kx::stack
