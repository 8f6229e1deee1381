// Template documents through the object: stored per device, printed as free text.
#include <gtest/gtest.h>

#include "core/text.h"
#include "support/driver_fixture.h"
#include "support/numeric_locale.h"
#include "templates/template_store.h"

// The builder describes templates with designated initializers that leave most members default.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "templates/template_builder.h"
#pragma GCC diagnostic pop

namespace korund::test {
namespace {

// A 2 x 3 table: column 0 holds the section name and column 1 its parameters, one row each for
// Header, Line and Total. The values give the texts the first test searches for, such as
// "12.12.2026 10:30".
Variant DocumentData() {
  TSafeArray data = TSafeArray::Table(2, 3);
  data.At(0, 0) = Variant("Header");
  data.At(1, 0) =
      ParamsTable({{"Cashier", Variant("Иванов")},
                   {"Date", Variant::Date(EncodeDate(2026, 12, 12) + EncodeTime(10, 30, 0))}});
  data.At(0, 1) = Variant("Line");
  data.At(1, 1) =
      ParamsTable({{"Name", Variant("Хлеб")}, {"Quantity", Variant(2.0)}, {"Sum", Variant(91.0)}});
  data.At(0, 2) = Variant("Total");
  data.At(1, 2) = ParamsTable({{"Total", Variant(91.0)}});
  return Variant(std::move(data));
}

// The template store is cleared before the base SetUp and after the base TearDown, so a template
// uploaded in one test is not seen by the next.
class TemplateTest : public DriverTest {
 protected:
  void SetUp() override {
    ClearTemplateStore();
    DriverTest::SetUp();
    // The row width is set before Enable, so the driver starts at the register's 44 characters.
    Set("MaxReceiptRowLength", Variant(44));
    EnableDriver();
  }
  void TearDown() override {
    DriverTest::TearDown();
    ClearTemplateStore();
  }
  // Drains the wire and keeps field 0 of each "40" request, the request that carries one printed
  // text line.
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
  // Utf8Length counts characters, not bytes, so Cyrillic lines are also checked as exactly 44
  // wide.
  for (const auto& line : lines) EXPECT_EQ(Utf8Length(line), 44u) << line;
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  for (const char* text : {"Иванов", "12.12.2026 10:30", "Хлеб", "2.000 x", "91.00", "ИТОГО"})
    EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
  EXPECT_NE(TapeText().find("Иванов"), std::string::npos);
}

TEST_F(TemplateTest, AtTheDefaultWidthsEveryRowFitsTheRegistersLine) {
  // The defaults (48 for the tape, 100 for a slip) are wider than the register's 44 characters.
  Set("MaxReceiptRowLength", Variant(48));
  Set("MaxSlipRowLength", Variant(100));
  for (int32_t destination : {0, 1}) {
    SCOPED_TRACE(destination);
    // Empties the wire before each destination, so one run's lines do not mix into the next.
    TakeWire();
    ExpectOk(Call("PrintTemplateDocument",
                  MakeArray({DocumentData(), Variant(0), Variant(destination)})));
    const auto lines = PrintedLines();
    ASSERT_FALSE(lines.empty());
    bool total = false;
    for (const auto& line : lines) {
      EXPECT_LE(Utf8Length(line), 44u) << line;
      // The right-aligned total keeps every digit.
      if (line.find("ИТОГО") != std::string::npos) {
        total = true;
        // The total is right-aligned, so its last five characters must be "91.00"; trimming it to
        // 44 characters must not cut digits.
        EXPECT_EQ(line.substr(line.size() - 5), "91.00") << line;
      }
    }
    EXPECT_TRUE(total);
  }
}

// Round trip: the built-in template's sections are uploaded as number 5, read back unchanged and
// printed; number 6 was never uploaded.
TEST_F(TemplateTest, UploadedTemplatesAreKeptPerDeviceAndPrint) {
  const TCallResult builtIn = Call("DownloadTemplate", MakeArray({Variant(0)}));
  ASSERT_TRUE(builtIn.Ok) << builtIn.Description();
  const Variant sections = builtIn.Out(1);
  ASSERT_TRUE(sections.IsArray());

  ExpectOk(Call("UploadTemplate", MakeArray({Variant(5), Variant("Мой документ"), sections})));
  const TCallResult mine = Call("DownloadTemplate", MakeArray({Variant(5)}));
  ASSERT_TRUE(mine.Ok);
  EXPECT_EQ(mine.Out(0).AsString(), "Мой документ");
  // The sections are compared through ValueToText, since they are nested arrays.
  EXPECT_EQ(ValueToText(mine.Out(1)), ValueToText(sections));

  TakeWire();
  ExpectOk(Call("PrintTemplateDocument", MakeArray({DocumentData(), Variant(5), Variant(0)})));
  EXPECT_FALSE(PrintedLines().empty());

  const TCallResult missing = Call("DownloadTemplate", MakeArray({Variant(6)}));
  EXPECT_EQ(missing.Code(), 3007);
  EXPECT_EQ(missing.Description(), "Шаблон не найден");
  const TCallResult notPrinted =
      Call("PrintTemplateDocument", MakeArray({DocumentData(), Variant(6), Variant(0)}));
  // A missing template fails with 3007 before any line is printed.
  EXPECT_EQ(notPrinted.Code(), 3007);
  EXPECT_TRUE(TakeWire().empty());
}

// Uploads a one-section template as number 9, prints it with the data and gives the printed rows.
class TemplateFieldTest : public TemplateTest {
 protected:
  // Each call uploads over number 9. Trailing spaces are cut from each line, so expectations
  // ignore padding, and an all-blank line becomes empty.
  std::vector<std::string> PrintRows(const std::vector<ColumnSpec>& columns, const Params& params,
                                     int32_t minRows = 1, int32_t maxRows = 1) {
    const Variant tmpl =
        MakeTemplate({{"S", {{.MinRows = minRows, .MaxRows = maxRows, .Columns = columns}}}});
    const TCallResult uploaded =
        Call("UploadTemplate", MakeArray({Variant(9), Variant("Поля"), tmpl}));
    EXPECT_TRUE(uploaded.Ok) << uploaded.Description();
    TakeWire();
    const TCallResult printed = Call(
        "PrintTemplateDocument", MakeArray({MakeData({{"S", params}}), Variant(9), Variant(0)}));
    EXPECT_TRUE(printed.Ok) << printed.Description();
    std::vector<std::string> rows;
    for (const std::string& line : PrintedLines()) {
      const size_t end = line.find_last_not_of(' ');
      rows.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
    }
    return rows;
  }
  // The number printed for the value through a right-aligned column with the format.
  std::string PrintNumber(const Variant& value, const std::string& format) {
    const auto rows =
        PrintRows({{.Length = 20, .HAlign = 1, .Fields = {Param("V", 1, format)}}}, {{"V", value}});
    if (rows.size() != 1) return "rows: " + std::to_string(rows.size());
    const size_t start = rows[0].find_first_not_of(' ');
    return start == std::string::npos ? std::string() : rows[0].substr(start);
  }
};

TEST_F(TemplateFieldTest, ExpressionsTakeTheValueAsOneOperand) {
  struct Case {
    double value;
    const char* format;
    const char* printed;
  } cases[] = {
      {3, "EXPR=2V", "6"},  // implicit multiplication, not the digits 2 and 3
      {-3, "EXPR=2V", "-6"},
      {-3, "EXPR=-V", "3"},
      {-3, "EXPR=V*V", "9"},
      {1.5, "EXPR=v*100", "150"},
      {2.5, "EXPR=V/0", "0"},  // an arithmetic error gives 0, as before
      {3, "EXPR=V*(2", "Error"},
      // Brackets do not hide an operation short of operands: a wrong amount is never printed.
      {3, "EXPR=--V", "Error"},
      {3, "EXPR=V+-", "Error"},
  };
  // "2V" reads as 2 times V, so 3 gives 6 and -3 gives -6. Dividing by zero prints 0, while a
  // malformed expression prints "Error".
  for (const Case& c : cases)
    EXPECT_EQ(PrintNumber(Variant(c.value), c.format), c.printed)
        << c.value << " with " << c.format;
}

// The zeros fill up to the width after the sign: -7.3 with width 8 gives "-00007.3". With width 3,
// "-7.3" already needs 4 characters, so no zeros are added.
TEST_F(TemplateFieldTest, LeadingZerosGoAfterTheSign) {
  struct Case {
    double value;
    const char* format;
    const char* printed;
  } cases[] = {
      {-7.3, "ND=8;NFD=1;NLZ=", "-00007.3"},
      {7.3, "ND=8;NFD=1;NLZ=", "000007.3"},
      {-1234.5, "ЧЦ=10;ЧДЦ=2;ЧВН=;NDS=,", "-001234,50"},
      {-7.3, "ND=3;NFD=1;NLZ=", "-7.3"},  // no room left for zeros
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintNumber(Variant(c.value), c.format), c.printed)
        << c.value << " with " << c.format;
}

// TNumericLocale switches the process to the comma locale; when it cannot be activated the test is
// skipped rather than failed.
TEST_F(TemplateFieldTest, AHostsCommaLocaleChangesNoPrintedNumber) {
  TNumericLocale comma(kCommaLocale);
  if (!comma.Active())
    GTEST_SKIP() << "the locale " << kCommaLocale
                 << " is not installed (scripts/install-deps.sh generates it)";
  struct Case {
    double value;
    const char* format;
    const char* printed;
  } cases[] = {
      {1.5, "", "1.5"},
      {-2.25, "EXPR=V*2", "-4.5"},
      {1234.5, "ND=10;NFD=2", "1234.50"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintNumber(Variant(c.value), c.format), c.printed)
        << c.value << " with " << c.format;
}

// Each width-0 code column follows a 4-character label. The value's surrounding spaces are not
// printed.
TEST_F(TemplateFieldTest, BarcodeAndImageColumnsOfWidthZeroPrintUnlessWrapped) {
  auto code = [](int32_t displayType, int32_t placement) {
    return ColumnSpec{
        .Length = 0, .Placement = placement, .DisplayType = displayType, .Fields = {Param("Code")}};
  };
  const ColumnSpec label{.Length = 4, .Fields = {Text("Код:")}};
  const Params params{{"Code", Variant(" 4601234567890 ")}};
  struct Case {
    const char* what;
    ColumnSpec column;
    std::vector<std::string> rows;
  } cases[] = {
      {"barcode cut to one row", code(1, 1), {"Код:4601234567890"}},
      {"barcode in one row or signs", code(1, 2), {"Код:4601234567890"}},
      {"image cut to one row", code(2, 1), {"Код:4601234567890"}},
      // Wrapping would divide the text by the width: the column is left out.
      {"barcode wrapped", code(1, 0), {"Код:"}},
  };
  // Placement 0 would wrap the code by a width of 0, so that column is dropped and only "Код:"
  // prints.
  for (const Case& c : cases) EXPECT_EQ(PrintRows({label, c.column}, params), c.rows) << c.what;
  // Without a text column beside it, the barcode alone makes the row.
  EXPECT_EQ(PrintRows({code(1, 1)}, params, 0, 3), std::vector<std::string>{"4601234567890"});
}

}  // namespace
}  // namespace korund::test
