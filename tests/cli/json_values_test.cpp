/*
 * Checks the mapping between JSON and Variant. Plain JSON values and one-key tagged objects each
 * give one Variant type, and printing a value back as JSON then reading it again keeps it. Tables
 * are indexed column first, dates and currency print in their own tagged forms, and malformed or
 * oversized input throws Exception with a reason. The decimal separator is fixed to '.' under a
 * guard, so the expected value texts do not depend on format settings.
 */
#include "cli/json_values.h"

#include <gtest/gtest.h>

#include "core/exception.h"
#include "core/value_text.h"

namespace korund {
namespace {

using json = nlohmann::json;

TEST(JsonValues, EncodesEveryKindAndRoundTrips) {
  struct Case {
    const char* text;
    uint16_t kind;
    const char* valueText;
  } cases[] = {
      {"5", varInteger, "5"},
      {"-2147483648", varInteger, "-2147483648"},
      {"2147483648", varDouble, "2147483648"},
      {"1.5", varDouble, "1.5"},
      {"\"abc\"", varString, "'abc'"},
      {"true", varBoolean, "True"},
      {"null", varEmpty, "EMPTY"},
      {"{\"null\":true}", varNull, "NULL"},
      {"{\"byte\":0}", varByte, ""},
      {"{\"int16\":-3}", varSmallint, "-3"},
      {"{\"currency\":\"12.34\"}", varCurrency, "12.34"},
      {"{\"single\":0.5}", varSingle, "0.5"},
      {"[1,\"a\"]", varArray | varVariant, "[(1; 'a')]"},
      {"{\"rows\":[[1,2],[3]]}", varArray | varVariant, "[((1; 2)(3; EMPTY))]"},
  };
  TFormatSettingsGuard guard;
  FormatSettings().DecimalSeparator = '.';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Variant v = JsonToVariant(json::parse(c.text));
    EXPECT_EQ(v.VarType(), c.kind);
    // The byte case has no expected value text, so only its type and its round trip are checked.
    if (c.kind != varByte) {
      EXPECT_EQ(ValueToText(v), c.valueText);
    }
    // What is printed reads back as the same value.
    EXPECT_EQ(ValueToText(JsonToVariant(VariantToJson(v))), ValueToText(v));
  }
}

TEST(JsonValues, TablesAreIndexedColumnThenRow) {
  const Variant t = JsonToVariant(json::parse(R"({"rows": [["a", 1], ["b", 2]]})"));
  // At(column, row): (0, 1) is the first value of the second row, "b"; (1, 0) is the second value
  // of the first row, 1.
  EXPECT_EQ(t.Array().At(0, 1).AsString(), "b");
  EXPECT_EQ(t.Array().At(1, 0).AsInteger(), 1);
  EXPECT_EQ(VariantToJson(t).dump(), R"({"rows":[["a",1],["b",2]]})");
}

TEST(JsonValues, DatesAndCurrencyPrintInTheirOwnForm) {
  const Variant d = JsonToVariant(json::parse(R"({"date": "2026-12-12T13:05:09"})"));
  EXPECT_EQ(d.VarType(), varDate);
  EXPECT_EQ(VariantToJson(d).dump(), R"({"date":"2026-12-12T13:05:09"})");
  // The stored unit is one ten-thousandth: 1200000 prints as 120.00, and -5 prints as -0.0005.
  EXPECT_EQ(VariantToJson(Variant(TCurrency{1200000})).dump(), R"({"currency":"120.00"})");
  EXPECT_EQ(VariantToJson(Variant(TCurrency{-5})).dump(), R"({"currency":"-0.0005"})");
}

TEST(JsonValues, BadInputIsRefusedWithAReason) {
  // Covers month 13, a byte over 255, an unknown tag, a row that is not an array, currency that is
  // not a number, and an object with two keys.
  for (const char* text : {R"({"date": "2026-13-01"})", R"({"byte": 256})", R"({"what": 1})",
                           R"({"rows": [1]})", R"({"currency": "abc"})", R"({"a":1,"b":2})"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(JsonToVariant(json::parse(text)), Exception);
  }
  try {
    ParseJsonText("[1, 2,, 3]", "InData");
    FAIL();
  } catch (const Exception& e) {
    // The reason gives a position: the second comma in "[1, 2,, 3]" is the seventh character.
    EXPECT_NE(std::string(e.what()).find("позиции 7"), std::string::npos) << e.what();
  }
}

TEST(JsonValues, ATableTooLargeIsRefusedBeforeItIsLaidOut) {
  // A few kilobytes of text asking for 10^10 values: one long row and many empty ones.
  json rows = json::array();
  rows.push_back(json(std::vector<int>(100000, 1)));
  for (int i = 0; i < 100000; ++i) rows.push_back(json::array());
  // The longest row sets the column count, so 100000 columns by 100001 rows asks for about 10^10
  // cells.
  EXPECT_THROW(JsonToVariant(json{{"rows", rows}}), Exception);
  // The largest table allowed still reads.
  json full = json::array();
  for (int i = 0; i < 1000; ++i) full.push_back(json(std::vector<int>(100, i)));
  // 1000 rows of 100 values is 10^5 cells, which still reads. Bound(2).Upper is 999, so the second
  // dimension runs over the 1000 rows from zero.
  EXPECT_EQ(JsonToVariant(json{{"rows", full}}).Resolved().Array().Bound(2).Upper, 999);
}

}  // namespace
}  // namespace korund
