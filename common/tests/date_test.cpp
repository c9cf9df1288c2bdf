// Calendar dates, wall-clock minutes and RFC 3339 instants.
#include "common/date.hpp"

#include <gtest/gtest.h>

namespace date_test {

using namespace std::chrono;

// Leniency is in the shape only: a month or day may have one digit, but the date must exist, so 29
// February passes in 2024 and is refused in 2023.
TEST(Date, ReadsTheDayPatternLenientlyButOnlyRealDates) {
  EXPECT_EQ(common::parse_date("2024-02-29"), 2024y / February / 29);
  EXPECT_EQ(common::parse_date("2024-1-5"), 2024y / January / 5);
  // Blanks are taken before a field, the no-break space (C2 A0 in UTF-8) included, but not after
  // the last one. The literal is split because a hex escape would otherwise swallow the digits of
  // 05.
  EXPECT_EQ(common::parse_date(" 2024- 03-\xC2\xA0" "05"), 2024y / March / 5);
  // Five year digits pass here behind a sign, while the unsigned 20240-01-01 is refused below.
  EXPECT_EQ(common::parse_date("+12345-01-01"), year(12345) / January / 1);
  EXPECT_EQ(common::parse_date("-44-03-15"), year(-44) / March / 15);
  EXPECT_EQ(common::parse_date("999-12-31"), year(999) / December / 31);
  for (const char* refused : {"2023-02-29", "2024-02-30", "2024-04-31", "2024-13-01", "2024-00-10", "2024-01-00",
                              "2024-01-01 ", "2024-01-01T00:00", "20240-01-01", "2024-001-01", "2024/01/01", "",
                              "2024-01", "+ 2024-01-01", "2024-01-1a", "99999999999999999999-01-01"})
    EXPECT_FALSE(common::parse_date(refused)) << refused;
}

TEST(Date, ReadsTheMinutePattern) {
  EXPECT_EQ(common::parse_date_minute("1970-01-01T00:00")->time_since_epoch(), minutes(0));
  // One day is 1440 minutes and 1:05 adds 65; the hour may have a single digit.
  EXPECT_EQ(common::parse_date_minute("1970-01-02T1:05")->time_since_epoch(), minutes(1440 + 65));
  EXPECT_EQ(common::parse_date_minute("2024-02-29T23:59")->time_since_epoch(),
            duration_cast<minutes>(sys_days(2024y / February / 29).time_since_epoch()) + minutes(23 * 60 + 59));
  for (const char* refused : {"2024-02-30T10:00", "2024-01-01T24:00", "2024-01-01T10:60", "2024-01-01t10:00",
                              "2024-01-01T10:00:00", "2024-01-01T10:00Z", "2024-01-01 10:00", "2024-01-01"})
    EXPECT_FALSE(common::parse_date_minute(refused)) << refused;
}

TEST(Rfc3339, ReadsInstantsWithTheirOffset) {
  const auto utc = common::parse_rfc3339("2024-03-05T10:20:30Z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->seconds, sys_days(2024y / March / 5) + hours(10) + minutes(20) + seconds(30));
  EXPECT_EQ(utc->nanoseconds, 0u);
  // The offset is subtracted: 12:20:30 at +02:00 and 09:20:30 at -01:00 both give 10:20:30 UTC.
  EXPECT_EQ(common::parse_rfc3339("2024-03-05T12:20:30+02:00"), utc);
  EXPECT_EQ(common::parse_rfc3339("2024-03-05 09:20:30-01:00"), utc);
  EXPECT_EQ(common::parse_rfc3339("2024-03-05t10:20:30z"), utc);
  EXPECT_EQ(common::parse_rfc3339("2024-03-05T10:20:30.5Z")->nanoseconds, 500'000'000u);
  // Nanoseconds hold nine digits, so the tenth is accepted but leaves 123456789 unchanged.
  EXPECT_EQ(common::parse_rfc3339("2024-03-05T10:20:30.1234567891Z")->nanoseconds, 123'456'789u);
  EXPECT_LT(*common::parse_rfc3339("2024-03-05T10:20:30.999Z"), *common::parse_rfc3339("2024-03-05T10:20:31Z"));
  // Second 60 must stay distinct: it sorts after 23:59:59.9 and before the next midnight, so
  // folding it into either neighbouring second would break one of the two comparisons.
  const auto leap = common::parse_rfc3339("2016-12-31T23:59:60Z");
  ASSERT_TRUE(leap);
  EXPECT_LT(*common::parse_rfc3339("2016-12-31T23:59:59.9Z"), *leap);
  EXPECT_LT(*leap, *common::parse_rfc3339("2017-01-01T00:00:00Z"));
  // Unlike parse_date, this refuses single-digit months and leading blanks, and the offset is
  // required, with its colon.
  for (const char* refused : {"2024-03-05T10:20:30", "2024-03-05T10:20Z", "2024-02-30T10:20:30Z", "2024-3-05T10:20:30Z",
                              "2024-03-05T24:00:00Z", "2024-03-05T10:20:61Z", "2024-03-05T10:20:30.Z",
                              "2024-03-05T10:20:30+0200", "2024-03-05T10:20:30+24:00", "2024-03-05T10:20:30Z ",
                              " 2024-03-05T10:20:30Z", "2024-03-05"})
    EXPECT_FALSE(common::parse_rfc3339(refused)) << refused;
}

}  // namespace date_test
