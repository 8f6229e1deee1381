// The process's number and date formatting settings (decimal separator, date pattern, names).
//
// One process-wide object, filled from the C library's locale data on first use. The driver
// sets the decimal separator to "." when it is created; tests set fields explicitly.
#pragma once

#include <array>
#include <string>

namespace korund {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ' ';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  // Patterns in the classic letters: d, m, y for dates; h, n, s, z for times.
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  // Sunday first.
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
};

// The process-wide settings; filled from the user's locale the first time it is asked for.
TFormatSettings& FormatSettings();

// Settings read from the C library's locale data of the user's environment (LC_ALL, LANG...).
TFormatSettings LocaleFormatSettings();

// Restores an earlier copy when destroyed; tests use it around cases that change the settings.
class TFormatSettingsGuard {
 public:
  TFormatSettingsGuard() : FSaved(FormatSettings()) {}
  ~TFormatSettingsGuard() { FormatSettings() = FSaved; }
  TFormatSettingsGuard(const TFormatSettingsGuard&) = delete;
  TFormatSettingsGuard& operator=(const TFormatSettingsGuard&) = delete;

 private:
  TFormatSettings FSaved;
};

}  // namespace korund
