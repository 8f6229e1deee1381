/*
 * Tests the process-wide template store, where StoreTemplate files a section table under a number
 * and a device name and FindTemplate hands back the table and its description. The fixture empties
 * the store around every test, so counts start at zero. Stored templates are compared by rendering
 * them, template 0 always answers with the built-in template, and the last test stores and finds
 * from four threads at once.
 */
#include "templates/template_store.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/date_time.h"
#include "core/format_settings.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "template_builder.h"
#include "templates/template_obj.h"

namespace korund {
namespace {

using namespace korund::test;

class TemplateStoreTest : public ::testing::Test {
 protected:
  // Both ends clear the store because it is shared by the whole process; without this, counts and
  // lookups would depend on test order.
  void SetUp() override { ClearTemplateStore(); }
  void TearDown() override { ClearTemplateStore(); }

  // One section "S" with one line and one column of length 4 holding a text field, so each
  // template renders as its text padded to four characters.
  static Variant OneLine(const std::string& text) {
    return MakeTemplate({{"S", {{.Columns = {{.Length = 4, .Fields = {Text(text)}}}}}}});
  }
  // Gives "description:text" on success and an empty string otherwise, with FindTemplate's code
  // passed out through code; on failure it also checks that neither output was filled.
  static std::string Find(int32_t number, const std::string& device, int32_t& code) {
    Variant sections;
    std::string description;
    code = FindTemplate(number, device, sections, description);
    if (code != rcOk) {
      EXPECT_TRUE(sections.IsEmpty());
      EXPECT_EQ(description, "");
      return std::string();
    }
    return description + ":" + RenderTemplateText(sections, MakeData({{"S", {}}}), 20);
  }
};

TEST_F(TemplateStoreTest, OneNumberedSetPerDevice) {
  int32_t code = -1;
  EXPECT_EQ(StoreTemplate(7, "first", OneLine("a"), "COM1"), rcOk);
  // Device names compare without case: "com1" replaces the "COM1" entry, so the count stays 1, and
  // "Com1" finds the second description.
  EXPECT_EQ(StoreTemplate(7, "second", OneLine("b"), "com1"), rcOk);  // replaces
  EXPECT_EQ(TemplateStoreCount(), 1u);
  EXPECT_EQ(Find(7, "Com1", code), "second:" + Rows({"b   "}));
  EXPECT_EQ(code, rcOk);

  // The same number under another device is a separate entry; an unknown device or number gives
  // rcTemplateNotFound.
  StoreTemplate(7, "other device", OneLine("c"), "COM2");
  EXPECT_EQ(TemplateStoreCount(), 2u);
  EXPECT_EQ(Find(7, "COM2", code), "other device:" + Rows({"c   "}));
  Find(7, "COM3", code);
  EXPECT_EQ(code, rcTemplateNotFound);
  Find(8, "COM1", code);
  EXPECT_EQ(code, rcTemplateNotFound);

  StoreTemplate(-4, "", OneLine("e"), "");
  EXPECT_EQ(Find(-4, "", code), ":" + Rows({"e   "}));

  // A value that is not a table is never found afterwards.
  StoreTemplate(9, "not a table", Variant("text"), "COM1");
  Find(9, "COM1", code);
  EXPECT_EQ(code, rcTemplateNotFound);
}

TEST_F(TemplateStoreTest, StoresItsOwnCopyOfByReferenceValues) {
  TSafeArray sections = OneLine("a").Array();
  Variant inner = OneLine("b").Array().At(3, 0);
  // Cell (3,0) now refers to inner and the table goes in by reference; both originals are cleared
  // afterwards, yet "b" still renders, so the store kept its own values.
  sections.At(3, 0) = Variant::RefVariant(&inner);
  StoreTemplate(3, "", Variant::RefArray(&sections), "X");
  inner = Variant();
  sections = TSafeArray::Table(4, 0);
  int32_t code = -1;
  EXPECT_EQ(Find(3, "X", code), ":" + Rows({"b   "}));
}

TEST_F(TemplateStoreTest, TemplateZeroIsTheBuiltInTemplate) {
  // Storing under 0 does not shadow the built-in template.
  StoreTemplate(0, "uploaded", OneLine("a"), "X");
  Variant sections;
  std::string description;
  EXPECT_EQ(FindTemplate(0, "X", sections, description), rcOk);
  EXPECT_EQ(description, "Документ по умолчанию");
  EXPECT_TRUE(sections.IsArray());
  EXPECT_EQ(sections.Array().DimCount(), 2);
}

TEST_F(TemplateStoreTest, BuiltInTemplatePrintsAReceiptLikeDocument) {
  // The guard restores the shared format settings when the test ends.
  TFormatSettingsGuard guard;
  FormatSettings().DecimalSeparator = '.';
  Variant sections;
  std::string description;
  ASSERT_EQ(LoadZeroTemplate(sections, description), rcOk);
  const Variant data = MakeData({
      {"Header",
       {{"Title", Variant("ТОВАРНЫЙ ЧЕК")},
        {"Date", Variant::Date(EncodeDate(2024, 3, 7) + EncodeTime(9, 41, 0))},
        {"Cashier", Variant("Иванова А.")}}},
      {"Line", {{"Name", Variant("Хлеб")}, {"Quantity", Variant(2)}, {"Sum", Variant(90)}}},
      {"Line",
       {{"Name", Variant("Молоко пастеризованное 3,2% 930 мл")},
        {"Quantity", Variant(1)},
        {"Sum", Variant(89.9)}}},
      {"Total", {{"Total", Variant(179.9)}}},
      {"Footer", {{"Text", Variant("Спасибо за покупку!")}}},
  });
  // Names wrap by characters.
  EXPECT_EQ(RenderTemplateText(sections, data, 32), Rows({
                                                        "          ТОВАРНЫЙ ЧЕК          ",
                                                        "Дата:           07.03.2024 09:41",
                                                        "Кассир:               Иванова А.",
                                                        "--------------------------------",
                                                        "Хлеб                            ",
                                                        "              2.000 x      90.00",
                                                        "Молоко пастеризованное 3,2% 930 ",
                                                        "мл                              ",
                                                        "              1.000 x      89.90",
                                                        "--------------------------------",
                                                        "ИТОГО                     179.90",
                                                        "      Спасибо за покупку!       ",
                                                    }));
  // At widths 20 and 48 every CRLF-ended row must be exactly that many UTF-8 characters, nothing
  // may follow the last CRLF, and at least 11 rows must appear.
  for (int32_t width : {20, 48}) {
    const std::string text = RenderTemplateText(sections, data, width);
    size_t start = 0, rows = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++rows)
      EXPECT_EQ(Utf8Length(std::string_view(text).substr(start, end - start)), size_t(width));
    EXPECT_EQ(start, text.size());
    EXPECT_GE(rows, 11u);
  }
}

TEST_F(TemplateStoreTest, SafeToShareBetweenThreads) {
  std::vector<std::thread> threads;
  // Four threads each store numbers 0 to 9 under their own device, so the store ends with 4 × 10 =
  // 40 entries, and each find right after its store must succeed while the other threads write.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      const std::string device = "DEV" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        StoreTemplate(i % 10, std::to_string(i), OneLine("x"), device);
        Variant sections;
        std::string description;
        EXPECT_EQ(FindTemplate(i % 10, device, sections, description), rcOk);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(TemplateStoreCount(), 40u);
}

}  // namespace
}  // namespace korund
