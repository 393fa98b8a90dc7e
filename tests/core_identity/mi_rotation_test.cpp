/*
 * Exercises the signed statement by which an account moves from an old MI to a new one. The module
 * makes statements from two masters or two word lists, or a test assembles one byte by byte; the
 * verifying operation then gets it with the old MI and the known generation. What comes back is a
 * handle with the new MI, session ID, generation and outcome, or one failure text shared by the
 * refusals tested here. The phrase tests carry their own word lookup and check-word computation.
 */
#include <zlib.h>

#include <array>
#include <sstream>
#include <string_view>

#include "identity_test_support.h"

namespace kx::coreid::testing {
namespace {

constexpr const char* kFailed = "probe: mi-rotation fejlede";
// Prefix, session ID, generation, old account ID and new MI fill 2060 bytes, so the old key's
// signature starts at 2060, the new key's at 5433, and the whole is 8806. The plain offsets in the
// tests below come from this sum.
constexpr size_t kStatementSize = 3 + 33 + 8 + 32 + 1984 + 2 * 3373;

constexpr std::array<std::string_view, 1626> kWords = {
#include "kernel/identity/recovery_words/english_words.inc"
};

// The published vector of the Monero mnemonic format, given as positions in the word list.
constexpr const char* kVectorSeedHex = "148d78d2aba7dbca5cd8f6abcfb0b3c009ffbdbea1ff373d50ed94d78286640e";
constexpr const char* kVectorPhrase =
    "velvet lymph giddy number token physics poetry unquoted nibs useful sabotage limits benches lifestyle eden "
    "nitrogen anvil fewest avoid batch vials washing fences goat unquoted";

// A word that is not in the list adds nothing, so a mistyped phrase comes out shorter than 25
// instead of failing here.
core::WordIndices indicesOf(const std::string& phrase) {
  core::WordIndices out;
  std::istringstream in(phrase);
  std::string word;
  while (in >> word) {
    for (uint16_t i = 0; i < kWords.size(); ++i)
      if (kWords[i] == word) out.push_back(i);
  }
  return out;
}

Bytes fromHex(const std::string& hex) {
  Bytes out(hex.size() / 2);
  sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
  return out;
}

struct MiRotation : IdentityModule {
  Bytes oldMaster = filled(32, 0x10);
  Bytes newMaster = filled(32, 0x20);
  Bytes sessionId = concat({0x05}, filled(32, 0x77));
  Bytes oldMi, newMi;
  void SetUp() override {
    oldMi = bytes("probe_mi_public", {oldMaster});
    newMi = bytes("probe_mi_public", {newMaster});
  }
  Bytes statement(double generation = 1) {
    return bytes("probe_mi_rotate_sign", {oldMaster, newMaster, sessionId, generation});
  }
  HandlePtr verify(const Bytes& s, double known = 0) { return handle("probe_mi_rotate_verify", {s, oldMi, known}); }
};

TEST_F(MiRotation, StatementNamesTheNewMiAndItsGeneration) {
  const Bytes s = statement(1);
  EXPECT_EQ(s.size(), kStatementSize);
  const HandlePtr h = verify(s);
  EXPECT_EQ(std::get<Bytes>(h->get("new_mi")), newMi);
  EXPECT_EQ(std::get<double>(h->get("generation")), 1);
  EXPECT_EQ(std::get<double>(h->get("outcome")), 0);
  EXPECT_EQ(std::get<Bytes>(h->get("session_id")), sessionId);
}

// Outcome 0 is the direct successor (4 against 3), 1 is a generation not above the known one (3
// against 3, 2 against 5), and 2 is a gap (9 against 7, where 8 was skipped).
TEST_F(MiRotation, OutcomePlacesTheStatementAgainstTheKnownGeneration) {
  struct Case {
    double generation, known, outcome;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{4, 3, 0}, Case{3, 3, 1}, Case{2, 5, 1}, Case{3, 0, 2}, Case{9, 7, 2}}) {
    EXPECT_EQ(std::get<double>(verify(statement(c.generation), c.known)->get("outcome")), c.outcome)
        << c.generation << " against " << c.known;
  }
}

TEST_F(MiRotation, RefusesATamperedStatementOrTheWrongOldKey) {
  const Bytes s = statement();
  // The positions touch each field: 0 and 2 in the prefix, 3 and 20 in the session ID, 40 in the
  // generation, 50 in the old ID, 76 to 2059 in the new MI, and the rest in the two signatures.
  for (size_t at : {size_t{0}, size_t{2}, size_t{3}, size_t{20}, size_t{40}, size_t{50}, size_t{76}, size_t{1000},
                    size_t{2059}, size_t{2060}, size_t{2060 + 3000}, size_t{2060 + 3373}, kStatementSize - 1}) {
    Bytes bad = s;
    bad[at] ^= 0x01;
    EXPECT_EQ(failure("probe_mi_rotate_verify", {bad, oldMi, 0.0}), kFailed) << at;
  }
  EXPECT_EQ(failure("probe_mi_rotate_verify", {s, newMi, 0.0}), kFailed);
  EXPECT_EQ(failure("probe_mi_rotate_verify", {Bytes(s.begin(), s.end() - 1), oldMi, 0.0}), kFailed);
  EXPECT_EQ(failure("probe_mi_rotate_verify", {s, oldMi, -1.0}), kFailed);
  // Signatures swapped: each half is checked under its own key.
  Bytes swapped(s.begin(), s.begin() + 2060);
  swapped.insert(swapped.end(), s.begin() + 2060 + 3373, s.end());
  swapped.insert(swapped.end(), s.begin() + 2060, s.begin() + 2060 + 3373);
  EXPECT_EQ(failure("probe_mi_rotate_verify", {swapped, oldMi, 0.0}), kFailed);
}

// A statement written here from the layout: the module reads it, and refuses one whose old
// account ID is wrong even though both keys signed it.
TEST_F(MiRotation, ReadsAStatementWrittenFromTheLayout) {
  auto written = [&](const Bytes& oldId) {
    Bytes body = {'M', 'R', 0x01};
    body = concat(body, sessionId);
    be(body, 3, 8);
    body = concat(concat(body, oldId), newMi);
    const Bytes byOld = MiSeedsOf(oldMaster).sign("nodra-proto-mi-rotate-v0", body);
    const Bytes byNew = MiSeedsOf(newMaster).sign("nodra-proto-mi-rotate-v0", body);
    return concat(concat(body, byOld), byNew);
  };
  const Bytes oldId = bytes("probe_account_id", {oldMi});
  const HandlePtr h = verify(written(oldId), 2);
  EXPECT_EQ(std::get<double>(h->get("generation")), 3);
  EXPECT_EQ(std::get<double>(h->get("outcome")), 0);
  EXPECT_EQ(failure("probe_mi_rotate_verify", {written(bytes("probe_account_id", {newMi})), oldMi, 2.0}), kFailed);
  Bytes sameKey = written(oldId);
  // The new MI starts at 3 + 33 + 8 + 32 = 76, so this turns the statement into one that names the
  // old MI as its own successor.
  std::copy(oldMi.begin(), oldMi.end(), sameKey.begin() + 76);
  EXPECT_EQ(failure("probe_mi_rotate_verify", {sameKey, oldMi, 2.0}), kFailed);
}

TEST_F(MiRotation, SignRefusesMalformedArguments) {
  // Bytes(33) has the length of a session ID but starts with 0 rather than 0x05. Generations are
  // whole numbers from 1 up, which 0.0 and 1.5 break, and the last row leaves the generation out.
  const std::vector<std::vector<CoreValue>> cases = {
      {oldMaster, oldMaster, sessionId, 1.0},  // no rotation at all
      {Bytes(31), newMaster, sessionId, 1.0},
      {oldMaster, Bytes(33), sessionId, 1.0},
      {oldMaster, newMaster, Bytes(33), 1.0},
      {oldMaster, newMaster, Bytes(sessionId.begin(), sessionId.end() - 1), 1.0},
      {oldMaster, newMaster, sessionId, 0.0},
      {oldMaster, newMaster, sessionId, 1.5},
      {oldMaster, newMaster, sessionId},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failure("probe_mi_rotate_sign", cases[i]), kFailed) << i;
}

TEST_F(MiRotation, WordsStandForTheBootSeedOfEachMi) {
  const core::WordIndices oldWords = indicesOf(kVectorPhrase);
  ASSERT_EQ(oldWords.size(), 25u);
  // All 24 data words have index 0, so whichever of them the checksum picks, the 25th is 0 as
  // well.
  core::WordIndices newWords(25, 0);  // "abbey" × 25: seed of zero groups, its check word abbey too
  const Bytes vectorMaster = bytes("probe_boot_master", {fromHex(kVectorSeedHex)});
  const Bytes zeroMaster = bytes("probe_boot_master", {Bytes(32, 0)});
  const Bytes s = bytes("probe_mi_rotate_sign_words", {oldWords, newWords, sessionId, 2.0});
  const HandlePtr h = handle("probe_mi_rotate_verify", {s, bytes("probe_mi_public", {vectorMaster}), 1.0});
  EXPECT_EQ(std::get<Bytes>(h->get("new_mi")), bytes("probe_mi_public", {zeroMaster}));
  EXPECT_EQ(std::get<double>(h->get("outcome")), 0);
}

// 24 data words completed with their check word: the word at CRC-32 of the three-letter
// prefixes, modulo 24.
core::WordIndices withCheckWord(core::WordIndices words) {
  std::string prefixes;
  for (uint16_t w : words) prefixes += kWords[w].substr(0, 3);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(prefixes.data()), static_cast<uInt>(prefixes.size()));
  // Expects exactly 24 words, since the remainder runs from 0 to 23. In the vector phrase it is 7,
  // which is why the last word repeats the eighth, "unquoted".
  words.push_back(words[crc % 24]);
  return words;
}

TEST_F(MiRotation, WordsWithAWrongCheckWordCountOrIndexAreRefused) {
  const core::WordIndices good = indicesOf(kVectorPhrase);
  EXPECT_EQ(withCheckWord(core::WordIndices(good.begin(), good.end() - 1)), good);
  core::WordIndices wrongCheck = good;
  wrongCheck[24] = static_cast<uint16_t>((wrongCheck[24] + 1) % 1626);
  core::WordIndices outside = good;
  outside[0] = 1626;
  const core::WordIndices shortList(good.begin(), good.end() - 1);
  const core::WordIndices longList = [&] {
    core::WordIndices l = good;
    l.push_back(l[0]);
    return l;
  }();
  // 0 + 1626 × 1625 + 1626² × 1625 is above 2^32: no 4-byte group gives these three words.
  core::WordIndices overflowing(24, 0);
  // The digits are differences of neighbouring words modulo 1626: 1625 - 0 = 1625, and 1624 - 1625
  // = -1, which becomes 1625. The sum is 4298940750, above 4294967296.
  overflowing[1] = 1625;
  overflowing[2] = 1624;
  // A correct check word is added so that the refusal has to come from the group itself and not
  // from the checksum.
  overflowing = withCheckWord(overflowing);
  const core::WordIndices zero(25, 0);
  for (const auto& words : {wrongCheck, outside, shortList, longList, overflowing}) {
    // Each bad list is tried on the old and on the new side with a valid phrase opposite, so both
    // arguments are shown to be checked.
    EXPECT_EQ(failure("probe_mi_rotate_sign_words", {words, zero, sessionId, 1.0}), kFailed);
    EXPECT_EQ(failure("probe_mi_rotate_sign_words", {zero, words, sessionId, 1.0}), kFailed);
  }
  EXPECT_EQ(failure("probe_mi_rotate_sign_words", {oldMaster, zero, sessionId, 1.0}), kFailed);
  EXPECT_EQ(failure("probe_mi_rotate_sign_words", {zero, zero, sessionId, 1.0}), kFailed) << "same MI on both sides";
}

}  // namespace
}  // namespace kx::coreid::testing
