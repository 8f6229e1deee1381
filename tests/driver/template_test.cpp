// Template documents through the object: stored per device, printed as free text.
#include <gtest/gtest.h>

#include "core/text.h"
#include "support/driver_fixture.h"
#include "templates/template_store.h"

namespace korund::test {
namespace {

// A parameters table [name, value] of one data row.
Variant Params(std::vector<std::pair<std::string, Variant>> params) {
  TSafeArray p = TSafeArray::Table(2, static_cast<int32_t>(params.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(params.size()); ++r) {
    p.At(0, r) = Variant(params[static_cast<size_t>(r)].first);
    p.At(1, r) = params[static_cast<size_t>(r)].second;
  }
  return Variant(std::move(p));
}

Variant DocumentData() {
  TSafeArray data = TSafeArray::Table(2, 3);
  data.At(0, 0) = Variant("Header");
  data.At(1, 0) =
      Params({{"Cashier", Variant("Иванов")},
              {"Date", Variant::Date(EncodeDate(2026, 12, 12) + EncodeTime(10, 30, 0))}});
  data.At(0, 1) = Variant("Line");
  data.At(1, 1) =
      Params({{"Name", Variant("Хлеб")}, {"Quantity", Variant(2.0)}, {"Sum", Variant(91.0)}});
  data.At(0, 2) = Variant("Total");
  data.At(1, 2) = Params({{"Total", Variant(91.0)}});
  return Variant(std::move(data));
}

class TemplateTest : public DriverTest {
 protected:
  void SetUp() override {
    ClearTemplateStore();
    DriverTest::SetUp();
    Set("MaxReceiptRowLength", Variant(44));
    EnableDriver();
  }
  void TearDown() override {
    DriverTest::TearDown();
    ClearTemplateStore();
  }
  std::vector<std::string> PrintedLines() {
    std::vector<std::string> lines;
    for (const auto& w : TakeWire())
      if (w.Command == "40") lines.push_back(w.Field(0));
    return lines;
  }
};

TEST_F(TemplateTest, TheBuiltInTemplatePrintsTheDocument) {
  ExpectOk(Call("PrintTemplateDocument", MakeArray({DocumentData(), Variant(0), Variant(0)})));
  const auto lines = PrintedLines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(Utf8Length(line), 44u) << line;
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  for (const char* text : {"Иванов", "12.12.2026 10:30", "Хлеб", "2.000 x", "91.00", "ИТОГО"})
    EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
  EXPECT_NE(TapeText().find("Иванов"), std::string::npos);
}

TEST_F(TemplateTest, UploadedTemplatesAreKeptPerDeviceAndPrint) {
  const TCallResult builtIn = Call("DownloadTemplate", MakeArray({Variant(0)}));
  ASSERT_TRUE(builtIn.Ok) << builtIn.Description();
  const Variant sections = builtIn.Out(1);
  ASSERT_TRUE(sections.IsArray());

  ExpectOk(Call("UploadTemplate", MakeArray({Variant(5), Variant("Мой документ"), sections})));
  const TCallResult mine = Call("DownloadTemplate", MakeArray({Variant(5)}));
  ASSERT_TRUE(mine.Ok);
  EXPECT_EQ(mine.Out(0).AsString(), "Мой документ");
  EXPECT_EQ(ValueToText(mine.Out(1)), ValueToText(sections));

  TakeWire();
  ExpectOk(Call("PrintTemplateDocument", MakeArray({DocumentData(), Variant(5), Variant(0)})));
  EXPECT_FALSE(PrintedLines().empty());

  const TCallResult missing = Call("DownloadTemplate", MakeArray({Variant(6)}));
  EXPECT_EQ(missing.Code(), 3007);
  EXPECT_EQ(missing.Description(), "Шаблон не найден");
  const TCallResult notPrinted =
      Call("PrintTemplateDocument", MakeArray({DocumentData(), Variant(6), Variant(0)}));
  EXPECT_EQ(notPrinted.Code(), 3007);
  EXPECT_TRUE(TakeWire().empty());
}

}  // namespace
}  // namespace korund::test
