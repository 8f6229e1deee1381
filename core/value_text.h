// The text forms of values: the one text form the debug log writes, a setting's edited text
// back to a typed value, and number and date formatting with the process format settings.
#pragma once

#include <string>
#include <string_view>

#include "core/format_settings.h"
#include "core/variant.h"

namespace korund {

// The type tag of a setting.
enum TDataType : int32_t { dtNumber = 0, dtString = 1, dtDateTime = 2, dtBoolean = 3 };

// Text of any value or array; never fails. Strings are quoted with CR LF shown as "\n", arrays
// are bracketed with the innermost list running over dimension 1.
std::string ValueToText(const Variant& value);

// "Number", "String", "Date", "Boolean", or empty text for anything else.
std::string DataTypeName(int32_t type);

// Turns a setting's edited text into a value of the setting's type.
Variant TextToValue(int32_t type, const std::string& text);

// General format with up to 15 significant digits and the process decimal separator.
std::string FloatToText(double value);
// Up to 4 decimals, trailing zeros dropped, the process decimal separator.
std::string CurrencyToText(TCurrency value);
// The short date, a blank and the time unless it is midnight; the time alone when the date
// part is 0.
std::string DateTimeToText(TDateTime value);
// Formats with the classic pattern letters (d, m, y, h, n, s, z, quoted literals, "/" and ":"
// as the date and time separators).
std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());

// Parses a number written with the process decimal separator (surrounding blanks allowed).
bool TryTextToFloat(std::string_view text, double& value);
// Parses a date, a time, or both, in the order of the process short date pattern.
bool TryTextToDateTime(std::string_view text, TDateTime& value);

}  // namespace korund
