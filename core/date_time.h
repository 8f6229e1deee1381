// Dates as the driver keeps them: a double counting days since 1899-12-30, the fraction being
// the time of day.
#pragma once

#include <cstdint>

namespace korund {

using TDateTime = double;

struct TDateParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Days since 1899-12-30 for a calendar date; throws EVariantError for an impossible date.
TDateTime EncodeDate(int year, int month, int day);
// Fraction of a day; throws EVariantError for an impossible time.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDateTime(const TDateParts& parts);
// Splits a date-time into calendar and clock parts, milliseconds rounded; throws EVariantError
// for a value outside 0001-01-01 to 9999-12-31.
TDateParts DecodeDateTime(TDateTime value);
bool IsValidDate(int year, int month, int day);

}  // namespace korund
