/*
 * Converts driver values to text and back, reading the format settings from FormatSettings() at
 * each call. ValueToText renders scalars through ScalarText and arrays as nested parenthesised
 * groups inside brackets, and it turns any std::exception into empty text. FormatDateTime expands
 * a letter pattern, and DateTimeToText chooses between the short date pattern, the long time
 * pattern and both. TryTextToFloat and TryTextToDateTime are strict parsers that return false
 * instead of throwing, and TextToValue builds a typed Variant from them.
 */
#include "core/value_text.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"
#include "core/text.h"

namespace korund {
namespace {

std::string QuotedText(const std::string& text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR LF pair becomes the two characters backslash and n, so "a\r\nb" renders as 'a\nb';
    // a lone CR or LF is copied unchanged.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out + "'";
}

std::string ScalarText(const Variant& v) {
  switch (v.BaseType()) {
    case varEmpty:
      return "EMPTY";
    case varNull:
      return "NULL";
    case varSmallint:
    case varInteger:
    case varWord:
    case varLongWord:
      return std::to_string(v.AsInt64());
    case varSingle:
    case varDouble:
    case varCurrency:
      return FloatToText(v.AsDouble());
    case varDate:
      return DateTimeToText(v.AsDouble());
    case varString:
      return QuotedText(v.AsString());
    case varDispatch: {
      char buf[32];
      // The pointer is printed in hex after "$", padded to at least eight digits; a by-ref value
      // is read through its reference first.
      std::snprintf(buf, sizeof buf, "$%08" PRIXPTR,
                    reinterpret_cast<uintptr_t>(
                        v.IsByRef() ? *static_cast<IDispatchObj**>(v.RefPointer()) : v.Dispatch()));
      return buf;
    }
    case varBoolean:
      return v.AsBoolean() ? "True" : "False";
    case varByte:
      // The byte is taken as a code point, so 0xE9 becomes the two bytes 0xC3 0xA9.
      return Utf8FromCodePoint(v.AsByte());
    default:
      return std::string();
  }
}

// G(d) of the array form: the outer groups run over the last dimension.
void AppendGroup(const TSafeArray& a, int dim, std::vector<int32_t>& index, std::string& out) {
  // Recurses from the last dimension down to the first, setting index[dim - 1] at each level. Only
  // the elements of dimension 1 are separated by "; "; sibling groups follow each other directly.
  // Example: bounds 0..1 in dimension 1 and 0..2 in dimension 2 give [((a; b)(c; d)(e; f))].
  out += "(";
  const TArrayBound& b = a.Bound(dim);
  for (int32_t k = b.Lower; k <= b.Upper; ++k) {
    index[dim - 1] = k;
    if (dim == 1) {
      // Each element renders through ValueToText, which never fails: an element that cannot
      // be read is empty text on its own and the rest of the list stays.
      out += ValueToText(a.At(index));
      if (k < b.Upper) out += "; ";
    } else {
      AppendGroup(a, dim - 1, index, out);
    }
  }
  out += ")";
}

// The characters that separate the fields of a pattern as FormatDateTime writes them ("/" and
// ":" stand for the date and time separators), and the separator of the pattern's kind.
std::string PatternSeparators(std::string_view pattern, char own, const TFormatSettings& fs) {
  // Starts with the kind's own separator, then adds every pattern character that is not a letter,
  // blank or quote, with "/" and ":" mapped to the configured separators. Example: "dd.mm.yyyy"
  // with DateSeparator "." gives "..."; repeats do no harm because the result is only searched.
  std::string out(1, own);
  for (char c : pattern) {
    const char lower = static_cast<char>(c | 0x20);
    if (c == '/')
      out += fs.DateSeparator;
    else if (c == ':')
      out += fs.TimeSeparator;
    else if (!(lower >= 'a' && lower <= 'z') && c != ' ' && c != '\'' && c != '"')
      out += c;
  }
  return out;
}

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

std::string ValueToText(const Variant& value) {
  try {
    if (value.IsByRef() && value.BaseType() == varVariant && !value.IsArray())
      return ValueToText(value.Resolved());
    if (!value.IsArray()) return ScalarText(value);
    const TSafeArray& a = value.Array();
    if (a.DimCount() == 0) return "EMPTY";
    std::vector<int32_t> index(a.DimCount(), 0);
    std::string out = "[";
    AppendGroup(a, a.DimCount(), index, out);
    return out + "]";
  } catch (const std::exception&) {
    return std::string();  // the text form never fails
  }
}

std::string DataTypeName(int32_t type) {
  switch (type) {
    case dtNumber:
      return "Number";
    case dtString:
      return "String";
    case dtDateTime:
      return "Date";
    case dtBoolean:
      return "Boolean";
    default:
      return std::string();
  }
}

Variant TextToValue(int32_t type, const std::string& text) {
  // Each type yields a value here: unreadable number text becomes 0, unreadable date text stays a
  // string Variant, a boolean is true only for "True" in any ASCII case, and an unknown type gives
  // the text "strValue".
  switch (type) {
    case dtNumber: {
      double value = 0;
      if (!TryTextToFloat(text, value)) value = 0;
      return Variant(value);
    }
    case dtString:
      return Variant(text);
    case dtDateTime: {
      TDateTime value = 0;
      if (TryTextToDateTime(text, value)) return Variant::Date(value);
      return Variant(text);
    }
    case dtBoolean:
      return Variant(SameTextAscii(text, "True"));
    default:
      return Variant("strValue");
  }
}

std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // std::to_chars ignores the C library's locale: a host that switches LC_NUMERIC to a comma
  // locale must not change the driver's number text.
  char buf[64];
  // Fifteen significant digits in the %g manner drop trailing zeros and switch to the exponent
  // form outside the usual range. For example, 0.1 gives "0.1", while 1e20 gives "1e+20" and 1e-5
  // gives "1e-05" before the rewrite below.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, result.ptr);
  // Exponents are written upper-case without "+" and leading zeros: 1E20, 1E-5.
  const size_t e = s.find('e');
  if (e != std::string::npos) {
    std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    s = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  // The full stop from to_chars is replaced with the configured separator: with "," the value 2.5
  // becomes "2,5".
  const char separator = FormatSettings().DecimalSeparator;
  for (char& c : s)
    if (c == '.') c = separator;
  return s;
}

std::string CurrencyToText(TCurrency value) {
  const bool negative = value.Value < 0;
  // The value counts ten-thousandths. The negation is done in unsigned arithmetic, so even the
  // smallest negative value has a representable magnitude.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value.Value) : static_cast<uint64_t>(value.Value);
  std::string out = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  // Adding 10000 before taking the last four digits keeps leading zeros. A value of 50 gives
  // "10050" and the fraction "0050", trimmed to "005", so the text is "0", the separator, then
  // "005".
  std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out += FormatSettings().DecimalSeparator + fraction;
  return out;
}

std::string DateTimeToText(TDateTime value) {
  const TFormatSettings& fs = FormatSettings();
  const double days = std::trunc(value);
  // A fraction under half a millisecond counts as midnight, so only the date is shown. Example:
  // 0.5 has a date part of 0 and shows only the time, 12:00:00 under "hh:nn:ss".
  const bool midnight = std::fabs(value - days) * 86400000.0 < 0.5;
  // A date part of 0 is no date at all: the value is a time of day, midnight included.
  if (days == 0) return FormatDateTime(fs.LongTimeFormat, value);
  if (midnight) return FormatDateTime(fs.ShortDateFormat, value);
  return FormatDateTime(fs.ShortDateFormat, value) + " " + FormatDateTime(fs.LongTimeFormat, value);
}

std::string FormatDateTime(std::string_view f, TDateTime value, const TFormatSettings& fs) {
  const TDateParts p = DecodeDateTime(value);
  // Day of week, Sunday = 0; 1899-12-30 was a Saturday.
  const int64_t days = static_cast<int64_t>(std::floor(value));
  // Taking the modulo twice keeps negative day numbers in 0..6 as well: day 0 gives 6 (Saturday)
  // and day -1 gives 5.
  const int weekday = static_cast<int>(((days + 6) % 7 + 7) % 7);
  std::string out;
  bool lastWasHour = false;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < f.size() && (f[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < f.size()) {
    const char c = f[i];
    const char lower = static_cast<char>(c | 0x20);
    if (c == '\'' || c == '"') {
      const size_t end = f.find(c, i + 1);
      out += f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1);
      i = end == std::string_view::npos ? f.size() : end + 1;
      continue;
    }
    if (c == '/') {
      out += fs.DateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += fs.TimeSeparator;
      ++i;
      continue;
    }
    // One or two d's give the day number, three or four the short or long day name, and five or
    // more the whole short date pattern, expanded again.
    if (lower == 'd') {
      const size_t n = run('d');
      if (n == 1)
        out += std::to_string(p.Day);
      else if (n == 2)
        out += TwoDigits(p.Day);
      else if (n == 3)
        out += fs.ShortDayNames[weekday];
      else if (n == 4)
        out += fs.LongDayNames[weekday];
      else if (n == 5)
        out += FormatDateTime(fs.ShortDateFormat, value, fs);
      else
        out += FormatDateTime(fs.ShortDateFormat, value, fs);
      i += n;
      lastWasHour = false;
      continue;
    }
    if (lower == 'm') {
      const size_t n = run('m');
      // Only d, m and s clear the hour flag; separators, blanks, y, n and z do not. So in
      // "dd.mm.yyyy hh:mm" the first mm is the month and the second the minutes, while "hh:mmm"
      // still gives a short month name.
      if (lastWasHour && n <= 2) {  // "hh:mm" means minutes
        out += n == 1 ? std::to_string(p.Minute) : TwoDigits(p.Minute);
      } else if (n == 1)
        out += std::to_string(p.Month);
      else if (n == 2)
        out += TwoDigits(p.Month);
      else if (n == 3)
        out += fs.ShortMonthNames[p.Month - 1];
      else
        out += fs.LongMonthNames[p.Month - 1];
      i += n;
      lastWasHour = false;
      continue;
    }
    if (lower == 'y') {
      const size_t n = run('y');
      out += n <= 2 ? TwoDigits(p.Year % 100) : std::to_string(p.Year);
      i += n;
      continue;
    }
    if (lower == 'h') {
      const size_t n = run('h');
      out += n == 1 ? std::to_string(p.Hour) : TwoDigits(p.Hour);
      i += n;
      lastWasHour = true;
      continue;
    }
    if (lower == 'n') {
      const size_t n = run('n');
      out += n == 1 ? std::to_string(p.Minute) : TwoDigits(p.Minute);
      i += n;
      continue;
    }
    if (lower == 's') {
      const size_t n = run('s');
      out += n == 1 ? std::to_string(p.Second) : TwoDigits(p.Second);
      i += n;
      lastWasHour = false;
      continue;
    }
    if (lower == 'z') {
      const size_t n = run('z');
      char buf[8];
      // Fewer than three z's write the milliseconds unpadded: 5 ms gives "5" for z and "005" for
      // zzz.
      std::snprintf(buf, sizeof buf, n >= 3 ? "%03d" : "%d", p.Millisecond);
      out += buf;
      i += n;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

bool TryTextToFloat(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Only the process decimal separator is accepted. With ",", the text "1,5" parses as 1.5 and
  // "1.5" is refused. With ".", "1.5" parses and "1,5" fails the character check.
  const char separator = FormatSettings().DecimalSeparator;
  std::string s(text);
  for (char& c : s) {
    if (c == separator)
      c = '.';
    else if (c == '.')
      return false;  // a full stop is no separator unless it is the process one
    else if (!((c >= '0' && c <= '9') || c == '-' || c == 'e' || c == 'E' || c == '+'))
      return false;
  }
  double parsed = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
  // The whole text must be consumed and the result must be finite, so "1,5," or an overflowing
  // exponent gives false; value is written only on success.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

bool TryTextToDateTime(std::string_view text, TDateTime& value) {
  // The numbers of the text and the separator written before each. Only the format's own
  // separators separate: those of the short date pattern inside the date, those of the time
  // pattern inside the time, blanks between the two, and a full stop or the decimal separator
  // before milliseconds. Any other character makes the text no date.
  const TFormatSettings& fs = FormatSettings();
  const std::string dateSeparators = PatternSeparators(fs.ShortDateFormat, fs.DateSeparator, fs);
  const std::string timeSeparators = PatternSeparators(fs.LongTimeFormat, fs.TimeSeparator, fs);
  auto isTimeSeparator = [&](char c) { return timeSeparators.find(c) != std::string::npos; };
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::vector<int> numbers;
  std::vector<char> separators;
  size_t i = 0;
  auto isDigit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  while (i < text.size()) {
    char separator = 0;
    if (!numbers.empty()) {
      separator = text[i++];
      if (separator == ' ')
        while (i < text.size() && text[i] == ' ') ++i;
    }
    if (!isDigit(i)) return false;
    int n = 0;
    for (size_t digits = 0; isDigit(i); ++i, ++digits) {
      // At most nine digits keep n below 10^9, inside int.
      if (digits == 9) return false;
      n = n * 10 + (text[i] - '0');
    }
    numbers.push_back(n);
    separators.push_back(separator);
  }
  if (numbers.empty()) return false;
  // The time part begins at the number before the first time separator. Trace under "dd.mm.yyyy"
  // and "hh:nn:ss": "1.2.3 4:5" gives separators none, ".", ".", blank, ":", so timeStart is 3.
  // "4:5" gives timeStart 0, a time only, and "1.2" gives 2, a date without a year.
  size_t timeStart = numbers.size();
  for (size_t k = 1; k < numbers.size(); ++k)
    if (isTimeSeparator(separators[k])) {
      timeStart = k - 1;
      break;
    }
  for (size_t k = 1; k < numbers.size(); ++k) {
    const char s = separators[k];
    bool fits = false;
    // Date numbers need a date separator other than a blank, the first time number needs a blank,
    // the milliseconds a full stop or the decimal separator, and the other time numbers a time
    // separator.
    if (k < timeStart)
      fits = s != ' ' && dateSeparators.find(s) != std::string::npos;
    else if (k == timeStart)
      fits = s == ' ';
    else if (k - timeStart == 3)
      fits = s == '.' || s == fs.DecimalSeparator;
    else
      fits = isTimeSeparator(s);
    if (!fits) return false;
  }
  try {
    double date = 0;
    if (timeStart > 0) {
      if (timeStart != 3 && timeStart != 2) return false;
      // Order of day, month and year as the short date pattern has them.
      std::string order;
      for (char c : fs.ShortDateFormat) {
        const char l = static_cast<char>(c | 0x20);
        // Each letter is taken at its first appearance, so "yyyy-mm-dd" gives "ymd"; a pattern
        // lacking one of the letters falls back to day, month, year.
        if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
      }
      if (order.size() != 3) order = "dmy";
      int d = 0, m = 0, y = 0;
      size_t used = 0;
      for (char l : order) {
        if (l == 'y' && timeStart == 2) {  // no year given: the current one
          y = DecodeDateTime(Clock().Now()).Year;
          continue;
        }
        const int n = numbers[used++];
        if (l == 'd')
          d = n;
        else if (l == 'm')
          m = n;
        else
          y = n;
      }
      // Only a three-number date widens a year below 100: 3 becomes 2003 and 60 becomes 1960.
      if (timeStart == 3 && y < 100) y += y < 50 ? 2000 : 1900;
      date = EncodeDate(y, m, d);
    }
    double time = 0;
    const size_t timeCount = numbers.size() - timeStart;
    if (timeCount > 0) {
      if (timeCount < 2 || timeCount > 4) return false;
      time = EncodeTime(numbers[timeStart], numbers[timeStart + 1],
                        timeCount > 2 ? numbers[timeStart + 2] : 0,
                        timeCount > 3 ? numbers[timeStart + 3] : 0);
    }
    // Before day 0 the time is subtracted, so trunc still gives the date and the distance from it
    // gives the time: date -1 with 6:00 (0.25) gives -1.25.
    value = date < 0 ? date - time : date + time;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace korund
