/*
 * Checks the binary form of a device view and the rules for reading it. Views are built by
 * makeView, encoded, then parsed back either untouched or with one field spoiled. The last test
 * covers expiry and active devices without any encoding.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kernel/identity/stack/device_lists/device_view.h"
#include "tests/stack_lists/fake_list_module.h"

namespace kx::stack {
namespace {

TEST(DeviceView, ReadsBackWhatItWrites) {
  const DeviceView withEnd = test::makeView(7, {{1, true}, {9, false}, {255, true}}, 123456789);
  const DeviceView withoutEnd = test::makeView(1, {{3, true}}, std::nullopt);
  for (const DeviceView& view : {withEnd, withoutEnd}) {
    const auto parsed = parseDeviceView(encodeDeviceView(view));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, view);
  }
  EXPECT_EQ(encodeDeviceView(withEnd).size(), kViewHeadSize + 3 * kViewDeviceSize);
  // Sixteen devices is the largest count that parses; the malformed cases below refuse 17.
  std::vector<std::pair<uint8_t, bool>> sixteen;
  for (uint8_t id = 1; id <= 16; ++id) sixteen.push_back({id, id % 2 == 0});
  EXPECT_TRUE(parseDeviceView(encodeDeviceView(test::makeView(2, sixteen))));
}

TEST(DeviceView, RefusesEveryMalformedField) {
  // Devices 2 and 4 leave room for the order cases: raising the first to 9 breaks the ascent, and
  // setting the second to 2 makes a duplicate. The end of 1000 stays in its bytes when the flag is
  // cleared, which gives the non-zero absent end.
  const Bytes good = encodeDeviceView(test::makeView(5, {{2, true}, {4, false}}, 1000));
  ASSERT_TRUE(parseDeviceView(good));
  constexpr size_t kFirst = kViewHeadSize;  // first device's ID
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"magic", [](Bytes& b) { b[0] = 'X'; }},
      {"format 2", [](Bytes& b) { b[2] = 0x02; }},
      {"version 0", [](Bytes& b) { b[3] = b[4] = b[5] = b[6] = 0; }},
      {"has-validUntil 2", [](Bytes& b) { b[7] = 2; }},
      {"absent end that is not zero", [](Bytes& b) { b[7] = 0; }},
      {"count 0", [](Bytes& b) { b[16] = 0; }},
      {"count 17", [](Bytes& b) { b[16] = 17; }},
      {"count above the devices", [](Bytes& b) { b[16] = 3; }},
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"one byte extra", [](Bytes& b) { b.push_back(0); }},
      {"device 0", [](Bytes& b) { b[kFirst] = 0; }},
      {"devices not ascending", [](Bytes& b) { b[kFirst] = 9; }},
      {"duplicate device", [](Bytes& b) { b[kFirst + kViewDeviceSize] = 2; }},
      {"identity key not type 5", [](Bytes& b) { b[kFirst + 1] = 0x06; }},
      {"active flag 2", [](Bytes& b) { b[kFirst + 1 + kIdentityKeySize] = 2; }},
      {"empty", [](Bytes& b) { b.clear(); }},
      {"head only", [](Bytes& b) { b.resize(kViewHeadSize); }},
  };
  for (const auto& c : cases) {
    // Each case spoils a fresh copy, so no fault carries over to the next.
    Bytes b = good;
    c.spoil(b);
    EXPECT_FALSE(parseDeviceView(b)) << c.name;
  }
  EXPECT_FALSE(parseDeviceView(nullptr, 0));
}

TEST(DeviceView, ExpiresAtItsEndAndWithoutOne) {
  const DeviceView view = test::makeView(1, {{1, true}}, 5000);
  EXPECT_FALSE(view.expired(4999));
  EXPECT_TRUE(view.expired(5000));
  // A view without an end is expired even at time 0, so a missing end never reads as unlimited
  // validity.
  EXPECT_TRUE(test::makeView(1, {{1, true}}, std::nullopt).expired(0));
  EXPECT_TRUE(view.isActive(1));
  // A device missing from the view is answered as inactive, not as an error.
  EXPECT_FALSE(view.isActive(2));
  EXPECT_FALSE(test::makeView(1, {{1, false}, {2, false}}).hasActiveDevice());
}

}  // namespace
}  // namespace kx::stack
