/*
 * Turns a raw template field value into the text a document prints. ConvertFieldValue coerces a
 * value to the kind its field type code asks for, and FormatFieldValue then renders it, sending
 * numbers through FormatNumber and dates through a pattern from the DF or ДФ key. Both read their
 * options from a format string of KEY=value entries through FormatKeyValue, and the decimal
 * separator is read from the process format settings at each call.
 */
#include "templates/field_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/format_settings.h"
#include "core/text.h"
#include "core/value_text.h"
#include "templates/field_expression.h"
#include "templates/template_text.h"

namespace korund {
namespace {

// The calendar the date helpers can encode: 0001-01-01 to 9999-12-31.
bool IsCalendarDate(double value) {
  return std::isfinite(value) && value > -693594.0 && value < 2958466.0;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// An integer written in decimal, blanks allowed around it; -1 when the text is not one.
int32_t IntegerOrMinusOne(std::string_view text) {
  text = TrimBlanks(text);
  // A leading plus is stripped because from_chars accepts only a minus sign; a lone "+" leaves
  // empty text, which the check below rejects.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text with anything after the digits, such as "5px", fails the end check; a value past the
  // int32 range sets ec and also gives -1.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

// The first of the keys (Latin spelling first) that gives a usable integer; -1 for none.
int32_t NumberKey(std::string_view format, std::string_view latin, std::string_view cyrillic) {
  // A Latin key whose value is not an integer falls back to the Cyrillic key, not only a missing
  // one.
  int32_t n = IntegerOrMinusOne(FormatKeyValue(format, latin));
  if (n == -1) n = IntegerOrMinusOne(FormatKeyValue(format, cyrillic));
  // Negative values count as absent; large ones are cut to kMaxNumberTextWidth, so ND=5000 asks
  // for width 1024.
  return n < 0 ? -1 : std::min(n, kMaxNumberTextWidth);
}

// Fixed-point text with `decimals` digits after the process decimal separator. Halves are
// rounded away from zero on the shortest decimal form of the value, so 2.675 gives 2.68 as a
// person reading the number expects.
std::string FixedText(double value, int32_t decimals) {
  if (!std::isfinite(value)) return FloatToText(value);
  char buf[1024];
  // Without a precision, to_chars writes the shortest fixed form that reads back as the same
  // double, so 2.675 appears as "2.675".
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string digits(buf, result.ptr);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  const size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
  const size_t keep = static_cast<size_t>(decimals);
  if (fraction.size() > keep) {
    // Only the first dropped digit decides: 2.675 kept to 2 places has fraction "675", and the
    // digit '5' at index 2 rounds it up.
    const bool up = fraction[keep] >= '5';
    fraction.resize(keep);
    if (up) {
      // The carry runs through the whole and kept fraction digits together: 9.996 to 2 places
      // gives "999", every digit turns to '0' and a '1' is inserted, giving "1000", split back as
      // "10" and "00".
      std::string all = whole + fraction;
      size_t i = all.size();
      while (i > 0) {
        --i;
        if (all[i] == '9') {
          all[i] = '0';
        } else {
          ++all[i];
          break;
        }
        if (i == 0) all.insert(all.begin(), '1');
      }
      whole = all.substr(0, all.size() - keep);
      fraction = all.substr(all.size() - keep);
    }
  } else {
    // Fewer digits than asked are padded with zeros: 1.5 to 3 places gives 1.500.
    fraction.append(keep - fraction.size(), '0');
  }
  // A value that rounds to all zeros, such as -0.001 to 2 places, loses its minus sign and prints
  // 0.00.
  const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  std::string out = (negative && !zero ? "-" : "") + whole;
  // With 0 decimals no separator is written: 2.5 gives 3.
  if (keep > 0) out += FormatSettings().DecimalSeparator + fraction;
  return out;
}

// Applies the number keys in a fixed order: EXPR replaces the value, ND and NFD give fixed-point
// text padded with leading blanks, NDS swaps the decimal separator for its text, and NLZ turns the
// padding into zeros. Under a "." separator, -7.3 with ND=7, NFD=1 and NLZ gives "   -7.3", then
// -0007.3.
std::string FormatNumber(Variant value, std::string text, std::string_view format) {
  const std::string expression = FormatKeyValue(format, "EXPR");
  if (!TrimBlanks(expression).empty()) {
    try {
      double result = 0;
      // The value's text is substituted into the expression before evaluation; a false result or
      // any std::exception prints "Error".
      if (!EvaluateFieldExpression(SubstituteFieldValue(expression, value.AsString()), result))
        return "Error";
      value = Variant(result);
      text = value.AsString();
    } catch (const std::exception&) {
      return "Error";
    }
  }
  try {
    const int32_t nd = NumberKey(format, "ND", "ЧЦ");
    const int32_t nfd = NumberKey(format, "NFD", "ЧДЦ");
    std::string nds = FormatKeyValue(format, "NDS");
    if (nds.empty()) nds = FormatKeyValue(format, "ЧРД");
    bool leadingZeros = false;
    // The presence of the key switches zeros on, whatever its value: NLZ=0 and NLZ= both turn them
    // on.
    FormatKeyValue(format, "NLZ", &leadingZeros);
    if (!leadingZeros) FormatKeyValue(format, "ЧВН", &leadingZeros);

    if (nd >= 0 || nfd >= 0) {
      // NFD alone gives no padding, and ND alone rounds to a whole number.
      text = FixedText(value.AsDouble(), nfd >= 0 ? nfd : 0);
      // Width is measured in UTF-8 characters before NDS replaces the separator, so a longer NDS
      // text makes the result wider than ND.
      const size_t width = Utf8Length(text);
      if (nd >= 0 && width < static_cast<size_t>(nd)) text.insert(0, nd - width, ' ');
    }
    if (!nds.empty()) {
      const char separator = FormatSettings().DecimalSeparator;
      std::string replaced;
      for (char c : text) {
        if (c == separator)
          replaced += nds;
        else
          replaced += c;
      }
      text = std::move(replaced);
    }
    if (leadingZeros) {
      // The padding zeros go after a minus sign: -0007.3, not 000-7.3.
      const size_t padding = text.find_first_not_of(' ');
      if (padding != std::string::npos && padding > 0 && text[padding] == '-')
        text = "-" + std::string(padding, ' ') + text.substr(padding + 1);
      for (char& c : text)
        if (c == ' ') c = '0';
    }
  } catch (const std::exception&) {
    // A value that is not a number keeps its standard text.
  }
  return text;
}

}  // namespace

// Entries are split at ';' and names are compared as they stand, so a blank before a name stops it
// matching; an entry with no '=' is skipped, and an empty format yields no match.
std::string FormatKeyValue(std::string_view format, std::string_view key, bool* found) {
  if (found) *found = false;
  size_t start = 0;
  while (start <= format.size()) {
    size_t end = format.find(';', start);
    if (end == std::string_view::npos) end = format.size();
    const std::string_view line = format.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameTextNoCase(line.substr(0, eq), key)) {
      if (found) *found = true;
      return std::string(line.substr(eq + 1));
    }
    start = end + 1;
  }
  return std::string();
}

std::string NormalizeDecimalSeparator(std::string_view text) {
  const char separator = FormatSettings().DecimalSeparator;
  std::string out(text);
  for (char& c : out) {
    if (separator == '.') {
      if (c == ',') c = '.';
    } else if (c == '.') {
      c = separator;
    }
  }
  return out;
}

std::string HexToText(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  std::string out;
  out.reserve(digits.size() / 2);
  for (size_t k = 0; k + 1 < digits.size(); k += 2) {
    unsigned value = 0;
    // Each pair is parsed as one base-16 byte; either letter case is accepted.
    const auto [end, ec] = std::from_chars(digits.data() + k, digits.data() + k + 2, value, 16);
    if (ec != std::errc() || end != digits.data() + k + 2) value = 0;
    out += AnsiCharToUtf8(static_cast<unsigned char>(value));
  }
  return out;
}

std::string TranslateDateFormat(std::string_view pattern) {
  std::u32string chars = ToChars(pattern);
  for (char32_t& c : chars) {
    switch (c) {
      case U'д':
        c = U'd';
        break;
      case U'М':
        c = U'M';
        break;
      case U'к':
        c = U'q';
        break;
      case U'г':
        c = U'y';
        break;
      case U'ч':
        c = U'h';
        break;
      case U'Ч':
        c = U'H';
        break;
      case U'м':
        c = U'n';
        break;
      case U'с':
        c = U's';
        break;
      default:
        break;
    }
  }
  return FromChars(chars);
}

Variant ConvertFieldValue(const Variant& value, int32_t type) {
  switch (type) {
    case ftText:
    case ftString:
      return Variant(value.AsString());
    case ftNumber: {
      const Variant v = value.Resolved();
      if (v.IsString()) {
        double number = 0;
        // Text is read with either ',' or '.' as decimal separator; text that still does not parse
        // gives 0, not an error.
        if (!TryTextToFloat(NormalizeDecimalSeparator(v.AsString()), number)) number = 0;
        return Variant(number);
      }
      return Variant(v.AsDouble());
    }
    case ftDate: {
      const Variant v = value.Resolved();
      // A date given as text is kept as text.
      if (v.IsString()) return v;
      const TDateTime date = v.AsDate();
      // A number past the calendar is no date: it prints as empty text.
      if (!IsCalendarDate(date)) return Variant(std::string());
      return Variant::Date(date);
    }
    case ftHexText:
      return Variant(HexToText(value.AsString()));
    default:
      // ftNone4, ftNone5 and unknown codes give an empty variant.
      return Variant();
  }
}

std::string FormatFieldValue(const Variant& value, int32_t type, std::string_view format) {
  std::string text;
  Variant v = value;
  if (type == ftDate) {
    try {
      const TDateTime date = value.AsDate();
      // A date outside the calendar, or a value that cannot become a date, prints empty text
      // rather than failing.
      if (!IsCalendarDate(date)) return text;
      v = Variant::Date(date);
    } catch (const std::exception&) {
      return text;
    }
  }
  try {
    text = v.AsString();
  } catch (const std::exception&) {
    return text;
  }
  // Only numbers and dates read format keys; every other type, and any type with an empty format,
  // prints the value's standard text.
  if ((type != ftNumber && type != ftDate) || format.empty()) return text;
  if (type == ftNumber) return FormatNumber(v, text, format);
  std::string pattern = FormatKeyValue(format, "DF");
  if (pattern.empty()) pattern = FormatKeyValue(format, "ДФ");
  if (pattern.empty()) return text;
  try {
    // A pattern that FormatDateTime rejects falls back to the standard text.
    return FormatDateTime(TranslateDateFormat(pattern), v.AsDate());
  } catch (const std::exception&) {
    return text;
  }
}

}  // namespace korund
