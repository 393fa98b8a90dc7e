#pragma once
// The seed as 25 recovery words: the English list and encoding of the Monero mnemonic seed
// format (three words per 4-byte group, then a check word chosen by CRC-32).

#include <string>
#include <string_view>
#include <vector>

#include "kernel/crypto/secret_bytes.h"

namespace kx {

namespace texts {
inline constexpr const char* kSeedSize = "Seed must be 32 bytes.";
inline constexpr const char* kPhraseWordCount = "The recovery phrase must have 25 words.";
inline constexpr const char* kPhraseCheckWord = "The recovery phrase is not valid (the check word does not match).";
inline constexpr const char* kPhraseUnknownWord = "One or more words are not in the word list.";
inline constexpr const char* kPhraseInvalid = "The recovery phrase is not valid.";
}  // namespace texts

inline constexpr size_t kRecoveryWordCount = 1626;

const std::vector<std::string_view>& recoveryWordList();

// 25 lower-case words joined by single spaces. Throws KernelError for a seed not of 32 bytes.
std::string encodePhrase(const SecretBytes& seed);
// Throws KernelError with the phrase texts. Only the first three letters of a word count.
SecretBytes decodePhrase(const std::string& text);

}  // namespace kx
