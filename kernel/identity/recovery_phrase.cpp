/*
 * Turns a 32-byte seed into 25 words and back. Encoding splits the seed into eight 4-byte groups,
 * writes each as three words and repeats one of the 24 as the check word. Decoding lower-cases and
 * splits the text, tests the count and the check word, looks up each word by its first three
 * letters and lets the core build the seed from the positions. Both directions share checkIndex
 * and wipe their word lists.
 */
#include "kernel/identity/recovery_phrase.h"

#include <zlib.h>

#include <array>
#include <cctype>
#include <sstream>
#include <unordered_map>

#include "core/identity/recovery_words.h"
#include "kernel/kernel_error.h"

namespace kx {

namespace {

constexpr uint32_t kN = kRecoveryWordCount;
constexpr size_t kDataWords = 24;
constexpr size_t kPrefix = 3;

static_assert(kRecoveryWordCount == coreid::kWordListSize);
const auto& kWords = coreid::recoveryWordTable();

const std::unordered_map<std::string_view, uint32_t>& byPrefix() {
  static const auto map = [] {
    std::unordered_map<std::string_view, uint32_t> m;
    // The keys are views into the word table, not copies. emplace keeps the first entry if two
    // words share a prefix.
    for (uint32_t i = 0; i < kN; ++i) m.emplace(kWords[i].substr(0, kPrefix), i);
    return m;
  }();
  return map;
}

// The check word's index: CRC-32 of the words' first three letters, modulo the word count.
size_t checkIndex(const std::vector<std::string>& words) {
  std::string prefixes;
  for (size_t i = 0; i < kDataWords; ++i) prefixes += words[i].substr(0, kPrefix);
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(prefixes.data()), static_cast<uInt>(prefixes.size()));
  return static_cast<size_t>(crc % kDataWords);
}

}  // namespace

const std::vector<std::string_view>& recoveryWordList() {
  static const std::vector<std::string_view> list(kWords.begin(), kWords.end());
  return list;
}

std::string encodePhrase(const SecretBytes& seed) {
  if (seed.size() != 32) throw KernelError(texts::kSeedSize);
  std::vector<std::string> words;
  // Room for all 25 words up front, so the vector never reallocates and leaves copies of words
  // behind in freed memory.
  words.reserve(kDataWords + 1);
  for (size_t g = 0; g < 8; ++g) {
    const uint32_t x = static_cast<uint32_t>(seed[4 * g]) | static_cast<uint32_t>(seed[4 * g + 1]) << 8 |
                       static_cast<uint32_t>(seed[4 * g + 2]) << 16 | static_cast<uint32_t>(seed[4 * g + 3]) << 24;
    // Each word is offset by the one before it. For x = 5000, w1 is 5000 % 1626 = 122, w2 is 3 +
    // 122 = 125 and w3 is 0 + 125 = 125. Three words suffice because 1626 cubed, 4298942376,
    // exceeds 2 to the 32nd.
    const uint32_t w1 = x % kN;
    const uint32_t w2 = (x / kN + w1) % kN;
    const uint32_t w3 = (x / kN / kN + w2) % kN;
    for (uint32_t w : {w1, w2, w3}) words.emplace_back(kWords[w]);
  }
  words.push_back(words[checkIndex(words)]);
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  for (auto& w : words) wipeString(w);
  return out;
}

SecretBytes decodePhrase(const std::string& text) {
  // The words are the seed in another form: wiped however this function ends.
  struct Words {
    std::vector<std::string> list;
    ~Words() {
      for (auto& w : list) wipeString(w);
    }
  } words;
  {
    std::string lowered(text);
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::istringstream in(lowered);
    std::string word;
    while (in >> word) words.list.push_back(word);
    wipeString(word);
    wipeString(lowered);
  }
  const auto& list = words.list;
  if (list.size() != kDataWords + 1) throw KernelError(texts::kPhraseWordCount);
  // Tested before the lookup, so a misspelt word usually shows up as a check word mismatch and not
  // as an unknown word.
  if (list[checkIndex(list)].substr(0, kPrefix) != list[kDataWords].substr(0, kPrefix)) {
    throw KernelError(texts::kPhraseCheckWord);
  }
  // The positions in the list, check word included: the core turns them into the seed.
  struct Positions {
    core::WordIndices at = core::WordIndices(kDataWords + 1);
    ~Positions() { sodium_memzero(at.data(), at.size() * sizeof at[0]); }
  } positions;
  const auto& index = byPrefix();
  for (size_t i = 0; i <= kDataWords; ++i) {
    // A word under three letters is refused as unknown. Letters after the third are ignored.
    auto it = list[i].size() < kPrefix ? index.end() : index.find(std::string_view(list[i]).substr(0, kPrefix));
    if (it == index.end()) throw KernelError(texts::kPhraseUnknownWord);
    positions.at[i] = static_cast<uint16_t>(it->second);
  }
  SecretBytes seed(32);
  if (!coreid::seedFromWordIndices(positions.at, seed.data())) throw KernelError(texts::kPhraseInvalid);
  return seed;
}

}  // namespace kx
