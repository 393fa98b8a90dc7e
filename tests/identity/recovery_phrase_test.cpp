/*
 * Checks the conversion between a 32-byte seed and its 25-word recovery phrase, in both
 * directions. A published pair ties the format to Monero's, and random seeds check that decoding
 * undoes encoding. The refusal tests show the order of the checks: the word count comes first,
 * then the check word, then whether the words are known, and last the range of each group of three
 * words.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "kernel/identity/recovery_phrase.h"
#include "kernel/kernel_error.h"

namespace kx {
namespace {

// Published vector of the Monero mnemonic format (monero's wallet functional tests): this spend
// key and these 25 words belong together.
constexpr const char* kVectorSeedHex = "148d78d2aba7dbca5cd8f6abcfb0b3c009ffbdbea1ff373d50ed94d78286640e";
// The 25th word is the check word. Here it repeats the 8th.
constexpr const char* kVectorPhrase =
    "velvet lymph giddy number token physics poetry unquoted nibs useful sabotage limits benches lifestyle eden "
    "nitrogen anvil fewest avoid batch vials washing fences goat unquoted";

// Two hex digits make one byte, so the 64 digits of the vector give the 32 bytes of a seed.
SecretBytes fromHex(const std::string& hex) {
  SecretBytes out(hex.size() / 2);
  sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
  return out;
}

// Gives the refusal text of a phrase, or "decoded" if it was accepted, so that tests can compare
// plain strings.
std::string failureOf(const std::string& phrase) {
  try {
    decodePhrase(phrase);
  } catch (const KernelError& e) {
    return e.what();
  }
  return "decoded";
}

TEST(RecoveryPhrase, TheWordListIsTheMoneroEnglishList) {
  const auto& list = recoveryWordList();
  // The size matters: three words give 1626 * 1626 * 1626 = 4298942376 combinations, just above
  // the 4294967296 values of 32 bits. Eight groups of three words thus cover the 32 bytes, and the
  // check word makes 25.
  ASSERT_EQ(list.size(), 1626u);
  EXPECT_EQ(list.front(), "abbey");
  EXPECT_EQ(list.back(), "zoom");
}

TEST(RecoveryPhrase, MatchesThePublishedVectorBothWays) {
  EXPECT_EQ(encodePhrase(fromHex(kVectorSeedHex)), kVectorPhrase);
  EXPECT_TRUE(decodePhrase(kVectorPhrase).equals(fromHex(kVectorSeedHex)));
}

TEST(RecoveryPhrase, RoundTripsRandomSeeds) {
  for (int i = 0; i < 200; ++i) {
    SecretBytes seed(32);
    randombytes_buf(seed.data(), seed.size());
    const std::string phrase = encodePhrase(seed);
    ASSERT_TRUE(decodePhrase(phrase).equals(seed)) << phrase;
  }
  SecretBytes ones(32);
  // Every group of four bytes is then 4294967295, the highest value three words must carry.
  for (size_t i = 0; i < 32; ++i) ones[i] = 0xff;
  EXPECT_TRUE(decodePhrase(encodePhrase(ones)).equals(ones)) << "largest group values";
}

TEST(RecoveryPhrase, OnlyTheFirstThreeLettersCount) {
  // Endings changed or cut, case and spacing changed: the same seed.
  const std::string sloppy =
      "  VELVETS lym gidxx numb token physics poetry unq nibs useful sabotage limits benches lifestyle eden\n"
      "nitrogen anvil fewest avoid batch vials washing fences goa unquotedzzz ";
  EXPECT_TRUE(decodePhrase(sloppy).equals(fromHex(kVectorSeedHex)));
}

TEST(RecoveryPhrase, RefusalsHaveTheirTexts) {
  std::string words24 = kVectorPhrase;
  // Drops the check word and leaves 24 words.
  words24 = words24.substr(0, words24.rfind(' '));
  // The last two cases swap the first word and then the check word for another word of the list.
  // The count stays at 25 and the words are all known, so only the check word can reveal the
  // change.
  const struct {
    std::string phrase;
    std::string text;
  } cases[] = {
      {words24, "The recovery phrase must have 25 words."},
      {std::string(kVectorPhrase) + " goat", "The recovery phrase must have 25 words."},
      {"", "The recovery phrase must have 25 words."},
      {std::string(kVectorPhrase).replace(0, 6, "abbey"),
       "The recovery phrase is not valid (the check word does not match)."},
      {std::string(kVectorPhrase).replace(std::string(kVectorPhrase).rfind(' ') + 1, 9, "abbey"),
       "The recovery phrase is not valid (the check word does not match)."},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.phrase), c.text) << c.phrase;

  EXPECT_THROW(encodePhrase(SecretBytes(16)), KernelError);
  try {
    encodePhrase(SecretBytes(33));
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "Seed must be 32 bytes.");
  }
}

TEST(RecoveryPhrase, UnknownWordsAndOutOfRangeGroupsAreRefused) {
  // Completes 24 words with whichever of them passes the check-word test, so the later checks are
  // reached (the check word is always a copy of one of the 24).
  auto withCheck = [](const std::vector<std::string>& words) {
    std::string body;
    for (const auto& w : words) body += w + " ";
    // Tries each of the 24 words as the 25th until the refusal is no longer about the check word.
    // If none fits, the body is returned with 24 words, and its refusal text then fails the test.
    for (const auto& candidate : words) {
      if (failureOf(body + candidate) != "The recovery phrase is not valid (the check word does not match).") {
        return body + candidate;
      }
    }
    return body;
  };
  std::vector<std::string> unknown(24, "abbey");
  unknown[5] = "qqqq";
  EXPECT_EQ(failureOf(withCheck(unknown)), "One or more words are not in the word list.");
  // The largest indices in every position encode a value above 32 bits.
  std::vector<std::string> tooLarge(24, "abbey");
  // Each index after the first is stored as its distance from the one before, modulo 1626. The
  // indices 1625, 0, 1625 thus give the digits 1625, 1 and 1625, and 1625 + 1626 + 1625 * 2643876
  // = 4296301751, which is more than 32 bits can hold.
  tooLarge[0] = "zoom";
  tooLarge[1] = "abbey";
  tooLarge[2] = "zoom";
  EXPECT_EQ(failureOf(withCheck(tooLarge)), "The recovery phrase is not valid.");
}

}  // namespace
}  // namespace kx
