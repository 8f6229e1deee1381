/*
 * Converts between calendar parts and day-count doubles. It counts days relative to 1970-01-01,
 * then shifts by kEpochOffset so that 1899-12-30 is 0 and 1900-01-01 is 2. Dates outside years 1
 * to 9999, and impossible times, throw EVariantError.
 */
#include "core/date_time.h"

#include <cmath>

#include "core/exception.h"

namespace korund {
namespace {

// Days from 0001-01-01 (proleptic Gregorian) to the date, the classic civil-days count.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Despite the comment above, the result is days relative to 1970-01-01. January and February
  // count as the end of the previous year, so a leap day falls last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // 1899-12-30 relative to 1970-01-01

}  // namespace

bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 1900 is not a leap year, 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw EVariantError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    throw EVariantError("Invalid argument to time encode");
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
}

TDateTime EncodeDateTime(const TDateParts& p) {
  const double date = EncodeDate(p.Year, p.Month, p.Day);
  const double time = EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond);
  // Before the epoch the time of day still counts forwards from midnight (OLE convention).
  return date < 0 ? date - time : date + time;
}

TDateParts DecodeDateTime(TDateTime value) {
  // Only 0001-01-01 to 9999-12-31 are dates; anything else (a huge or non-finite number given
  // as a date) would overflow the day arithmetic.
  if (!(value > -693594.0 && value < 2958466.0))
    throw EVariantError("Invalid argument to date decode");
  TDateParts p;
  // Decoding -1.25 gives days -1 and a fraction of 0.25, which is 21600000 ms, or 06:00 on
  // 1899-12-29, matching the encode.
  double days = std::trunc(value);
  double fraction = std::fabs(value - days);
  int64_t ms = std::llround(fraction * 86400000.0);
  // For example, 1.9999999999 rounds to 86400000 ms, so it decodes as 1900-01-01 00:00:00.000
  // instead of hour 24.
  if (ms >= 86400000) {  // rounding reached the next midnight
    ms -= 86400000;
    days += value < 0 ? -1 : 1;
  }
  CivilFromDays(static_cast<int64_t>(days) + kEpochOffset, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Millisecond = static_cast<int>(ms % 1000);
  return p;
}

}  // namespace korund
