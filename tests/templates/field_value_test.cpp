/*
 * Tests conversion and formatting of single field values under the format settings SetUp writes
 * into the shared FormatSettings() object. It covers numbers with width, fraction, zero-fill and
 * separator keys in Latin or Cyrillic spelling, an EXPR key whose result replaces the value, dates
 * with Cyrillic pattern letters, hex text, and conversion by field type. Several tests switch the
 * decimal separator first, so each expected text depends on the separator set last before it. The
 * key lookup and separator rewriting helpers are checked on their own at the end.
 */
#include "templates/field_value.h"

#include <gtest/gtest.h>

#include "core/date_time.h"
#include "core/exception.h"
#include "core/format_settings.h"

namespace korund {
namespace {

class FieldValueTest : public ::testing::Test {
 protected:
  // Index 11 of the month names and index 2 of the day names are the entries read when the date
  // cases format 25 December 2018, a Tuesday.
  void SetUp() override {
    TFormatSettings& fs = FormatSettings();
    fs.DecimalSeparator = '.';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.LongMonthNames[11] = "декабря";
    fs.ShortMonthNames[11] = "дек";
    fs.LongDayNames[2] = "вторник";
    fs.ShortDayNames[2] = "вт";
  }
  // Constructed with the fixture, before SetUp runs, so it is in place around every change the
  // tests make to the shared settings.
  TFormatSettingsGuard FGuard;
};

TEST_F(FieldValueTest, NumberFormatKeysInBothSpellings) {
  // The comma is the separator unless NDS or ЧРД sets one; an empty NDS falls back to ЧРД. Keys
  // match without regard to case. A width that is negative, non-numeric or too large for int32 is
  // ignored, so with ND=-1 the width comes from ЧЦ=7.
  FormatSettings().DecimalSeparator = ',';
  // ND is the total width with blanks on the left, and it does not cut a longer number (ND=2 gives
  // 1235); without NFD no fraction prints. Halves round away from zero (-7.25 gives -7,3). 2.675
  // still rounds up although its double lies just below it. A value that rounds to zero prints no
  // minus sign. NLZ zero-fills only when written with =.
  struct Case {
    double value;
    const char* format;
    std::string expected;
  } cases[] = {
      {1234.5, "ND=10;NFD=2", "   1234,50"},
      {1234.5, "NFD=2;NDS=.", "1234.50"},
      {1234.5, "ND=8;NFD=2;NLZ=", "01234,50"},
      {1234.5, "ЧЦ=8;ЧДЦ=2;ЧВН=", "01234,50"},
      {1234.5, "чц=8;чдц=2;чвн=", "01234,50"},
      {1234.5, "nd=8;nfd=2;nlz=anything", "01234,50"},
      {1234.5, "ND=8;NFD=2;NLZ", " 1234,50"},
      {1234.5, "ND=6", "  1235"},
      {1234.5, "ND=2", "1235"},
      {1234.5, "NFD=0", "1235"},
      {1234.5, "ND=-1;ЧЦ=7;NFD=1", " 1234,5"},
      {1234.5, "ND=abc;NFD=1", "1234,5"},
      {1234.5, "ND=-5;NFD=1", "1234,5"},
      {1234.5, "ND=99999999999;NFD=1", "1234,5"},
      {1234.5, "NDS=;ЧРД=-", "1234-5"},
      {1234.5, "ЧРД=/;NFD=3", "1234/500"},
      {1234.5, "", "1234,5"},
      {1234.5, "DF=dd", "1234,5"},
      {-7.25, "ND=8;NFD=1", "    -7,3"},
      {2.675, "NFD=2", "2,68"},
      {0.125, "NFD=2", "0,13"},
      {-0.001, "NFD=2", "0,00"},
      {9.995, "NFD=2", "10,00"},
      {999.5, "ND=1", "1000"},
      {1e20, "NFD=0", "100000000000000000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFieldValue(Variant(c.value), ftNumber, c.format), c.expected)
        << c.value << " " << c.format;
}

// EXPR reads the value as V in either case. A syntax error prints Error without width padding.
// Division by zero gives 0, which is still formatted (0.00 under NFD=2). A blank expression leaves
// the value as it was.
TEST_F(FieldValueTest, ExpressionReplacesTheValue) {
  struct Case {
    double value;
    const char* format;
    std::string expected;
  } cases[] = {
      {1.5, "EXPR=V*100", "150"},        {1.5, "EXPR=v*100", "150"},
      {1.5, "expr=V*100", "150"},        {1.5, "EXPR=V*(2", "Error"},
      {1.5, "EXPR=V*(2;ND=10", "Error"}, {1.5, "EXPR=V/0", "0"},
      {1.5, "EXPR=V/0;NFD=2", "0.00"},   {1.5, "EXPR= V + V ;NFD=2;ND=7", "   3.00"},
      {1.5, "EXPR=   ;NFD=1", "1.5"},    {-2, "EXPR=V*V", "4"},
      {1.5, "EXPR=@", "Error"},          {2, "EXPR=sqrt(V*8)", "4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFieldValue(Variant(c.value), ftNumber, c.format), c.expected) << c.format;
}

TEST_F(FieldValueTest, ExpressionReadsTheValueUnderACommaSeparator) {
  // Under a comma separator, 12.5 still reaches V intact, and the literal 0,25 is read as a
  // number, so 12.5 + 0.25 prints as 12,75.
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FormatFieldValue(Variant(12.5), ftNumber, "EXPR=V*2"), "25");
  EXPECT_EQ(FormatFieldValue(Variant(12.5), ftNumber, "EXPR=V+0,25;NFD=2"), "12,75");
}

TEST_F(FieldValueTest, HugeWidthsAreClamped) {
  EXPECT_EQ(FormatFieldValue(Variant(1.0), ftNumber, "ND=2000000000").size(),
            size_t{kMaxNumberTextWidth});
  // The fraction count is clamped the same way: 1.0 prints as the digit 1, the separator and the
  // clamped zeros, two characters more than the limit.
  EXPECT_EQ(FormatFieldValue(Variant(1.0), ftNumber, "NFD=2000000000").size(),
            size_t{kMaxNumberTextWidth} + 2);
}

TEST_F(FieldValueTest, ConvertsByType) {
  // All six separator and text pairs must give the double 12.5, so either separator and
  // surrounding blanks are accepted.
  for (char separator : {'.', ','}) {
    FormatSettings().DecimalSeparator = separator;
    for (const char* text : {"12.5", "12,5", " 12.5 "}) {
      const Variant v = ConvertFieldValue(Variant(text), ftNumber);
      EXPECT_EQ(v.VarType(), varDouble);
      EXPECT_DOUBLE_EQ(v.AsDouble(), 12.5) << text << " under " << separator;
    }
  }
  FormatSettings().DecimalSeparator = '.';
  // Unparsable text converts to 0 rather than raising an error.
  EXPECT_DOUBLE_EQ(ConvertFieldValue(Variant("abc"), ftNumber).AsDouble(), 0);
  EXPECT_DOUBLE_EQ(ConvertFieldValue(Variant(int32_t{7}), ftNumber).AsDouble(), 7);
  EXPECT_EQ(ConvertFieldValue(Variant(12.5), ftText).AsString(), "12.5");
  EXPECT_EQ(ConvertFieldValue(Variant(true), ftString).AsString(), "True");
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(ConvertFieldValue(Variant(12.5), ftText).AsString(), "12,5");

  // Date text stays a string, while a number becomes a varDate. 1e300 lies past the calendar and
  // converts to an empty string.
  const Variant text = ConvertFieldValue(Variant("25.12.2018"), ftDate);
  EXPECT_EQ(text.VarType(), varString);
  const Variant date = ConvertFieldValue(Variant(43459.0), ftDate);
  EXPECT_EQ(date.VarType(), varDate);
  EXPECT_EQ(ConvertFieldValue(Variant(1e300), ftDate).AsString(), "");

  // Type codes other than the known ones give an empty Variant. An array converted to text throws
  // EVariantError.
  for (int32_t type : {4, 5, 7, -1, 1000})
    EXPECT_TRUE(ConvertFieldValue(Variant("x"), type).IsEmpty());
  EXPECT_THROW(ConvertFieldValue(MakeArray({Variant(1)}), ftText), EVariantError);
}

// Blanks between hex pairs are skipped and lower case is read. An odd last digit is dropped, so
// 414 gives A. A pair with a non-hex character yields a zero byte, as 4G41 shows. Converting and
// then formatting with an empty format must give the same bytes as HexToText.
TEST_F(FieldValueTest, HexDigitPairsBecomeCharacters) {
  struct Case {
    std::string hex, expected;
  } cases[] = {
      {"48 65 6C 6C 6F", "Hello"},
      {"48656c6c6f", "Hello"},
      {"414", "A"},
      {"C0E1", "Аб"},
      {"B9", "№"},
      {"4G41", std::string("\0A", 2)},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexToText(c.hex), c.expected) << c.hex;
    EXPECT_EQ(FormatFieldValue(ConvertFieldValue(Variant(c.hex), ftHexText), ftHexText, ""),
              c.expected);
  }
}

TEST_F(FieldValueTest, DatePatternsWithCyrillicLetters) {
  const TDateTime christmas = EncodeDate(2018, 12, 25) + EncodeTime(14, 5, 9);
  // ДФ and DF take the same pattern, and an empty DF falls back to ДФ. With no key the short date
  // and long time print together. A plain double, or date text read as dd.mm.yyyy, formats as a
  // date. Unreadable, out-of-range and array values print empty.
  struct Case {
    Variant value;
    const char* format;
    std::string expected;
  } cases[] = {
      {Variant::Date(christmas), "ДФ=дд.ММ.гггг", "25.12.2018"},
      {Variant::Date(christmas), "DF=dd.MM.yyyy HH:nn", "25.12.2018 14:05"},
      {Variant::Date(christmas), "ДФ=ЧЧ:мм:сс", "14:05:09"},
      {Variant::Date(christmas), "ДФ=чч:мм", "14:05"},
      {Variant::Date(christmas), "ДФ=д ММММ гггг", "25 декабря 2018"},
      {Variant::Date(christmas), "ДФ=дддд, д МММ гг", "вторник, 25 дек 18"},
      {Variant::Date(christmas), "ДФ=кк", "qq"},
      {Variant::Date(christmas), "DF=;ДФ=гггг", "2018"},
      {Variant::Date(christmas), "df=yyyy", "2018"},
      {Variant::Date(christmas), "", "25.12.2018 14:05:09"},
      {Variant(christmas), "ДФ=дд.ММ", "25.12"},
      {Variant("25.12.2018"), "ДФ=гггг-ММ-дд", "2018-12-25"},
      {Variant("not a date"), "ДФ=гггг", ""},
      {Variant(1e300), "ДФ=гггг", ""},
      {MakeArray({Variant(1)}), "ДФ=гггг", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFieldValue(c.value, ftDate, c.format), c.expected) << c.format;
  // Lower-case д, к, г, ч, м, с and the letters М and Ч are translated. Д, Г and the blank pass
  // through unchanged.
  EXPECT_EQ(TranslateDateFormat("дМкгчЧмс ДГ"), "dMqyhHns ДГ");
}

TEST_F(FieldValueTest, OtherTypesPrintTheirStandardText) {
  // Text and string fields ignore number keys. A number field given non-numeric text prints that
  // text.
  EXPECT_EQ(FormatFieldValue(Variant("abc"), ftText, "ND=10"), "abc");
  EXPECT_EQ(FormatFieldValue(Variant(2.5), ftString, "NFD=2"), "2.5");
  EXPECT_EQ(FormatFieldValue(Variant(), 4, ""), "");
  EXPECT_EQ(FormatFieldValue(Variant("abc"), ftNumber, "NFD=2"), "abc");
}

TEST_F(FieldValueTest, FormatKeysAreFoundByTheirFirstEntry) {
  bool found = false;
  // The value runs to the next semicolon, so it may contain =. The first of repeated keys wins. A
  // key written without =, or with a blank before =, is not found and leaves found false.
  EXPECT_EQ(FormatKeyValue("A=1;B=2=3;A=4", "b", &found), "2=3");
  EXPECT_TRUE(found);
  EXPECT_EQ(FormatKeyValue("A=1;A=4", "A"), "1");
  EXPECT_EQ(FormatKeyValue("NLZ;X=1", "NLZ", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(FormatKeyValue("ND =5", "ND", &found), "");
  EXPECT_FALSE(found);
}

TEST_F(FieldValueTest, DecimalSeparatorIsNormalized) {
  // Both the dot and the comma become the current decimal separator.
  EXPECT_EQ(NormalizeDecimalSeparator("1,5.2"), "1.5.2");
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(NormalizeDecimalSeparator("1,5.2"), "1,5,2");
}

}  // namespace
}  // namespace korund
