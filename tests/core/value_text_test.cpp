/*
 * Tests how variants and text are converted both ways. ValueToText renders every variant kind,
 * including nested arrays. Date and number text is written and parsed according to the
 * process-wide FormatSettings, never the C library locale. TextToValue converts text according to
 * a declared data type. The file also covers variant coercions, copying and bounds checks of safe
 * arrays, array-item accessors that fall back to defaults, and the fallbacks of VariantToTyped.
 * The fixture fixes the separators and formats in SetUp, and every expected string below depends
 * on them.
 */
#include "core/value_text.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/array_items.h"
#include "core/clock.h"
#include "core/exception.h"
#include "support/numeric_locale.h"

namespace korund {
namespace {

class ValueTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected texts assume a dot decimal separator, dd.mm.yyyy dates and hh:nn:ss times.
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ShortDateFormat = "dd.mm.yyyy";
    FormatSettings().DateSeparator = '.';
    FormatSettings().LongTimeFormat = "hh:nn:ss";
    FormatSettings().TimeSeparator = ':';
  }
  TFormatSettingsGuard FGuard;
};

// Builds a 2-column, 3-row table whose cell (i, j) holds "a" followed by i and j. For example,
// cell (1, 0) holds "a10". The rendering then shows each row in its own parentheses, with columns
// in order inside.
Variant Table2x3() {
  TSafeArray a = TSafeArray::Table(2, 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i)
      a.At(i, j) = Variant(std::string("a") + char('0' + i) + char('0' + j));
  return Variant(std::move(a));
}

TEST_F(ValueTextTest, RendersEveryKind) {
  // Only the pointer's value is rendered, as "$" followed by its hexadecimal digits.
  IDispatchObj* fakeObject = reinterpret_cast<IDispatchObj*>(0x1A2B3C4D);
  Variant dispatchRef = Variant::RefDispatch(&fakeObject);
  // Strings are single-quoted, and only a CR LF pair becomes a backslash-n; a lone CR or LF stays
  // as it is. A single-precision 0.1 shows the digits of its widened double. Exponents are written
  // as E20 or E-5. Currency is scaled by 10000, so 123400 gives 12.34. A byte renders as its
  // character, so 65 gives A. Arrays render as [(...)], with "; " between elements.
  struct Case {
    Variant value;
    std::string text;
  } cases[] = {
      {Variant(), "EMPTY"},
      {Variant::Null(), "NULL"},
      {Variant(int32_t{120}), "120"},
      {Variant(int16_t{-7}), "-7"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(1.5), "1.5"},
      {Variant(0.1f), "0.100000001490116"},
      {Variant(1e20), "1E20"},
      {Variant(1e-5), "1E-5"},
      {Variant(TCurrency{123400}), "12.34"},
      {Variant("a\r\nb"), "'a\\nb'"},
      {Variant("a\rb\nc'"), "'a\rb\nc''"},
      {Variant(uint8_t{65}), "A"},
      {Variant::Date(EncodeDate(2018, 5, 4)), "04.05.2018"},
      {Variant::Date(EncodeDate(2018, 5, 4) + EncodeTime(13, 7, 9)), "04.05.2018 13:07:09"},
      {Variant::Date(EncodeTime(13, 7, 9)), "13:07:09"},
      {dispatchRef, "$1A2B3C4D"},
      {MakeArray({Variant(1), Variant("ab"), Variant()}), "[(1; 'ab'; EMPTY)]"},
      {MakeArray({Variant(0), MakeArray({Variant(1), Variant(2)})}), "[(0; [(1; 2)])]"},
      {Variant(TSafeArray::Vector(0)), "[()]"},
      {Table2x3(), "[(('a00'; 'a10')('a01'; 'a11')('a02'; 'a12'))]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueToText(c.value), c.text) << c.text;
}

// The integral part is the day and the fraction the time of day, with day 0 at 30.12.1899. For
// -0.5 the integral part is 0, so only the time of half a day, 12:00:00, is shown. For 1.0 and
// -1.0 the time is midnight, so only the date is shown.
TEST_F(ValueTextTest, ADateWhoseDatePartIsZeroShowsOnlyItsTime) {
  struct Case {
    TDateTime value;
    const char* text;
  } cases[] = {
      {0.0, "00:00:00"},  // midnight of day 0 is a time, not the date 30.12.1899
      {EncodeTime(13, 7, 9), "13:07:09"},
      {-0.5, "12:00:00"},
      {1.0, "31.12.1899"},
      {-1.0, "29.12.1899"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueToText(Variant::Date(c.value)), c.text) << c.value;
}

// Parsing succeeds only with the format's '.' between date parts and ':' between time parts, and
// whitespace between date and time. Surrounding spaces are trimmed. A two-digit year 18 reads as
// 2018, seconds are optional, and ".005" after the seconds gives 5 milliseconds. Any other
// separator or trailing text makes the whole text fail.
TEST_F(ValueTextTest, OnlyTheFormatsSeparatorsSeparateDateText) {
  struct Case {
    const char* text;
    bool isDate;
    TDateTime value;
  } cases[] = {
      {"04.05.2018", true, EncodeDate(2018, 5, 4)},
      {" 04.05.2018  13:07:09 ", true, EncodeDate(2018, 5, 4) + EncodeTime(13, 7, 9)},
      {"04.05.18 13:07", true, EncodeDate(2018, 5, 4) + EncodeTime(13, 7, 0)},
      {"13:07", true, EncodeTime(13, 7, 0)},
      {"13:07:09.005", true, EncodeTime(13, 7, 9, 5)},
      {"x1y2z3", false, 0},
      {"1 2 3", false, 0},
      {"04/05/2018", false, 0},
      {"04-05-2018", false, 0},
      {"04.05.2018x", false, 0},
      {"04.05.2018 13.07", false, 0},
      {"04.05.2018T13:07", false, 0},
      {"13:07:x", false, 0},
  };
  for (const Case& c : cases) {
    TDateTime parsed = -1;
    EXPECT_EQ(TryTextToDateTime(c.text, parsed), c.isDate) << c.text;
    // TextToValue for a date setting keeps the original string when parsing fails.
    const Variant setting = TextToValue(dtDateTime, c.text);
    EXPECT_EQ(setting.VarType(), c.isDate ? varDate : varString) << c.text;
    if (c.isDate) {
      EXPECT_DOUBLE_EQ(parsed, c.value) << c.text;
      // Converting a string variant to a date follows the same acceptance rule as
      // TryTextToDateTime.
      EXPECT_DOUBLE_EQ(Variant(c.text).AsDate(), c.value) << c.text;
    } else {
      EXPECT_THROW(Variant(c.text).AsDate(), EVariantError) << c.text;
    }
  }
}

TEST_F(ValueTextTest, AnUnreadableElementBlanksOnlyItself) {
  // A date past year 9999 has no text; its neighbours keep theirs.
  const Variant inData =
      MakeArray({Variant(1), Variant::Date(1e10), MakeArray({Variant("x"), Variant::Date(-1e10)})});
  // The unreadable dates leave empty slots, visible as nothing after "; " in both the outer and
  // the nested array.
  EXPECT_EQ(ValueToText(inData), "[(1; ; [('x'; )])]");
}

TEST_F(ValueTextTest, NumberTextIgnoresTheCLibraryLocale) {
  // Switches the C library to a locale with a decimal comma, and skips the test when that locale
  // is not available.
  test::TNumericLocale comma(test::kCommaLocale);
  if (!comma.Active())
    GTEST_SKIP() << "the locale " << test::kCommaLocale
                 << " is not installed (scripts/install-deps.sh generates it)";
  // Confirms that the locale switch took effect, so a dot in the results below shows that the C
  // locale was ignored.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale does not write a decimal comma";
  EXPECT_EQ(FloatToText(1.5), "1.5");
  EXPECT_EQ(ValueToText(Variant(-2.25)), "-2.25");
  EXPECT_EQ(ValueToText(Variant(1.5e-7)), "1.5E-7");
  EXPECT_EQ(Variant(0.1f).AsString(), "0.100000001490116");
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToText(1.5), "1,5");  // only the process settings choose the separator
}

TEST_F(ValueTextTest, SeparatorsMayBeSetWhileOtherThreadsFormat) {
  // Every driver object sets the decimal separator when it is created, on whatever host thread
  // creates it, while objects made earlier go on formatting numbers.
  std::thread setter([] {
    // Keeps writing the same separator, so any wrong result would come from the concurrent access,
    // not from a changed value.
    for (int i = 0; i < 20000; ++i) FormatSettings().DecimalSeparator = '.';
  });
  bool allFullStops = true;
  // The results are collected into one flag instead of 20000 expectations. After the first
  // mismatch, && skips the remaining calls.
  for (int i = 0; i < 20000; ++i) allFullStops = allFullStops && FloatToText(2.5) == "2.5";
  setter.join();
  EXPECT_TRUE(allFullStops);
}

// With ',' as the separator, writing and parsing both use it, and text with a dot no longer
// parses.
TEST_F(ValueTextTest, DecimalSeparatorFollowsTheProcessSettings) {
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(ValueToText(Variant(2.25)), "2,25");
  double parsed = 0;
  EXPECT_TRUE(TryTextToFloat("2,25", parsed));
  EXPECT_DOUBLE_EQ(parsed, 2.25);
  EXPECT_FALSE(TryTextToFloat("2.25", parsed));
}

// A boolean is true only for the text "true" in any case. "1" gives false, but still of boolean
// kind. Number text that does not parse becomes 0.0 of double kind, and surrounding spaces are
// accepted. Date text that does not parse stays a string. DataTypeName gives empty text for an
// unknown type code.
TEST_F(ValueTextTest, TextToValueByType) {
  EXPECT_TRUE(TextToValue(dtBoolean, "tRuE").AsBoolean());
  EXPECT_FALSE(TextToValue(dtBoolean, "1").AsBoolean());
  EXPECT_EQ(TextToValue(dtBoolean, "1").VarType(), varBoolean);
  EXPECT_EQ(TextToValue(dtNumber, "abc").VarType(), varDouble);
  EXPECT_DOUBLE_EQ(TextToValue(dtNumber, "abc").AsDouble(), 0);
  EXPECT_DOUBLE_EQ(TextToValue(dtNumber, " 12.5 ").AsDouble(), 12.5);
  EXPECT_EQ(TextToValue(dtString, "x").AsString(), "x");
  const Variant date = TextToValue(dtDateTime, "04.05.2018 13:07");
  EXPECT_EQ(date.VarType(), varDate);
  EXPECT_DOUBLE_EQ(date.AsDate(), EncodeDate(2018, 5, 4) + EncodeTime(13, 7, 0));
  EXPECT_EQ(TextToValue(dtDateTime, "yesterday").VarType(), varString);
  EXPECT_EQ(TextToValue(7, "x").AsString(), "strValue");
  EXPECT_EQ(DataTypeName(dtNumber), "Number");
  EXPECT_EQ(DataTypeName(dtDateTime), "Date");
  EXPECT_EQ(DataTypeName(9), "");
}

// An empty variant converts to 0, "" and false. A boolean true converts to -1 as an integer.
// Numeric text such as "2" converts to true. A double outside the 32-bit range, non-numeric text,
// and Null converted to a string all raise EVariantError.
TEST_F(ValueTextTest, CoercionsFollowTheAutomationRules) {
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_FALSE(Variant().AsBoolean());
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant(12.5).AsString(), "12.5");
  // Currency is scaled by 10000, so 1.005 becomes 10050.
  EXPECT_EQ(Variant(1.005).AsCurrency().Value, 10050);
  EXPECT_TRUE(Variant("True").AsBoolean());
  EXPECT_TRUE(Variant("2").AsBoolean());
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_THROW(Variant("abc").AsBoolean(), EVariantError);
  EXPECT_THROW(Variant(1e12).AsInteger(), EVariantError);
  EXPECT_THROW(Variant::Null().AsString(), EVariantError);
  try {
    Variant("abc").AsDouble();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
  }
}

TEST_F(ValueTextTest, ArraysCopyByValueAndCheckBounds) {
  // Dimension 1 runs from 1 to 2 and dimension 2 from -1 to 0, so (2, -1) is a valid cell and (0,
  // 0) is not.
  TSafeArray a({{1, 2}, {-1, 0}});
  a.At(2, -1) = Variant(5);
  Variant v(a);
  // Copying the variant copies the array, so changing the copy leaves v at 5.
  Variant copy = v;
  copy.Array().At(2, -1) = Variant(6);
  EXPECT_EQ(v.Array().At(2, -1).AsInteger(), 5);
  EXPECT_THROW(v.Array().At(0, 0), EVariantError);
  EXPECT_THROW(v.Array().At(1), EVariantError);  // one index for two dimensions
}

// A clock with a fixed Now, so a date fallback has a known value. Monotonic and Sleep do nothing.
struct FixedClock : TClock {
  TDateTime FNow = EncodeDate(2020, 1, 2);
  TDateTime Now() override { return FNow; }
  std::chrono::steady_clock::time_point Monotonic() override { return {}; }
  void Sleep(std::chrono::milliseconds) override {}
};

// A Null element, an index past the end, and a variant that is not an array all count as unset.
// For unset items the getters return the given default, and set items are converted, so "8"
// becomes 8.
TEST_F(ValueTextTest, ArrayAccessorsTreatAbsentElementsAsDefaults) {
  const Variant a = MakeArray({Variant(7), Variant::Null(), Variant("8"), Variant(true)});
  EXPECT_TRUE(IsArrayItemSet(a, 0));
  EXPECT_FALSE(IsArrayItemSet(a, 1));
  EXPECT_FALSE(IsArrayItemSet(a, 4));
  EXPECT_FALSE(IsArrayItemSet(Variant(5), 0));
  EXPECT_FALSE(IsArrayItemSet(Variant(), 0));
  EXPECT_EQ(GetArrayItemInt(a, 1, 99), 99);
  EXPECT_EQ(GetArrayItemInt(a, 2, 99), 8);
  EXPECT_EQ(GetArrayItemStr(a, 0, "d"), "7");
  EXPECT_EQ(GetArrayItemStr(a, 9, "d"), "d");
  EXPECT_TRUE(GetArrayItemBool(a, 3, false));
  FixedClock clock;
  TScopedClock scoped(clock);
  // With no default given, an unset date item takes Now from the clock installed by scoped.
  EXPECT_DOUBLE_EQ(GetArrayItemDate(a, 1), clock.FNow);
  // An index below the lower bound is not tested and raises the index error.
  TSafeArray shifted({{1, 3}});
  EXPECT_THROW(IsArrayItemSet(Variant(shifted), 0), EVariantError);

  // The two-index variants check both the column and the row range; row 2 lies past the 2x2 table.
  TSafeArray table = TSafeArray::Table(2, 2);
  table.At(1, 1) = Variant(3);
  const Variant t(table);
  EXPECT_TRUE(IsArrayItemSet2(t, 1, 1));
  EXPECT_FALSE(IsArrayItemSet2(t, 0, 1));
  EXPECT_FALSE(IsArrayItemSet2(t, 1, 2));
  EXPECT_EQ(GetArrayItemInt2(t, 1, 1, 0), 3);
}

TEST_F(ValueTextTest, VariantToTypedFallsBackOnUnfittingKinds) {
  TTypedDestination d;
  VariantToTyped(Variant(1), d, varBoolean, Variant(false));
  EXPECT_FALSE(d.Boolean);  // only the boolean kind is accepted
  VariantToTyped(Variant(true), d, varBoolean, Variant(false));
  EXPECT_TRUE(d.Boolean);
  VariantToTyped(Variant("5"), d, varInteger, Variant(3));
  EXPECT_EQ(d.Integer, 3);
  VariantToTyped(Variant(true), d, varInteger, Variant(3));
  EXPECT_EQ(d.Integer, -1);
  VariantToTyped(Variant(2.5), d, varCurrency, Variant(0));
  EXPECT_EQ(d.Currency.Value, 25000);
  VariantToTyped(Variant::Null(), d, varString, Variant("def"));
  EXPECT_EQ(d.Text, "def");
  VariantToTyped(Variant(1.0), d, varDate, Variant::Date(5));
  EXPECT_DOUBLE_EQ(d.Date, 5);
  EXPECT_THROW(VariantToTyped(Variant("x"), d, varInteger, Variant("bad")), EVariantError);
}

}  // namespace
}  // namespace korund
