// The process's number and date formatting settings (decimal separator, date pattern, names).
//
// One process-wide object, filled from the C library's locale data on first use (a thread-safe
// static). Driver objects made on several host threads share it: every driver sets the decimal
// separator to "." when it is created while others may be formatting, so the separators are
// atomic characters. The patterns and names are filled once and only read afterwards; tests
// set fields explicitly.
#pragma once

#include <array>
#include <atomic>
#include <string>

namespace korund {

// A separator character that one thread may set while others read it. Reads as a plain char.
class TSharedChar {
 public:
  constexpr TSharedChar(char value = 0) noexcept : FValue(value) {}  // NOLINT: reads as a char
  TSharedChar(const TSharedChar& other) noexcept : FValue(other) {}
  TSharedChar& operator=(const TSharedChar& other) noexcept { return *this = char(other); }
  TSharedChar& operator=(char value) noexcept {
    FValue.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator char() const noexcept { return FValue.load(std::memory_order_relaxed); }

  // Text joined with a separator, as with a plain char.
  friend std::string operator+(std::string text, const TSharedChar& c) {
    text += char(c);
    return text;
  }
  friend std::string operator+(const TSharedChar& c, const std::string& text) {
    return char(c) + text;
  }

 private:
  std::atomic<char> FValue;
};

struct TFormatSettings {
  TSharedChar DecimalSeparator = '.';
  TSharedChar ThousandSeparator = ' ';
  TSharedChar DateSeparator = '.';
  TSharedChar TimeSeparator = ':';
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
