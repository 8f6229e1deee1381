/*
 * Tests the day-number form of dates: day 0 is 1899-12-30, dates encode to whole day counts and
 * decode back, a time of day survives a round trip to the millisecond, and an impossible date or
 * hour throws EVariantError.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

#include "core/exception.h"

namespace korund {
namespace {

TEST(DateTime, EncodesAndDecodesAroundTheEpoch) {
  struct Case {
    int y, m, d;
    double days;
  } cases[] = {{1899, 12, 30, 0},   {1899, 12, 31, 1},    {1900, 1, 1, 2},
               {2018, 5, 4, 43224}, {2000, 2, 29, 36585}, {1899, 12, 29, -1}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    const TDateParts p = DecodeDateTime(c.days);
    EXPECT_EQ(p.Year, c.y);
    EXPECT_EQ(p.Month, c.m);
    EXPECT_EQ(p.Day, c.d);
  }
}

TEST(DateTime, TimeOfDayRoundTripsToTheMillisecond) {
  TDateParts in{2018, 5, 4, 13, 7, 9, 5};
  const TDateParts out = DecodeDateTime(EncodeDateTime(in));
  EXPECT_EQ(out.Hour, 13);
  EXPECT_EQ(out.Minute, 7);
  EXPECT_EQ(out.Second, 9);
  EXPECT_EQ(out.Millisecond, 5);
}

TEST(DateTime, RejectsImpossibleDates) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EVariantError);
  EXPECT_THROW(EncodeDate(2023, 13, 1), EVariantError);
  EXPECT_THROW(EncodeTime(24, 0, 0), EVariantError);
}

}  // namespace
}  // namespace korund
