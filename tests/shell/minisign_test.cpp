// The fixtures and how they were made: shell_fixtures.h.
#include "shell/rules/minisign.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/rules/base64_text.h"
#include "tests/shell/shell_fixtures.h"

namespace kx::shell {
namespace {

using test::bytesOf;
using test::fixture;

MinisignKey updateKey() {
  const auto key = parseMinisignPublicKey(fixture("update_key.pub"));
  if (!key) throw std::runtime_error("the update key fixture does not parse");
  return *key;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// The signature file with one Base64 line decoded, changed and encoded again.
std::string withLineBytes(const std::string& sig, std::size_t line,
                          const std::function<void(std::vector<unsigned char>&)>& change) {
  auto lines = linesOf(sig);
  auto bytes = *decodeBase64(lines[line], 1024);
  change(bytes);
  lines[line] = encodeBase64(bytes);
  return joined(lines);
}

TEST(MinisignKeyFile, ReadsTheKeyIdAndKeyInEitherForm) {
  const std::string file = fixture("update_key.pub");
  const auto key = parseMinisignPublicKey(file);
  ASSERT_TRUE(key);
  // minisign prints the id as a little-endian number in the comment: FEEE21381CA02F6.
  const std::array<unsigned char, 8> id{0xf6, 0x02, 0xca, 0x81, 0x13, 0xe2, 0xee, 0x0f};
  EXPECT_EQ(key->keyId, id);

  const auto lines = linesOf(file);
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"bare key line", lines[1], true},
      {"bare key line with newline", lines[1] + "\n", true},
      {"no final newline", lines[0] + "\n" + lines[1], true},
      {"CRLF", lines[0] + "\r\n" + lines[1] + "\r\n", true},
      {"other comment line", "comment: x\n" + lines[1] + "\n", false},
      {"blank line after", file + "\n", false},
      {"third line", file + lines[1] + "\n", false},
      {"comment only", lines[0] + "\n", false},
      {"key line cut short", lines[0] + "\n" + lines[1].substr(0, 40) + "\n", false},
      {"key line not Base64", lines[0] + "\n" + lines[1].substr(0, 52) + "!!!!\n", false},
      {"signature algorithm as key",
       lines[0] + "\n" +
           [&] {
             auto b = *decodeBase64(lines[1], 64);
             b[1] = 'D';
             return encodeBase64(b);
           }() +
           "\n",
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parseMinisignPublicKey(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->key, key->key) << c.name;
    }
  }
}

TEST(MinisignKeyFile, ReadsTheBuildSettingAsBase64OfTheFile) {
  const std::string file = fixture("update_key.pub");
  const std::string setting = encodeBase64(bytesOf(file));
  const auto key = parseMinisignKeySetting(setting);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->key, updateKey().key);

  std::string wrapped;
  for (std::size_t i = 0; i < setting.size(); i += 76) wrapped += setting.substr(i, 76) + "\n";
  EXPECT_TRUE(parseMinisignKeySetting(wrapped)) << "as base64(1) wraps it";

  EXPECT_EQ(parseMinisignKeySetting(linesOf(file)[1]), std::nullopt) << "the key line itself is not the setting";
  EXPECT_EQ(parseMinisignKeySetting("!!"), std::nullopt);
  EXPECT_EQ(parseMinisignKeySetting(""), std::nullopt);
  EXPECT_EQ(parseMinisignKeySetting(encodeBase64(bytesOf("untrusted comment: x\nAAAA\n"))), std::nullopt);
}

TEST(MinisignSignature, VerifiesThePrehashedAndTheLegacyForm) {
  const std::string data = fixture("release.bin");
  const auto hashed = verifyMinisign(fixture("release.bin.minisig"), bytesOf(data), updateKey());
  EXPECT_TRUE(hashed.ok());
  EXPECT_EQ(hashed.trustedComment, "timestamp:1767000000\tfile:kestrix\tversion:0.2.2");

  const auto legacy = verifyMinisign(fixture("release.bin.legacy.minisig"), bytesOf(data), updateKey());
  EXPECT_TRUE(legacy.ok());
  EXPECT_EQ(legacy.trustedComment, "version:0.2.2 file:kestrix");

  std::string crlf;
  for (const auto& l : linesOf(fixture("release.bin.minisig"))) crlf += l + "\r\n";
  EXPECT_TRUE(verifyMinisign(crlf, bytesOf(data), updateKey()).ok()) << "CRLF line ends";
  const std::string sig = fixture("release.bin.minisig");
  EXPECT_TRUE(verifyMinisign(sig.substr(0, sig.size() - 1), bytesOf(data), updateKey()).ok()) << "no final newline";
}

TEST(MinisignSignature, NamesWhatIsWrongWithATamperedOrForeignSignature) {
  const std::string data = fixture("release.bin");
  std::string flippedData = data;
  flippedData[7] ^= 0x01;
  const std::string extendedData = data + "x";
  const std::string hashed = fixture("release.bin.minisig");
  const std::string legacy = fixture("release.bin.legacy.minisig");
  const auto other = parseMinisignPublicKey(fixture("other_key.pub"));
  ASSERT_TRUE(other);
  MinisignKey otherKeyWithOurId = *other;
  otherKeyWithOurId.keyId = updateKey().keyId;

  auto tamperedComment = [](const std::string& sig) {
    auto lines = linesOf(sig);
    lines[2].replace(lines[2].find("0.2.2"), 5, "9.9.9");
    return joined(lines);
  };

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    MinisignKey key;
    SignatureFault fault;
  };
  const Case cases[] = {
      {"data changed (prehashed)", hashed, flippedData, updateKey(), SignatureFault::BadSignature},
      {"data changed (legacy)", legacy, flippedData, updateKey(), SignatureFault::BadSignature},
      {"data extended", hashed, extendedData, updateKey(), SignatureFault::BadSignature},
      {"signature byte flipped", withLineBytes(hashed, 1, [](auto& b) { b[40] ^= 0x01; }), data, updateKey(),
       SignatureFault::BadSignature},
      {"prehashed signature claimed as legacy", withLineBytes(hashed, 1, [](auto& b) { b[1] = 'd'; }), data,
       updateKey(), SignatureFault::BadSignature},
      {"legacy signature claimed as prehashed", withLineBytes(legacy, 1, [](auto& b) { b[1] = 'D'; }), data,
       updateKey(), SignatureFault::BadSignature},
      {"trusted comment changed", tamperedComment(hashed), data, updateKey(), SignatureFault::BadTrustedComment},
      {"trusted comment changed (legacy)", tamperedComment(legacy), data, updateKey(),
       SignatureFault::BadTrustedComment},
      {"global signature flipped", withLineBytes(hashed, 3, [](auto& b) { b[0] ^= 0x80; }), data, updateKey(),
       SignatureFault::BadTrustedComment},
      {"another key", hashed, data, *other, SignatureFault::WrongKey},
      {"another key under our id", hashed, data, otherKeyWithOurId, SignatureFault::BadSignature},
      {"key id changed in the signature", withLineBytes(hashed, 1, [](auto& b) { b[2] ^= 0x01; }), data, updateKey(),
       SignatureFault::WrongKey},
      {"unknown algorithm", withLineBytes(hashed, 1, [](auto& b) { b[0] = 'X'; }), data, updateKey(),
       SignatureFault::UnknownAlgorithm},
  };
  for (const auto& c : cases) {
    const auto check = verifyMinisign(c.signature, bytesOf(c.data), c.key);
    EXPECT_EQ(check.fault, c.fault) << c.name;
    EXPECT_FALSE(check.ok()) << c.name;
    EXPECT_TRUE(check.trustedComment.empty()) << c.name;
  }

  // The global signature binds the comment to this signature: the legacy file's comment and
  // global signature do not fit the prehashed file's signature line.
  auto mixed = linesOf(hashed);
  const auto legacyLines = linesOf(legacy);
  mixed[2] = legacyLines[2];
  mixed[3] = legacyLines[3];
  EXPECT_EQ(verifyMinisign(joined(mixed), bytesOf(data), updateKey()).fault, SignatureFault::BadTrustedComment);
}

TEST(MinisignSignature, RefusesAMalformedSignatureFile) {
  const std::string data = fixture("release.bin");
  const auto lines = linesOf(fixture("release.bin.minisig"));
  auto variant = [&](std::size_t index, const std::string& replacement) {
    auto l = lines;
    l[index] = replacement;
    return joined(l);
  };
  struct Case {
    const char* name;
    std::string signature;
  };
  const Case cases[] = {
      {"empty", ""},
      {"three lines", joined({lines[0], lines[1], lines[2]})},
      {"five lines", joined(lines) + lines[3] + "\n"},
      {"blank line at the end", joined(lines) + "\n"},
      {"no untrusted comment prefix", variant(0, "comment: signature")},
      {"no trusted comment prefix", variant(2, "trusted: version:0.2.2")},
      {"trusted comment prefix without its space", variant(2, "trusted comment:version:0.2.2")},
      {"signature line not Base64", variant(1, lines[1].substr(0, 20) + "*" + lines[1].substr(21))},
      {"signature line short", variant(1, encodeBase64(bytesOf(std::string(73, 'E'))))},
      {"signature line long", variant(1, encodeBase64(bytesOf(std::string(75, 'E'))))},
      {"global signature short", variant(3, encodeBase64(bytesOf(std::string(63, 'g'))))},
      {"global signature missing", variant(3, "")},
      {"lines swapped", joined({lines[0], lines[3], lines[2], lines[1]})},
      {"over 4 KiB", variant(0, "untrusted comment: " + std::string(4096, 'c'))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verifyMinisign(c.signature, bytesOf(data), updateKey()).fault, SignatureFault::Malformed) << c.name;
  }
}

TEST(MinisignSignature, FindsTheOneVersionTokenOfATrustedComment) {
  struct Case {
    std::string comment;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"timestamp:1767000000\tfile:kestrix\tversion:0.2.2", "0.2.2"},
      {"version:0.2.2 file:kestrix", "0.2.2"},
      {"version:0.2.2", "0.2.2"},
      {"  version:1.0\t\t", "1.0"},
      {"version:0.2.2 version:0.3.0", std::nullopt},
      {"version:0.2.2 version:0.2.2", std::nullopt},
      {"timestamp:1767000000\tfile:kestrix", std::nullopt},
      {"file:version:0.2.2", std::nullopt},
      {"Version:0.2.2", std::nullopt},
      {"version: 0.2.2", std::nullopt},
      {"version:", std::nullopt},
      {"", std::nullopt},
      {"file:kestrix-version:9.9 version:0.2.2", "0.2.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(signedVersion(c.comment), c.version) << c.comment;
}

}  // namespace
}  // namespace kx::shell
