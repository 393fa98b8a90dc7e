/*
 * Pins down the byte format of the stored state: what parse accepts, what it refuses, and that
 * serialize gives back the same bytes. A state is a run of records, each with its own header, in a
 * fixed order: identity (1), contacts (2) by rising name, prekeys (3), signer (5) and inbox (6).
 * The tests build records with the support helpers, change some of them and parse the whole.
 * Refusal is all or nothing and carries one error text, so no partly read state comes back.
 */
#include <gtest/gtest.h>

#include "core/core_module.h"
#include "core/state/core_state.h"
#include "tests/core_state/state_test_support.h"

namespace kx::corestate {
namespace {

using namespace testing;

// Checks the text of each refusal too, so a cause that reports its own message fails the test.
// Exceptions of other types pass through and fail it as well.
bool parses(const Bytes& state) {
  try {
    (void)CoreState::parse(state);
    return true;
  } catch (const core::CoreError& e) {
    EXPECT_STREQ(e.what(), kStateFailed);
    return false;
  }
}

// A complete state without contacts, so that the prekey body is the one thing that varies.
Bytes withPrekeys(const Bytes& prekeys) {
  return concat({record(1, identityBody()), record(3, prekeys), record(5, signerBody()), record(6, inboxBody())});
}

TEST(CoreStateFormat, ParsesAndReemitsAValidStateByteForByte) {
  // "al" must come before "alice", as a prefix sorts first. The 300-byte session pushes the record
  // length past one byte, which tests the higher length bytes, and the empty session must stay
  // empty.
  const Bytes bytes =
      stateWith({contactRecord("al", text("s1")), contactRecord("alice", {}), contactRecord("bob", Bytes(300, 0x7A))});
  const CoreState state = CoreState::parse(bytes);
  EXPECT_EQ(state.serialize(), bytes);
  ASSERT_EQ(state.contacts().size(), 3u);
  EXPECT_EQ(state.contacts()[0].name, "al");
  EXPECT_EQ(state.contacts()[0].session, text("s1"));
  EXPECT_TRUE(state.contacts()[1].session.empty());
  EXPECT_EQ(state.contacts()[2].session, Bytes(300, 0x7A));

  const Bytes identity = identityBody();
  const Bytes key = state.identityKey();
  ASSERT_EQ(key.size(), 33u);
  EXPECT_EQ(key[0], 0x05);
  // The body is a version byte, 32 bytes of secret and 32 of public key, so the public key starts
  // at 1 + 32 = 33. identityKey puts the type byte 0x05 in front of it.
  EXPECT_TRUE(std::equal(key.begin() + 1, key.end(), identity.begin() + 33));
  uint8_t seed[32];
  state.ed25519Seed(seed);
  EXPECT_EQ(seed[0], 0x55);
  state.inboxSeed(seed);
  EXPECT_EQ(seed[31], 0x66);
  EXPECT_EQ(state.prekeys().ownName, "device one");
  EXPECT_EQ(state.prekeys().oneTimeKyber.size(), 2u);
  ASSERT_TRUE(state.prekeys().previousKyber.has_value());
  EXPECT_EQ(state.prekeys().previousKyber->id, 30u);
}

// A buffer that grows while secrets are written into it leaves copies of them in freed memory; the
// writers size their output once.
TEST(CoreStateFormat, SerialisesIntoOneAllocationOfExactlyItsSize) {
  const Bytes bytes = stateWith({contactRecord("alice", Bytes(1000, 1)), contactRecord("bob", {})});
  const Bytes out = CoreState::parse(bytes).serialize();
  // A vector that had to grow would usually keep spare capacity, so equal numbers point to one
  // exact reservation.
  EXPECT_EQ(out.capacity(), out.size());
  const Bytes body = encodePrekeys(samplePrekeys());
  EXPECT_EQ(body.capacity(), body.size());
}

TEST(CoreStateFormat, AcceptsContactNamesAtTheirLimits) {
  const std::string longest(64, 'n');
  const std::string emoji = "\xF0\x9F\x90\xA6 bird";  // a 4-byte character
  const std::string accented = "\xC3\xA6\xC3\xB8";    // æø
  // "trust" and "own-device" are near misses of the refused names "trust/alice" and
  // "own-devicelist" and must stay usable.
  for (const auto& name : {std::string("x"), longest, emoji, accented, std::string("trust"), std::string("own-device")})
    EXPECT_TRUE(parses(stateWith({contactRecord(name, text("s"))}))) << name;
}

TEST(CoreStateFormat, RefusesEveryMalformedStateAsAWhole) {
  const Bytes identity = record(1, identityBody());
  const Bytes prekeys = record(3, prekeysBody());
  const Bytes signer = record(5, signerBody());
  const Bytes inbox = record(6, inboxBody());
  const Bytes alice = contactRecord("alice", text("a"));
  const Bytes bob = contactRecord("bob", text("b"));
  const Bytes valid = stateWith({alice, bob});

  Bytes truncatedHeader = valid;
  // Keeps three bytes of the last record's header, which cuts it off just before the length field
  // at offset 3.
  truncatedHeader.resize(valid.size() - inbox.size() + 3);
  Bytes overrunBody = valid;
  overrunBody[valid.size() - inbox.size() + 3] += 1;  // the inbox body claims one byte more than there is
  Bytes badMagic = valid;
  // Each record opens with the magic byte and the format byte, so these two edits hit the header
  // of the identity record.
  badMagic[0] = 0xF2;
  Bytes badFormat = valid;
  badFormat[1] = 0x01;
  Bytes identityVersion = identityBody();
  identityVersion[0] = 2;
  Bytes mismatchedIdentity = identityBody();
  mismatchedIdentity[64] ^= 1;  // the public key is not the secret's
  Bytes shortIdentity = identityBody();
  shortIdentity.pop_back();
  Bytes shortSigner = signerBody();
  shortSigner.pop_back();
  Bytes longInbox = inboxBody();
  longInbox.push_back(0);
  Bytes nameLengthOverrun;
  putLe32(nameLengthOverrun, 10);
  nameLengthOverrun.push_back('a');

  // Names must rise strictly, which rules out duplicates as well as wrong order. Kind 4 is refused
  // here like the unknown kind 7. Among the UTF-8 cases, C0 AF is an overlong "/", E2 82 a
  // three-byte character cut after two, ED A0 80 the surrogate U+D800, and F4 90 80 80 would be
  // U+110000, one past the last code point.
  const struct {
    const char* what;
    Bytes state;
  } cases[] = {
      {"empty", {}},
      {"contact before identity", concat({alice, identity, prekeys, signer, inbox})},
      {"two identity records", concat({identity, identity, prekeys, signer, inbox})},
      {"identity not first", concat({prekeys, identity, signer, inbox})},
      {"duplicate contact names", stateWith({alice, alice})},
      {"names descending", stateWith({bob, alice})},
      {"name prefix after longer name", stateWith({contactRecord("alice", {}), contactRecord("al", {})})},
      {"kind 3 missing", concat({identity, alice, signer, inbox})},
      {"kind 5 missing", concat({identity, prekeys, inbox})},
      {"kind 6 missing", concat({identity, prekeys, signer})},
      {"kinds 5 and 6 swapped", concat({identity, prekeys, inbox, signer})},
      {"two prekeys records", concat({identity, prekeys, prekeys, signer, inbox})},
      {"contact after prekeys", concat({identity, prekeys, alice, signer, inbox})},
      {"bundle record inside", concat({identity, record(4, text("bundle")), prekeys, signer, inbox})},
      {"unknown kind", concat({identity, record(7, {}), prekeys, signer, inbox})},
      {"record after kind 6", concat({valid, alice})},
      {"trailing byte", concat({valid, Bytes{0}})},
      {"truncated header", truncatedHeader},
      {"body overruns the state", overrunBody},
      {"bad magic", badMagic},
      {"bad format byte", badFormat},
      {"identity version", concat({record(1, identityVersion), prekeys, signer, inbox})},
      {"identity public not the secret's", concat({record(1, mismatchedIdentity), prekeys, signer, inbox})},
      {"identity body short", concat({record(1, shortIdentity), prekeys, signer, inbox})},
      {"signer body short", concat({identity, prekeys, record(5, shortSigner), inbox})},
      {"inbox body long", concat({identity, prekeys, signer, record(6, longInbox)})},
      {"contact name empty", stateWith({contactRecord("", text("s"))})},
      {"contact name 65 bytes", stateWith({contactRecord(std::string(65, 'n'), text("s"))})},
      {"contact name overlong UTF-8", stateWith({contactRecord("\xC0\xAF", {})})},
      {"contact name stray byte", stateWith({contactRecord("a\xFF", {})})},
      {"contact name cut character", stateWith({contactRecord("a\xE2\x82", {})})},
      {"contact name surrogate", stateWith({contactRecord("\xED\xA0\x80", {})})},
      {"contact name above U+10FFFF", stateWith({contactRecord("\xF4\x90\x80\x80", {})})},
      {"contact named own-devicelist", stateWith({contactRecord("own-devicelist", {})})},
      {"contact named trust/…", stateWith({contactRecord("trust/alice", {})})},
      {"contact name length past its body", stateWith({record(2, nameLengthOverrun)})},
      {"contact body without a name length", stateWith({record(2, Bytes{1, 0})})},
  };
  for (const auto& c : cases) EXPECT_FALSE(parses(c.state)) << c.what;
}

TEST(CoreStateFormat, RefusesMalformedPrekeyRecords) {
  // The untouched body must be accepted, so that a refusal below comes from the change and not
  // from the records around it.
  ASSERT_TRUE(parses(withPrekeys(prekeysBody())));

  // Changes the decoded store and encodes it again, so lengths and counts match the new content
  // and the rule in question is what breaks. Faults a store cannot express, such as a trailing
  // byte, are made on the encoded bytes instead.
  const auto mutated = [](auto change) {
    PrekeyStore p = samplePrekeys();
    change(p);
    return encodePrekeys(p);
  };
  Bytes badVersion = prekeysBody();
  badVersion[0] = 2;
  Bytes trailing = prekeysBody();
  trailing.push_back(0);
  Bytes cut = prekeysBody();
  cut.pop_back();

  // IDs lie between 1 and 0xFFFFFF, so 0 and 0x1000000 are the nearest values outside. A one-time
  // Kyber ID must also differ from those of the current and the previous Kyber prekey.
  const struct {
    const char* what;
    Bytes body;
  } cases[] = {
      {"version", badVersion},
      {"trailing byte", trailing},
      {"cut short", cut},
      {"empty own name", mutated([](PrekeyStore& p) { p.ownName.clear(); })},
      {"own name not UTF-8", mutated([](PrekeyStore& p) { p.ownName = "\xFF"; })},
      {"signed prekey ID 0", mutated([](PrekeyStore& p) { p.signedPrekey.id = 0; })},
      {"ID above 24 bits", mutated([](PrekeyStore& p) { p.kyberPrekey.id = 0x1000000; })},
      {"next ID 0", mutated([](PrekeyStore& p) { p.nextOneTimeId = 0; })},
      {"previous signed with the current ID", mutated([](PrekeyStore& p) { p.previousSigned->id = 2; })},
      {"Kyber key without its type byte", mutated([](PrekeyStore& p) { p.kyberPrekey.publicKey[0] = 0x05; })},
      {"one-time IDs repeated", mutated([](PrekeyStore& p) { p.oneTime[1].id = p.oneTime[0].id; })},
      {"one-time Kyber ID of the current Kyber prekey",
       mutated([](PrekeyStore& p) { p.oneTimeKyber[0].id = p.kyberPrekey.id; })},
      {"one-time Kyber ID of the previous Kyber prekey",
       mutated([](PrekeyStore& p) { p.oneTimeKyber[1].id = p.previousKyber->id; })},
      {"X25519 pool above 100", mutated([](PrekeyStore& p) {
         // The <= runs the pool to one over the limit, 101 keys. The ID is 100 + size, so no two
         // added keys share one.
         while (p.oneTime.size() <= kOneTimePoolSize) {
           OneTimePrekey k;
           k.id = static_cast<uint32_t>(100 + p.oneTime.size());
           p.oneTime.push_back(k);
         }
       })},
      {"Kyber pool above 24", mutated([](PrekeyStore& p) {
         while (p.oneTimeKyber.size() <= kOneTimeKyberPoolSize) {
           // Copying a valid key keeps its type byte, so the count of 25 is the fault, not the
           // key.
           KyberPrekey k = p.kyberPrekey;
           k.id = static_cast<uint32_t>(100 + p.oneTimeKyber.size());
           p.oneTimeKyber.push_back(k);
         }
       })},
  };
  for (const auto& c : cases) EXPECT_FALSE(parses(withPrekeys(c.body))) << c.what;

  // The previous-key flags are 0 or 1; the first flag sits right after the signed prekey.
  Bytes badFlag = prekeysBody();
  // The name has 10 bytes, so the sum is 1 + 4 + 4 + 10 + 12 + 4 + 8 + 32 + 32 + 64 = 171.
  const size_t flagAt = 1 + 4 + 4 + std::string("device one").size() + 12 + 4 + 8 + 32 + 32 + 64;
  // Guards the offset: if the layout shifts, the test should stop here instead of damaging another
  // field and passing for the wrong reason.
  ASSERT_EQ(badFlag[flagAt], 1);
  badFlag[flagAt] = 2;
  EXPECT_FALSE(parses(withPrekeys(badFlag)));
}

TEST(CoreStateFormat, AcceptsPrekeysWithoutPreviousKeysOrPools) {
  PrekeyStore p = samplePrekeys();
  // Both previous keys are optional and both pools may be empty, as after the last one-time key is
  // used.
  p.previousSigned.reset();
  p.previousKyber.reset();
  p.oneTime.clear();
  p.oneTimeKyber.clear();
  const Bytes state = withPrekeys(encodePrekeys(p));
  const CoreState parsed = CoreState::parse(state);
  EXPECT_FALSE(parsed.prekeys().previousSigned.has_value());
  EXPECT_TRUE(parsed.prekeys().oneTime.empty());
  EXPECT_EQ(parsed.serialize(), state);
}

TEST(CoreStateFormat, PrekeyIdsWrapPastTheirRangeAndSkipIdsInUse) {
  uint32_t counter = kMaxPrekeyId - 1;
  // The first call hands out kMaxPrekeyId - 1 and moves the counter to kMaxPrekeyId. The second
  // finds that taken, wraps to 1 because 0 is no valid ID, finds 1 taken too and returns 2, which
  // leaves 3 as the next candidate.
  const auto taken = [](uint32_t id) { return id == kMaxPrekeyId || id == 1; };
  EXPECT_EQ(allocatePrekeyId(counter, taken), kMaxPrekeyId - 1);
  EXPECT_EQ(allocatePrekeyId(counter, taken), 2u);
  EXPECT_EQ(counter, 3u);
}

}  // namespace
}  // namespace kx::corestate
