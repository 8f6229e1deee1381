#include "core/format_settings.h"

#include <langinfo.h>
#include <locale.h>

namespace korund {
namespace {

// Turns a strftime date pattern ("%d.%m.%Y") into the classic letters ("dd.mm.yyyy").
std::string DatePatternFromStrftime(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      out += f[i];
      continue;
    }
    char c = f[++i];
    if (c == 'E' || c == 'O') {  // modifiers carry no meaning for the pattern
      if (i + 1 >= f.size()) break;
      c = f[++i];
    }
    switch (c) {
      case 'd':
      case 'e':
        out += "dd";
        break;
      case 'm':
        out += "mm";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'y':
        out += "yy";
        break;
      case 'H':
        out += "hh";
        break;
      case 'M':
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      default:
        break;
    }
  }
  return out;
}

char FirstSeparator(const std::string& pattern, char fallback) {
  for (char c : pattern)
    if (c != 'd' && c != 'm' && c != 'y' && c != 'h' && c != 'n' && c != 's') return c;
  return fallback;
}

}  // namespace

TFormatSettings LocaleFormatSettings() {
  TFormatSettings s;
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return s;
  auto info = [loc](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
  const std::string radix = info(RADIXCHAR);
  if (radix.size() == 1) s.DecimalSeparator = radix[0];
  const std::string thousands = info(THOUSEP);
  s.ThousandSeparator = thousands.size() == 1 ? thousands[0] : ' ';
  s.ShortDateFormat = DatePatternFromStrftime(info(D_FMT));
  if (s.ShortDateFormat.empty()) s.ShortDateFormat = "dd.mm.yyyy";
  s.DateSeparator = FirstSeparator(s.ShortDateFormat, '.');
  s.LongTimeFormat = DatePatternFromStrftime(info(T_FMT));
  if (s.LongTimeFormat.empty()) s.LongTimeFormat = "hh:nn:ss";
  s.TimeSeparator = FirstSeparator(s.LongTimeFormat, ':');
  static const nl_item kMon[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                 MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item kAbMon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                   ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item kDay[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  static const nl_item kAbDay[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  for (int i = 0; i < 12; ++i) {
    s.LongMonthNames[i] = info(kMon[i]);
    s.ShortMonthNames[i] = info(kAbMon[i]);
  }
  for (int i = 0; i < 7; ++i) {
    s.LongDayNames[i] = info(kDay[i]);
    s.ShortDayNames[i] = info(kAbDay[i]);
  }
  freelocale(loc);
  return s;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = LocaleFormatSettings();
  return settings;
}

}  // namespace korund
