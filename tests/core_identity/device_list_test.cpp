/*
 * Checks how a signed device list is written, verified and read back. Most tests start from a list
 * description, change it, sign it and pass the bytes to verification with a key, an optional
 * anchor and a time; the handle that comes back gives the fields, the view, the mark and the
 * device entries. Refusals are tested from both ends: signed lists changed afterwards must not
 * verify, and bodies that break the format must not get a signature. The byte offsets used
 * throughout rest on the two size constants below and on lists without an anchor.
 */
#include <algorithm>
#include <functional>

#include "identity_test_support.h"

namespace kx::coreid::testing {
namespace {

using DeviceLists = AccountFixture;

// Bytes before the first device record when the anchor is empty: magic 2, format 1, version 4,
// generation 8, issued at 8, valid-until flag 1, valid until 8, session id 33, anchor length 1,
// device count 1.
constexpr size_t kHead = 67;
// One device record: 16 bytes up to the keys, 1984 of hybrid public key, 33 of identity key and 1
// for active.
constexpr size_t kRecord = 2034;
constexpr const char* kFailed = "probe: devicelist fejlede";

// Ids run 3, 13, 23 and so on, ascending as the format demands; with 17 devices the last is 163,
// still within a byte. Every third device is inactive, so a list of three or more has both kinds.
std::vector<TestDevice> devices(size_t n) {
  std::vector<TestDevice> out;
  for (size_t i = 0; i < n; ++i) out.emplace_back(static_cast<uint8_t>(3 + 10 * i), i % 3 != 2);
  return out;
}

double number(const HandlePtr& h, const char* getter) { return std::get<double>(h->get(getter)); }

TEST_F(DeviceLists, SignedListVerifiesAndReportsItsFields) {
  ListSpec s = spec(devices(2), 7);
  s.generation = 2;
  const Bytes list = sign(s);
  // The signature takes the last 3373 bytes, 64 of Ed25519 and 3309 of ML-DSA, so two devices give
  // 67 + 4068 + 3373 = 7508.
  EXPECT_EQ(list.size(), kHead + 2 * kRecord + 3373);
  const Bytes body(list.begin(), list.end() - 3373);
  EXPECT_EQ(body, listBody(s)) << "the signed body is the description, unchanged";
  // Checks the signature directly over the body with its label, without going through the list
  // verifier.
  EXPECT_TRUE(pq::hybridVerify(mi.data(), "nodra-proto-devicelist-v1", body.data(), body.size(), &list[body.size()]));
  const HandlePtr h = verify(list);
  EXPECT_EQ(number(h, "version"), 7);
  EXPECT_EQ(number(h, "generation"), 2);
  EXPECT_EQ(number(h, "issued_at"), static_cast<double>(kIssuedAt));
  EXPECT_EQ(number(h, "valid_until"), static_cast<double>(kValidUntil));
  EXPECT_EQ(number(h, "device_count"), 2);
  EXPECT_EQ(std::get<Bytes>(h->get("session_id")), sessionId);
  EXPECT_TRUE(std::get<Bytes>(h->get("anchor")).empty());
  EXPECT_EQ(std::get<Bytes>(h->call("mark", {})), std::get<Bytes>(h->get("mark")));
}

TEST_F(DeviceLists, ViewBytesFollowTheSharedLayout) {
  const auto ds = devices(3);
  // Four different version bytes show up a wrong byte order.
  const Bytes list = sign(spec(ds, 0x01020304));
  const Bytes view = std::get<Bytes>(verify(list)->get("view"));
  Bytes expected = {'D', 'V', 0x01, 0x01, 0x02, 0x03, 0x04, 0x01};
  be(expected, kValidUntil, 8);
  expected.push_back(3);
  for (const auto& d : ds) {
    expected.push_back(d.id);
    expected = concat(expected, d.identityKey);
    expected.push_back(d.active ? 1 : 0);
  }
  EXPECT_EQ(view, expected);
  // The view has 17 bytes of head and 35 per device: id, 33 of identity key, active. The third
  // device's last byte is therefore 17 + 70 + 34 = 121.
  EXPECT_EQ(view[17 + 2 * 35 + 34], 0) << "the third device is inactive";
}

TEST_F(DeviceLists, ListWithoutValidUntilHasNoValidUntilAndNeverExpires) {
  ListSpec s = spec(devices(1));
  s.validUntil.reset();
  // The time is just below 2^53, so it is still exact as a double.
  const HandlePtr h = verify(sign(s), 9'000'000'000'000'000);
  EXPECT_THROW(h->get("valid_until"), core::CoreError);
  const Bytes view = std::get<Bytes>(h->get("view"));
  EXPECT_EQ(view[7], 0);
  // The eight bytes stay in place as zeros, so the later offsets do not move; the flag before them
  // tells absent from present.
  EXPECT_EQ(Bytes(view.begin() + 8, view.begin() + 16), Bytes(8, 0));
}

TEST_F(DeviceLists, SixteenDevicesFitTheLimitAndSeventeenCannotBeSigned) {
  const Bytes sixteen = sign(spec(devices(16)));
  // Sixteen devices come to 67 + 32544 + 3373 = 35984 bytes. A seventeenth would make 38018, still
  // under this limit, so size alone would not rule it out.
  EXPECT_LE(sixteen.size(), 38098u);
  EXPECT_EQ(number(verify(sixteen), "device_count"), 16);
  EXPECT_EQ(failure("probe_devicelist_sign", {master, listBody(spec(devices(17)))}), kFailed);
}

// The end is exclusive: the last accepted time is one before valid until.
TEST_F(DeviceLists, ExpiresAtItsValidUntil) {
  const Bytes list = sign(spec(devices(1)));
  EXPECT_NO_THROW(verify(list, kValidUntil - 1));
  EXPECT_EQ(failure("probe_devicelist_verify", {list, mi, Bytes{}, static_cast<double>(kValidUntil)}), kFailed);
  EXPECT_EQ(failure("probe_devicelist_verify", {list, mi, Bytes{}, static_cast<double>(kValidUntil + 1)}), kFailed);
}

TEST_F(DeviceLists, RefusesAListUnderAnotherMi) {
  const Bytes list = sign(spec(devices(1)));
  const Bytes otherMi = bytes("probe_mi_public", {filled(32, 9)});
  EXPECT_EQ(failure("probe_devicelist_verify", {list, otherMi, Bytes{}, static_cast<double>(kNow)}), kFailed);
  // One byte short of the 1984 of a hybrid public key.
  EXPECT_EQ(failure("probe_devicelist_verify", {list, Bytes(1983), Bytes{}, static_cast<double>(kNow)}), kFailed);
}

// Flips one bit in each part of the list. With two devices the second record starts at 2101 and
// the signature at 4135; offset 1000 into the signature is past the 64 Ed25519 bytes, so both
// halves are hit.
TEST_F(DeviceLists, RefusesATamperedByteInEveryRegion) {
  const Bytes list = sign(spec(devices(2)));
  const size_t second = kHead + kRecord;
  const size_t sig = kHead + 2 * kRecord;
  const std::vector<std::pair<const char*, size_t>> regions = {
      {"magic", 0},
      {"format", 2},
      {"version", 6},
      {"generation", 14},
      {"issued at", 22},
      {"has valid until", 23},
      {"valid until", 31},
      {"session id", 40},
      {"anchor length", 65},
      {"device count", 66},
      {"entry magic", kHead},
      {"entry device id", kHead + 3},
      {"enrolled at", kHead + 8},
      {"entry reserved", kHead + 15},
      {"device Ed25519 key", kHead + 20},
      {"device ML-DSA key", kHead + 1000},
      {"identity key", kHead + 2010},
      {"active", kHead + 2033},
      {"second device id", second + 3},
      {"second identity key", second + 2001},
      {"Ed25519 signature", sig + 10},
      {"ML-DSA signature", sig + 1000},
      {"last byte", list.size() - 1},
  };
  for (const auto& [name, at] : regions) {
    Bytes bad = list;
    bad[at] ^= 0x01;
    EXPECT_EQ(failure("probe_devicelist_verify", {bad, mi, Bytes{}, static_cast<double>(kNow)}), kFailed) << name;
  }
  EXPECT_EQ(failure("probe_devicelist_verify", {concat(list, {0}), mi, Bytes{}, static_cast<double>(kNow)}), kFailed);
  EXPECT_EQ(
      failure("probe_devicelist_verify", {Bytes(list.begin(), list.end() - 1), mi, Bytes{}, static_cast<double>(kNow)}),
      kFailed);
}

// An empty anchor argument asks for no comparison, while a given one must match exactly. A list
// without an anchor therefore fails once one is asked for.
TEST_F(DeviceLists, AnAnchorGivenToVerifyMustBeTheListsOwn) {
  ListSpec s = spec(devices(1));
  s.anchor = filled(40, 0xA5);
  const Bytes anchored = sign(s);
  EXPECT_EQ(std::get<Bytes>(verify(anchored, kNow, s.anchor)->get("anchor")), s.anchor);
  EXPECT_NO_THROW(verify(anchored)) << "no anchor asked for, any carried";
  const double now = static_cast<double>(kNow);
  EXPECT_EQ(failure("probe_devicelist_verify", {anchored, mi, filled(40, 0xA4), now}), kFailed);
  EXPECT_EQ(failure("probe_devicelist_verify", {anchored, mi, filled(39, 0xA5), now}), kFailed);
  EXPECT_EQ(failure("probe_devicelist_verify", {sign(spec(devices(1))), mi, s.anchor, now}), kFailed);
}

TEST_F(DeviceLists, RefusesToSignABodyItWouldNotRead) {
  // Spoilers of the description, then of the written bytes.
  const std::vector<std::pair<const char*, std::function<void(ListSpec&)>>> specs = {
      {"version 0", [](ListSpec& s) { s.version = 0; }},
      {"no device", [](ListSpec& s) { s.devices.clear(); }},
      {"ids not ascending", [](ListSpec& s) { std::swap(s.devices[0], s.devices[1]); }},
      {"duplicate id", [](ListSpec& s) { s.devices[1].id = s.devices[0].id; }},
      {"device id 0", [](ListSpec& s) { s.devices[0].id = 0; }},
      {"same Ed25519 key twice", [](ListSpec& s) { s.devices[1].hybridPublic = s.devices[0].hybridPublic; }},
      {"same identity key twice", [](ListSpec& s) { s.devices[1].identityKey = s.devices[0].identityKey; }},
      {"identity key not 0x05", [](ListSpec& s) { s.devices[0].identityKey[0] = 0x06; }},
      {"Ed25519 key of small order",
       [](ListSpec& s) {
         std::fill(s.devices[0].hybridPublic.begin(), s.devices[0].hybridPublic.begin() + 32, 0);
         s.devices[0].hybridPublic[0] = 1;  // the neutral point
       }},
      {"valid until not after issued", [](ListSpec& s) { s.validUntil = s.issuedAt; }},
      {"session id not 0x05", [](ListSpec& s) { s.sessionId[0] = 0x04; }},
      {"anchor of 39 bytes", [](ListSpec& s) { s.anchor = filled(39, 1); }},
      {"generation beyond a safe integer", [](ListSpec& s) { s.generation = uint64_t{1} << 53; }},
  };
  // A fresh description per case keeps one spoiler from hiding behind another. Two devices are
  // needed because several spoilers use the second.
  for (const auto& [name, spoil] : specs) {
    ListSpec s = spec(devices(2));
    spoil(s);
    EXPECT_EQ(failure("probe_devicelist_sign", {master, listBody(s)}), kFailed) << name;
  }
  // These spoil the written bytes to reach states set at byte level, such as a flag of 2, or a
  // count of 3 over two records. Clearing byte 23 leaves a non-zero valid until behind a flag that
  // says there is none.
  const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> writes = {
      {"active 2", [](Bytes& b) { b[kHead + 2033] = 2; }},
      {"entry id differs from record", [](Bytes& b) { b[kHead + 3] ^= 0x40; }},
      {"entry reserved byte", [](Bytes& b) { b[kHead + 12] = 1; }},
      {"entry magic", [](Bytes& b) { b[kHead] = 'X'; }},
      {"absent valid until with a value", [](Bytes& b) { b[23] = 0; }},
      {"has valid until 2", [](Bytes& b) { b[23] = 2; }},
      {"count above the records", [](Bytes& b) { b[66] = 3; }},
      {"trailing byte", [](Bytes& b) { b.push_back(0); }},
      {"list magic", [](Bytes& b) { b[1] = 'X'; }},
  };
  for (const auto& [name, spoil] : writes) {
    Bytes body = listBody(spec(devices(2)));
    spoil(body);
    EXPECT_EQ(failure("probe_devicelist_sign", {master, body}), kFailed) << name;
  }
  EXPECT_EQ(failure("probe_devicelist_sign", {Bytes(31), listBody(spec(devices(1)))}), kFailed);
  EXPECT_EQ(failure("probe_devicelist_sign", {master}), kFailed);
}

// The lookup also finds the third device, which is inactive, so a caller must read the active byte
// of the entry itself. A key not in the list and a key of the wrong length both throw. Methods and
// getters are separate: device cannot be read as a getter.
TEST_F(DeviceLists, FindsADeviceEntryByItsEd25519Key) {
  const auto ds = devices(3);
  const HandlePtr h = verify(sign(spec(ds)));
  for (const auto& d : ds) EXPECT_EQ(std::get<Bytes>(h->call("device", {d.edPublic})), d.entry());
  EXPECT_THROW(h->call("device", {TestDevice(9).edPublic}), core::CoreError);
  EXPECT_THROW(h->call("device", {Bytes(31)}), core::CoreError);
  EXPECT_THROW(h->get("device"), core::CoreError);
  EXPECT_THROW(h->call("nonsense", {1.0}), core::CoreError);
}

}  // namespace
}  // namespace kx::coreid::testing
