// What a device that already holds a list and its mark accepts next.

#include <openssl/evp.h>

#include "identity_test_support.h"

namespace kx::coreid::testing {
namespace {

// Refusals share this one text, so the tests tell a refused list from an accepted one, not which
// check refused it.
constexpr const char* kFailed = "probe: devicelist fejlede";

// Holds the state of a device that has accepted one list: the list and the mark made from it. The
// tests offer other lists against that mark, so version 5, generation 1 is the base line each case
// moves away from.
struct ListSuccessors : AccountFixture {
  std::vector<TestDevice> ds;
  Bytes first;  // version 5, generation 1
  Bytes mark;

  // The mark is taken from the signed bytes of first, so it comes last.
  void SetUp() override {
    AccountFixture::SetUp();
    ds = {TestDevice(1), TestDevice(2)};
    first = sign(at(5, 1));
    mark = markOf(first);
  }
  // Keeps the same two devices, so lists built here differ only in version and generation unless a
  // test changes more.
  ListSpec at(uint32_t version, uint64_t generation) const {
    ListSpec s = spec(ds, version);
    s.generation = generation;
    return s;
  }
  // Gives "no failure" when the list is accepted as the successor of the marked one, otherwise the
  // error text.
  std::string next(const Bytes& list, uint64_t now = kNow) {
    return failure("probe_devicelist_verify_next", {list, mi, mark, static_cast<double>(now)});
  }
  bool stale(const Bytes& list, const Bytes& key) { return boolean("probe_devicelist_is_stale", {list, key, mark}); }
  double conflict(const Bytes& a, const Bytes& b, const Bytes& key) {
    return std::get<double>(call("probe_devicelist_conflict", {a, b, key}));
  }
};

Bytes sha3(const Bytes& data) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha3_256(), nullptr);
  return out;
}

// The mark is 80 bytes: 3 of header, 4 of version, 8 of generation, 33 of session id and 32 of
// digest. The digest covers the whole list, signature included.
TEST_F(ListSuccessors, MarkRecordsVersionGenerationSessionAndDigest) {
  Bytes expected = {'D', 'M', 0x01, 0, 0, 0, 5};
  be(expected, 1, 8);
  expected = concat(concat(expected, sessionId), sha3(first));
  EXPECT_EQ(mark, expected);
}

// Versions may skip, as from 5 to 900. At the marked version only the very bytes the digest was
// made from pass.
TEST_F(ListSuccessors, AcceptsAHigherVersionAndTheMarkedListItself) {
  EXPECT_EQ(next(sign(at(6, 1))), "no failure");
  EXPECT_EQ(next(sign(at(900, 3))), "no failure");
  EXPECT_EQ(next(first), "no failure");
  const HandlePtr h = handle("probe_devicelist_verify_next", {sign(at(6, 1)), mi, mark, static_cast<double>(kNow)});
  EXPECT_EQ(std::get<double>(h->get("version")), 6);
}

TEST_F(ListSuccessors, RefusesWhatGoesBackOrEquivocates) {
  ListSpec otherSession = at(6, 1);
  otherSession.sessionId[5] ^= 1;
  ListSpec sameVersion = at(5, 1);
  sameVersion.devices[1].active = false;
  // Each list is correctly signed and wrong in one respect. The re-signed one has the same fields
  // as first, but its signature bytes differ and so does its digest. The generation case shows
  // that a higher version, 6 over 5, does not make up for a generation falling from 1 to 0.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"lower version", sign(at(4, 1))},          {"same version, other content", sign(sameVersion)},
      {"same version re-signed", sign(at(5, 1))}, {"generation going back", sign(at(6, 0))},
      {"other session id", sign(otherSession)},
  };
  for (const auto& [name, list] : cases) EXPECT_EQ(next(list), kFailed) << name;
  EXPECT_EQ(next(first, kValidUntil), kFailed) << "the marked list expired";
  // 80 zero bytes have the length of a mark but not its header.
  EXPECT_EQ(failure("probe_devicelist_verify_next", {sign(at(6, 1)), mi, Bytes(80), static_cast<double>(kNow)}),
            kFailed);
  Bytes shortMark(mark.begin(), mark.end() - 1);
  EXPECT_EQ(failure("probe_devicelist_verify_next", {first, mi, shortMark, static_cast<double>(kNow)}), kFailed);
}

// A correct successor is refused here too: version 6 passes verify_next but is not the list the
// digest names.
TEST_F(ListSuccessors, ViewFromMarkGivesOnlyTheMarkedList) {
  const HandlePtr h = handle("probe_devicelist_view_from_mark", {first, mi, mark, static_cast<double>(kNow)});
  EXPECT_EQ(std::get<Bytes>(h->get("mark")), mark);
  EXPECT_EQ(std::get<Bytes>(h->get("view")), std::get<Bytes>(verify(first)->get("view")));
  EXPECT_EQ(failure("probe_devicelist_view_from_mark", {sign(at(6, 1)), mi, mark, static_cast<double>(kNow)}), kFailed);
  const Bytes otherMi = bytes("probe_mi_public", {filled(32, 3)});
  EXPECT_EQ(failure("probe_devicelist_view_from_mark", {first, otherMi, mark, static_cast<double>(kNow)}), kFailed);
}

// A list must verify under the given key before its version counts, so a list that fails to verify
// gives false rather than true. Malformed arguments also give false instead of an error.
TEST_F(ListSuccessors, StaleExactlyWhenItVerifiesBelowTheMarkedVersion) {
  const Bytes otherMi = bytes("probe_mi_public", {filled(32, 3)});
  Bytes tampered = sign(at(4, 1));
  // Five bytes from the end lies in the signature, so the version still reads 4 and only
  // verification fails.
  tampered[tampered.size() - 5] ^= 1;
  EXPECT_TRUE(stale(sign(at(4, 1)), mi));
  EXPECT_TRUE(stale(sign(at(1, 0)), mi));
  EXPECT_FALSE(stale(first, mi));
  EXPECT_FALSE(stale(sign(at(6, 1)), mi));
  EXPECT_FALSE(stale(sign(at(4, 1)), otherMi));
  EXPECT_FALSE(stale(tampered, mi));
  EXPECT_FALSE(boolean("probe_devicelist_is_stale", {sign(at(4, 1)), mi, Bytes(3)}));
  EXPECT_FALSE(boolean("probe_devicelist_is_stale", {1.0, mi, mark}));
  // Staleness has no clock: an expired old list is still stale, not merely refused.
  ListSpec expired = at(4, 1);
  // One past the issue time is the lowest value that can be signed, as an equal one is refused.
  expired.validUntil = kIssuedAt + 1;
  EXPECT_TRUE(stale(sign(expired), mi));
}

TEST_F(ListSuccessors, ConflictIsTwoDifferentListsOfOneVersion) {
  ListSpec changed = at(5, 1);
  changed.devices[0].active = false;
  const Bytes other = sign(changed);
  const Bytes otherMi = bytes("probe_mi_public", {filled(32, 3)});
  EXPECT_EQ(conflict(first, other, mi), 1);
  EXPECT_EQ(conflict(first, sign(at(5, 1)), mi), 1) << "same content signed twice still differs in bytes";
  EXPECT_EQ(conflict(first, first, mi), 0);
  EXPECT_EQ(conflict(first, sign(at(6, 1)), mi), 0);
  EXPECT_EQ(conflict(first, other, otherMi), 0);
  Bytes forged = other;
  // Byte 100 lies in the first device record, which the signature covers, so the forged list
  // proves nothing against the signer.
  forged[100] ^= 1;
  EXPECT_EQ(conflict(first, forged, mi), 0);
  EXPECT_EQ(std::get<double>(call("probe_devicelist_conflict", {first})), 0);
}

// The body goes in without an anchor and signing fills it in: the marked version as 8 bytes, then
// the marked digest, 40 bytes in all. A body that already carries that same anchor is accepted as
// well.
TEST_F(ListSuccessors, SignNextChainsToTheMarkedList) {
  const Bytes body = listBody(at(6, 1));
  const Bytes list = bytes("probe_devicelist_sign_next", {master, body, mark, static_cast<double>(kNow)});
  Bytes anchor;
  be(anchor, 5, 8);
  anchor = concat(anchor, sha3(first));
  const HandlePtr h = verify(list, kNow, anchor);
  EXPECT_EQ(std::get<Bytes>(h->get("anchor")), anchor);
  EXPECT_EQ(next(list), "no failure");
  ListSpec withAnchor = at(6, 1);
  withAnchor.anchor = anchor;
  EXPECT_EQ(failure("probe_devicelist_sign_next", {master, listBody(withAnchor), mark, static_cast<double>(kNow)}),
            "no failure");
}

TEST_F(ListSuccessors, SignNextRefusesWhatCouldNotSucceed) {
  ListSpec otherSession = at(6, 1);
  otherSession.sessionId[1] ^= 1;
  ListSpec otherAnchor = at(6, 1);
  otherAnchor.anchor = filled(40, 7);
  ListSpec future = at(6, 1);
  future.issuedAt = kNow + 1;
  // The first four would be refused by verify_next against the same mark. The other anchor has the
  // right length, 40, but does not name the marked list.
  const std::vector<std::pair<const char*, ListSpec>> cases = {
      {"same version", at(5, 1)},      {"lower version", at(2, 1)},   {"generation back", at(6, 0)},
      {"other session", otherSession}, {"other anchor", otherAnchor}, {"issued after now", future},
  };
  for (const auto& [name, s] : cases)
    EXPECT_EQ(failure("probe_devicelist_sign_next", {master, listBody(s), mark, static_cast<double>(kNow)}), kFailed)
        << name;
  EXPECT_EQ(failure("probe_devicelist_sign_next", {master, listBody(at(6, 1)), mark, static_cast<double>(kValidUntil)}),
            kFailed)
      << "expired on arrival";
  EXPECT_EQ(failure("probe_devicelist_sign_next", {master, listBody(at(6, 1)), mark, -1.0}), kFailed);
  EXPECT_EQ(failure("probe_devicelist_sign_next", {master, listBody(at(6, 1)), mark, 0.5}), kFailed);
}

}  // namespace
}  // namespace kx::coreid::testing
