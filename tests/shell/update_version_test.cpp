/*
 * Checks which version strings may be announced, when one counts as newer, and how long to wait
 * between update checks. The two version rules are separate: isAnnounceableVersion looks at
 * characters and length, while isNewerVersion parses both sides and answers false if either is
 * malformed.
 */
#include "shell/rules/update_version.h"

#include <gtest/gtest.h>

#include "shell/rules/update_schedule.h"

namespace kx::shell {
namespace {

TEST(UpdateVersion, AnnouncesOnlyDigitsAndDotsUpTo32Characters) {
  struct Case {
    std::string version;
    bool announceable;
  };
  const Case cases[] = {
      {"0.2.2", true},
      {"1", true},
      {"1.2.3.4.5", true},
      {std::string(32, '9'), true},
      {std::string(33, '9'), false},
      {"1.2.3.4.5.6.7.8.9.10.11.12.13.1", true},
      {"", false},
      {"0.3.0-beta", false},
      {"v0.3.0", false},
      {"0.3.0 ", false},
      {"0,3,0", false},
      {"٣.٠", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAnnounceableVersion(c.version), c.announceable) << c.version;
}

TEST(UpdateVersion, ComparesPartsAsNumbersWithMissingPartsAsZero) {
  struct Case {
    std::string candidate;
    std::string running;
    bool newer;
  };
  // Numeric comparison puts 0.10.0 above 0.9.9, where comparing text would not. Parts go up to
  // 18446744073709551615, the largest unsigned 64-bit value. One more must count as malformed:
  // wrapped round to 0, it would make "1" look newer than it.
  const Case cases[] = {
      {"0.2.2", "0.2.1", true},
      {"0.2.1", "0.2.1", false},
      {"0.2.0", "0.2.1", false},
      {"0.10.0", "0.9.9", true},
      {"1", "0.99.99", true},
      {"0.2.1.0", "0.2.1", false},
      {"0.2", "0.2.0.0", false},
      {"0.2.1.1", "0.2.1", true},
      {"1.2.3.4.5", "1.2.3.4.4", true},
      {"1.2.3.4.4", "1.2.3.4.5", false},
      {"002.0", "1.9", true},
      {"18446744073709551615", "18446744073709551614", true},
      // malformed on either side
      {"18446744073709551616", "1", false},
      {"1", "18446744073709551616", false},
      {"0.2.a", "0.2.1", false},
      {"0.3", "0.2-beta", false},
      {"0.3.", "0.2", false},
      {".3", "0.2", false},
      {"0..3", "0.2", false},
      {"", "0.2", false},
      {"0.3", "", false},
      {"+1", "0", false},
      {" 1", "0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.running), c.newer) << c.candidate << " vs " << c.running;
  }
}

TEST(UpdateSchedule, ChecksEightSecondsAfterStartThenEverySixHours) {
  // The argument tells whether this is the first check since the start.
  EXPECT_EQ(nextCheckDelay(true), std::chrono::seconds(8));
  EXPECT_EQ(nextCheckDelay(false), std::chrono::hours(6));
}

}  // namespace
}  // namespace kx::shell
