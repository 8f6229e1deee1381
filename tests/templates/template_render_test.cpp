/*
 * Tests rendering whole templates into text. Templates and data are built with template_builder
 * and passed either to RenderTemplateText or to TTemplateObj::Prepare followed by ApplyData.
 * Results are compared as rows ending in CR LF, and the Render helper also checks each row's width
 * in characters. The cases cover section order, parameter lookup and carry-over, name matching,
 * column widths and alignment, row counts, control and barcode codes, value formatting, error
 * messages for malformed arrays, size limits and deep copies.
 */
#include <gtest/gtest.h>

#include "core/exception.h"
#include "core/format_settings.h"
#include "core/text.h"
#include "template_builder.h"
#include "templates/template_error.h"
#include "templates/template_obj.h"

namespace korund {
namespace {

using namespace korund::test;

class TemplateRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { FormatSettings().DecimalSeparator = '.'; }

  // Renders and checks that every row is `width` characters and ends in CR LF.
  static std::string Render(const Variant& tmpl, const Variant& data, int32_t rowLength,
                            int32_t width) {
    const std::string text = RenderTemplateText(tmpl, data, rowLength);
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "the last row does not end in CR LF";
      // Without this break, start would wrap from npos to 1 and the loop would scan the text
      // again.
      if (end == std::string::npos) break;
      // Utf8Length counts characters, so rows holding Cyrillic text are checked by printed width,
      // not by bytes.
      EXPECT_EQ(Utf8Length(std::string_view(text).substr(start, end - start)), size_t(width))
          << "row: " << text.substr(start, end - start);
      start = end + 2;
    }
    return text;
  }

  TFormatSettingsGuard FGuard;
};

// A section Header with one fixed line, a section Line with a label and the parameter Item.
Variant HeaderAndLine() {
  // The Header row fills the full width with one resizable column. Line puts a five-character
  // label before a resizable column aligned right (HAlign 1), so with width 20 the item sits in
  // the last position.
  return MakeTemplate({
      {"Header", {{.Columns = {{.Resizable = true, .Length = 1, .Fields = {Text("HEAD")}}}}}},
      {"Line",
       {{.Columns = {{.Length = 5, .Fields = {Text("Item:")}},
                     {.Resizable = true, .Length = 1, .HAlign = 1, .Fields = {Param("Item")}}}}}},
  });
}

TEST_F(TemplateRenderTest, SectionsPrintInTheOrderOfTheDataRows) {
  const Variant data = MakeData(
      {{"Line", {{"Item", Variant("A")}}}, {"Header", {}}, {"Line", {{"Item", Variant("B")}}}});
  // Template order plays no part: the rows follow the data, and the Line section prints twice with
  // different items.
  EXPECT_EQ(Render(HeaderAndLine(), data, 20, 20),
            Rows({"Item:              A", "HEAD                ", "Item:              B"}));
}

TEST_F(TemplateRenderTest, DataNamingNoSectionGivesEmptyText) {
  // Data rows that name no section are skipped, and empty data yields empty text.
  EXPECT_EQ(Render(HeaderAndLine(), MakeData({{"Footer", {}}, {"", {}}}), 20, 20), "");
  EXPECT_EQ(Render(HeaderAndLine(), MakeData({}), 20, 20), "");
}

// The first line is fixed text and always prints. The second prints only when the data gives one
// of its parameters, or when PrintEmptyData is set. The Sum: row is four characters wide, not 23,
// so these cases call RenderTemplateText directly instead of Render.
TEST_F(TemplateRenderTest, ParameterLinesPrintWhenTheDataGivesAParameter) {
  auto tmpl = [](bool printEmpty) {
    return MakeTemplate(
        {{"S",
          {{.Columns = {{.Length = 4, .Fields = {Text("Sum:")}}}},
           {.PrintEmptyData = printEmpty,
            .Columns = {{.Length = 4, .Fields = {Text("Val:")}},
                        {.Resizable = true, .Length = 1, .Fields = {Param("A"), Param("B")}}}}}}});
  };
  struct Case {
    const char* what;
    bool printEmpty;
    Params params;
    std::string expected;
  } cases[] = {
      {"given", false, {{"A", Variant("x")}}, Rows({"Sum:", "Val:x                  "})},
      {"one of two given", false, {{"B", Variant("y")}}, Rows({"Sum:", "Val:y                  "})},
      {"omitted", false, {{"C", Variant("z")}}, Rows({"Sum:"})},
      {"omitted, printed empty", true, {}, Rows({"Sum:", "Val:                   "})},
      {"twice: the last wins",
       false,
       {{"A", Variant("1")}, {"a", Variant("2")}},
       Rows({"Sum:", "Val:2                  "})},
  };
  for (const Case& c : cases) {
    const std::string text =
        RenderTemplateText(tmpl(c.printEmpty), MakeData({{"S", c.params}}), 23);
    EXPECT_EQ(text, c.expected) << c.what;
  }
}

TEST_F(TemplateRenderTest, AParameterMissingFromALaterRowKeepsItsEarlierValue) {
  const Variant tmpl = MakeTemplate({{"S",
                                      {{.Columns = {{.Length = 3, .Fields = {Param("A")}},
                                                    {.Length = 3, .Fields = {Param("B")}}}}}}});
  const Variant data = MakeData(
      {{"S", {{"A", Variant("a1")}, {"B", Variant("b1")}}}, {"S", {{"A", Variant("a2")}}}});
  // The second S row gives only A, so B keeps b1 from the first row.
  EXPECT_EQ(Render(tmpl, data, 20, 6), Rows({"a1 b1 ", "a2 b1 "}));
}

TEST_F(TemplateRenderTest, NamesMatchWithoutRegardToLetterCase) {
  const Variant tmpl = MakeTemplate(
      {{"Шапка", {{.Columns = {{.Length = 8, .Fields = {Param("Сумма"), Param("Item")}}}}}},
       {"Header", {{.Columns = {{.Length = 8, .Fields = {Text("H")}}}}}}});
  const Variant data = MakeData({{"header", {}},
                                 {"ШАПКА", {{"сУММА", Variant("10")}, {"ITEM", Variant("/x")}}},
                                 {"ёлка", {}}});
  // Section and parameter names also match across Cyrillic letter case. Fields in one column are
  // joined without a separator, so Сумма and Item give 10/x. ёлка names no section and is skipped.
  EXPECT_EQ(Render(tmpl, data, 20, 8), Rows({"H       ", "10/x    "}));
}

TEST_F(TemplateRenderTest, RowWidthHasAFloorOf20) {
  const Variant tmpl = MakeTemplate(
      {{"S", {{.Columns = {{.Resizable = true, .Length = 1, .Fields = {Text("x")}}}}}}});
  struct Case {
    int32_t given, width;
  } cases[] = {{12, 20}, {-5, 20}, {20, 20}, {40, 40}, {1 << 30, kMaxRowLength}};
  for (const Case& c : cases) Render(tmpl, MakeData({{"S", {}}}), c.given, c.width);
}

TEST_F(TemplateRenderTest, ResizableColumnsShareTheFreeWidth) {
  TTemplateObj obj;
  obj.Prepare(
      MakeTemplate({{"S",
                     {{.Columns = {{.Length = 10, .Fields = {Text("a")}},
                                   {.Resizable = true, .Length = 1, .Fields = {Text("b")}},
                                   {.Resizable = true, .Length = 1, .Fields = {Text("c")}}}},
                      {.Columns = {{.Resizable = true, .Length = 1, .Fields = {Text("d")}},
                                   {.Resizable = true, .Length = 2, .Fields = {Text("e")}}}}}}}),
      33);
  obj.ApplyData(MakeData({{"S", {}}}));
  const auto& lines = obj.Sections.GetItem(0).CompositeStrings;
  const auto width = [&](int line, int column) {
    return lines.GetItem(line).CompositeFields.GetItem(column).CurrentLength;
  };
  // First line: 33 minus the fixed 10 leaves 23 for two weight-1 columns, which get 12 and 11, the
  // odd unit going to the first.
  EXPECT_EQ(width(0, 0), 10);
  EXPECT_EQ(width(0, 1), 12);
  EXPECT_EQ(width(0, 2), 11);
  // Second line: 33 is split by weights 1 and 2 into 11 and 22.
  EXPECT_EQ(width(1, 0), 11);
  EXPECT_EQ(width(1, 1), 22);
}

TEST_F(TemplateRenderTest, RowCountFollowsMinAndMaxRows) {
  auto line = [](int32_t minRows, int32_t maxRows, std::string text) {
    return MakeTemplate({{"S",
                          {{.MinRows = minRows,
                            .MaxRows = maxRows,
                            .Columns = {{.Length = 5, .Fields = {Text(std::move(text))}}}}}}});
  };
  struct Case {
    const char* what;
    Variant tmpl;
    std::string expected;
  } cases[] = {
      {"at least MinRows", line(2, 3, "AB"), Rows({"AB   ", "     "})},
      {"wrapped up to MaxRows", line(1, 3, "ABCDEFGHIJKL"), Rows({"ABCDE", "FGHIJ", "KL   "})},
      {"cut at MaxRows", line(1, 1, "ABCDEFGHIJKL"), Rows({"ABCDE"})},
      {"MaxRows 0 prints nothing", line(1, 0, "AB"), ""},
      {"negative counts print nothing", line(-3, -1, "AB"), ""},
      {"MinRows above MaxRows", line(3, 1, "AB"), Rows({"AB   "})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Render(c.tmpl, MakeData({{"S", {}}}), 20, 5), c.expected) << c.what;

  const Variant noColumns = MakeTemplate({{"S", {{.MinRows = 2, .MaxRows = 0}}}});
  // A line with no columns prints MinRows empty rows even when MaxRows is 0.
  EXPECT_EQ(RenderTemplateText(noColumns, MakeData({{"S", {}}}), 20), Rows({"", ""}));
}

TEST_F(TemplateRenderTest, ColumnsAlignWithinTheirRows) {
  const Variant tmpl =
      MakeTemplate({{"S",
                     {{.MinRows = 1,
                       .MaxRows = 3,
                       .Columns = {{.Length = 4, .VAlign = 1, .Fields = {Text("AB")}},
                                   {.Length = 6, .HAlign = 2, .VAlign = 2, .Fields = {Text("XY")}},
                                   {.Length = 3, .HAlign = 1, .Fields = {Text("123456789")}},
                                   {.Length = 3, .Placement = 2, .Fields = {Text("1234")}}}}}}});
  // VAlign 1 puts AB on the last of three rows. HAlign 2 with VAlign 2 centres XY in the middle
  // row. The third column wraps nine digits into three rows. With Placement 2, the text 1234, one
  // character too wide, prints as ### on the first row instead of wrapping.
  EXPECT_EQ(Render(tmpl, MakeData({{"S", {}}}), 20, 16),
            Rows({"          123###", "      XY  456   ", "AB        789   "}));
}

TEST_F(TemplateRenderTest, WidthsCountCharactersNotBytes) {
  const Variant tmpl = MakeTemplate(
      {{"S",
        {{.MinRows = 1,
          .MaxRows = 2,
          .Columns = {{.Length = 6, .HAlign = 1, .Fields = {Param("Name")}},
                      {.Resizable = true, .Length = 1, .HAlign = 2, .Fields = {Text("Итог")}}}}}}});
  // Молоко fills the six-character column. 3,2% wraps to the second row and is aligned right. Итог
  // is centred in the 14-character resizable column, leaving five blanks on each side.
  EXPECT_EQ(Render(tmpl, MakeData({{"S", {{"Name", Variant("Молоко 3,2%")}}}}), 20, 20),
            Rows({"Молоко     Итог     ", "  3,2%              "}));
}

TEST_F(TemplateRenderTest, ControlCharactersInsideTextPrintAsBlanks) {
  const Variant tmpl =
      MakeTemplate({{"S", {{.Columns = {{.Length = 8, .Fields = {Param("A")}}}}}}});
  // CR and LF become two blanks and the tab one, so the eight-character row is x  y z followed by
  // padding.
  EXPECT_EQ(Render(tmpl, MakeData({{"S", {{"A", Variant("x\r\ny\tz")}}}}), 20, 8),
            Rows({"x  y z  "}));
}

TEST_F(TemplateRenderTest, ZeroWidthColumnsAreLeftOut) {
  struct Case {
    const char* what;
    std::vector<ColumnSpec> columns;
    std::string expected;
  } cases[] = {
      {"declared 0",
       {{.Length = 3, .Fields = {Text("abc")}},
        {.Length = 0, .Fields = {Text("zzz")}},
        {.Length = 2, .Fields = {Text("de")}}},
       Rows({"abcde"})},
      {"declared negative",
       {{.Length = -4, .Fields = {Text("zzz")}}, {.Length = 2, .Fields = {Text("ab")}}},
       Rows({"ab"})},
      {"no share left",
       {{.Length = 20, .Fields = {Text("full")}},
        {.Resizable = true, .Length = 1, .Fields = {Text("zzz")}}},
       Rows({"full                "})},
      {"fixed columns wider than the row",
       {{.Length = 25, .Fields = {Text("wide")}},
        {.Resizable = true, .Length = 1, .Fields = {Text("zzz")}}},
       Rows({"wide                     "})},
      {"all left out", {{.Length = 0, .Fields = {Text("zzz")}}}, Rows({""})},
      {"resizable weight 0",
       {{.Resizable = true, .Length = 0, .Fields = {Text("zzz")}}},
       Rows({""})},
      {"barcode of width 0",
       {{.Length = 0, .DisplayType = 1, .Fields = {Text("123")}}},
       Rows({""})},
  };
  for (const Case& c : cases) {
    const Variant tmpl = MakeTemplate({{"S", {{.Columns = c.columns}}}});
    EXPECT_EQ(RenderTemplateText(tmpl, MakeData({{"S", {}}}), 20), c.expected) << c.what;
  }
}

TEST_F(TemplateRenderTest, BarcodeTextPrintsOnceTrimmedBetweenItsCodes) {
  const Variant tmpl =
      MakeTemplate({{"S",
                     {{.MinRows = 2,
                       .MaxRows = 2,
                       .Columns = {{.Length = 4, .Bold = true, .Fields = {Text("AB")}},
                                   {.Length = 3, .DisplayType = 1, .Fields = {Param("Code")}},
                                   {.Length = 2,
                                    .Underline = true,
                                    .Inversion = true,
                                    .DisplayType = 2,
                                    .Fields = {Text("  ")}}}}}}});
  // The barcode column's parameter is printed once, stripped of its surrounding blanks and control
  // characters, between ESCBarcodeOn and ESCBarcodeOff. The second row has only the bold column.
  // The DisplayType 2 column, holding blanks only, adds nothing, so no underline, inversion or
  // image code appears. These rows are not padded to the row length.
  TPrintControlCodes codes;
  codes.ESCBoldOn = "<b>";
  codes.ESCBoldOff = "</b>";
  codes.ESCUnderlineOn = "<u>";
  codes.ESCUnderlineOff = "</u>";
  codes.ESCInversionOn = "<i>";
  codes.ESCInversionOff = "</i>";
  codes.ESCBarcodeOn = "\x1b\xc0";
  codes.ESCBarcodeOff = "\x1b\xb9";
  codes.ESCImageOn = "<img>";
  EXPECT_EQ(RenderTemplateText(tmpl, MakeData({{"S", {{"Code", Variant(" \t4601234567890\r\n")}}}}),
                               20, codes),
            Rows({"<b>AB  </b>\x1b"
                  "А4601234567890\x1b№",
                  "<b>    </b>"}));
}

TEST_F(TemplateRenderTest, ApplyingNewDataRebuildsTheText) {
  TTemplateObj obj;
  obj.Prepare(HeaderAndLine(), 20);
  // Each ApplyData call builds the text again from the new data alone, returns it and leaves it in
  // Sections.Text.
  EXPECT_EQ(obj.ApplyData(MakeData({{"Line", {{"Item", Variant("A")}}}})),
            Rows({"Item:              A"}));
  EXPECT_EQ(obj.ApplyData(MakeData({{"Header", {}}})), Rows({"HEAD                "}));
  EXPECT_EQ(obj.Sections.Text, Rows({"HEAD                "}));
}

TEST_F(TemplateRenderTest, NumberAndDateParametersAreFormatted) {
  const Variant tmpl = MakeTemplate(
      {{"S",
        {{.Columns = {{.Length = 10, .HAlign = 1, .Fields = {Param("Sum", 1, "NFD=2;EXPR=V*2")}},
                      {.Length = 11, .HAlign = 1, .Fields = {Param("Date", 2, "ДФ=дд.ММ.гггг")}},
                      {.Length = 6, .HAlign = 1, .Fields = {Param("Hex", 6)}}}}}}});
  const Variant data = MakeData(
      {{"S",
        {{"Sum", Variant("1,25")}, {"Date", Variant::Date(43459)}, {"Hex", Variant("48 69")}}}});
  // The text 1,25 becomes 1.25, EXPR doubles it, and NFD=2 prints 2.50. The three fixed columns
  // total 27 characters, wider than the 20 requested.
  EXPECT_EQ(Render(tmpl, data, 20, 27), Rows({"      2.50 25.12.2018    Hi"}));
}

TEST_F(TemplateRenderTest, TemplateValuesAreConvertedButNotFormatted) {
  TTemplateObj obj;
  FieldSpec number = Param("N", 1, "NFD=2");
  number.Value = Variant("1,5");
  FieldSpec hex = Text("4F4B");
  hex.Type = 6;
  obj.Prepare(MakeTemplate({{"S", {{.Columns = {{.Length = 10, .Fields = {number, hex}}}}}}}), 20);
  // Prepare converts the template's own value 1,5 to the number text 1.5 but does not apply NFD=2
  // to it.
  EXPECT_EQ(obj.Sections.GetItem(0)
                .CompositeStrings.GetItem(0)
                .CompositeFields.GetItem(0)
                .Fields.GetItem(0)
                .Value,
            "1.5");
  // ApplyData formats the parameter 2 as 2.00. The hex field's template value is decoded to OK and
  // joined in the same column.
  EXPECT_EQ(obj.ApplyData(MakeData({{"S", {{"N", Variant(2)}}}})), Rows({"2.00OK    "}));
}

TEST_F(TemplateRenderTest, DatesPastTheCalendarAreRefusedOrLeftEmpty) {
  const Variant tmpl =
      MakeTemplate({{"S",
                     {{.Columns = {{.Length = 4, .Fields = {Param("D", 2, "ДФ=гггг")}},
                                   {.Length = 4, .Fields = {Param("T", 0)}}}}}}});
  // Under type 2 a date past the calendar prints as blanks. Under type 0 the same kind of date is
  // refused with ETemplateError.
  EXPECT_EQ(RenderTemplateText(tmpl, MakeData({{"S", {{"D", Variant::Date(1e300)}}}}), 20),
            Rows({"        "}));
  EXPECT_THROW(RenderTemplateText(tmpl, MakeData({{"S", {{"T", Variant::Date(-1e300)}}}}), 20),
               ETemplateError);
}

TEST_F(TemplateRenderTest, DataRowsMayStartAtAnyLowerBound) {
  // The parameter table spans columns 0 to 1 and only row 5, and the data table spans only row 1,
  // so rows are read from each array's own lower bound.
  TSafeArray params({{0, 1}, {5, 5}});
  params.At(0, 5) = Variant("Item");
  params.At(1, 5) = Variant("Q");
  TSafeArray data({{0, 1}, {1, 1}});
  data.At(0, 1) = Variant("Line");
  data.At(1, 1) = Variant(std::move(params));
  EXPECT_EQ(RenderTemplateText(HeaderAndLine(), Variant(std::move(data)), 20),
            Rows({"Item:              Q"}));
}

TEST_F(TemplateRenderTest, ADataArrayOfTheWrongShapeIsAnError) {
  const Variant tmpl = HeaderAndLine();
  struct Case {
    const char* what;
    Variant data;
    std::string message;
  } cases[] = {
      {"not an array", Variant("Line"), "Ошибка шаблона: данные документа — не таблица"},
      {"one dimension", MakeArray({Variant("Line")}),
       "Ошибка шаблона: данные документа — не двумерный массив"},
      {"one column", Variant(TSafeArray::Table(1, 1)),
       "Ошибка шаблона: данные документа — нужно не меньше 2 колонок, начиная с колонки 0"},
      {"parameters not a table", MakeData({{"Line", {}}}).Array().At(1, 0) = Variant(5), ""},
      {"a section name that is an array", MakeData({{"x", {}}}), ""},
  };
  // The last two cases are built by hand.
  {
    TSafeArray d = TSafeArray::Table(2, 1);
    d.At(0, 0) = Variant("Line");
    d.At(1, 0) = Variant(5);
    cases[3].data = Variant(std::move(d));
    cases[3].message = "Ошибка шаблона: параметры секции «Line» — не таблица";
    TSafeArray e = TSafeArray::Table(2, 1);
    e.At(0, 0) = MakeArray({Variant(1)});
    cases[4].data = Variant(std::move(e));
    cases[4].message = "Ошибка шаблона: данные документа, колонка 0, строка 0: ";
  }
  // Messages are compared by prefix only, and each error must report ETemplateError as its class
  // name.
  for (const Case& c : cases) {
    try {
      RenderTemplateText(tmpl, c.data, 20);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ETemplateError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.what;
      EXPECT_EQ(e.ClassName(), "ETemplateError");
    }
  }
  // A section of fixed text never reads its parameters.
  TSafeArray d = TSafeArray::Table(2, 1);
  d.At(0, 0) = Variant("Header");
  EXPECT_EQ(RenderTemplateText(tmpl, Variant(std::move(d)), 20), Rows({"HEAD                "}));
}

TEST_F(TemplateRenderTest, ATemplateOfTheWrongShapeIsAnError) {
  const Variant data = MakeData({{"S", {}}});
  TSafeArray sections = TSafeArray::Table(4, 1);
  sections.At(0, 0) = Variant("S");
  sections.At(3, 0) = Variant();  // no lines table
  // A section whose lines cell is empty is refused.
  EXPECT_THROW(RenderTemplateText(Variant(sections), data, 20), ETemplateError);

  TSafeArray narrow = TSafeArray::Table(3, 1);
  // A sections table with only three columns is refused.
  EXPECT_THROW(RenderTemplateText(Variant(narrow), data, 20), ETemplateError);

  Variant bad = MakeTemplate({{"S", {{.Columns = {{.Length = 3, .Fields = {Text("x")}}}}}}});
  // The first column's fields table, cell Type_, holds an array.
  Variant& lines = bad.Array().At(3, 0);
  Variant& columns = lines.Array().At(3, 0);
  Variant& fields = columns.Array().At(11, 0);
  fields.Array().At(3, 0) = MakeArray({Variant(1)});
  try {
    RenderTemplateText(bad, data, 20);
    ADD_FAILURE() << "no error";
  } catch (const ETemplateError& e) {
    // The message names the fields table of section S, column 3 (the Type_ cell) and row 0.
    EXPECT_NE(std::string(e.what()).find("поля колонки секции «S», колонка 3, строка 0"),
              std::string::npos)
        << e.what();
  }

  // Twelve columns (no DisplayType) are enough.
  TSafeArray twelve = TSafeArray::Table(4, 1);
  twelve.At(0, 0) = Variant("S");
  TSafeArray line = TSafeArray::Table(5, 1);
  line.At(1, 0) = Variant(1);
  line.At(2, 0) = Variant(1);
  // Columns 0 and 4 of the line row keep the table's default values.
  line.At(3, 0) = ColumnsTable({{.Length = 2, .Fields = {Text("ok")}}}, false);
  twelve.At(3, 0) = Variant(std::move(line));
  EXPECT_EQ(RenderTemplateText(Variant(std::move(twelve)), data, 20), Rows({"ok"}));
}

TEST_F(TemplateRenderTest, HugeCountsAreClampedAndHugeDocumentsRefused) {
  const Variant tall =
      MakeTemplate({{"S",
                     {{.MinRows = 2000000000,
                       .MaxRows = 2000000000,
                       .Columns = {{.Length = 2000000000, .Fields = {Text("x")}}}}}}});
  TTemplateObj obj;
  obj.Prepare(tall, 20);
  obj.ApplyData(MakeData({{"S", {}}}));
  const auto& line = obj.Sections.GetItem(0).CompositeStrings.GetItem(0);
  // MinRows and MaxRows of two billion are clamped to kMaxLineRows, and the Length to
  // kMaxRowLength.
  EXPECT_EQ(line.CurrentRows, kMaxLineRows);
  EXPECT_EQ(line.CompositeFields.GetItem(0).CurrentLength, kMaxRowLength);

  // Twenty columns of kMaxRowLength over kMaxLineRows rows give a document too large to render,
  // and it is refused with ETemplateError.
  std::vector<ColumnSpec> wide(20, ColumnSpec{.Length = kMaxRowLength, .Fields = {Text("x")}});
  const Variant huge =
      MakeTemplate({{"S", {{.MinRows = kMaxLineRows, .MaxRows = kMaxLineRows, .Columns = wide}}}});
  EXPECT_THROW(RenderTemplateText(huge, MakeData({{"S", {}}}), 20), ETemplateError);
}

TEST_F(TemplateRenderTest, DeepCopyKeepsTheTemplateAndRefusesOtherClasses) {
  TTemplateObj source;
  source.Prepare(HeaderAndLine(), 30);
  TTemplateObj copy;
  // The sections are copied with no owner first. Each copied section is then reassigned with
  // itself as owner, so that its lines point back to the copy, as the check on SectionItem
  // confirms.
  copy.Sections.AssignWithSection(source.Sections, nullptr);
  for (int32_t i = 0; i < copy.Sections.Count(); ++i) {
    TSectionItem& s = copy.Sections.GetItem(i);
    s.AssignWithSection(source.Sections.GetItem(i), &s);
  }
  const Variant data = MakeData({{"Header", {}}, {"Line", {{"Item", Variant("Z")}}}});
  EXPECT_EQ(copy.ApplyData(data), source.ApplyData(data));
  EXPECT_EQ(copy.Sections.GetItem(1).CompositeStrings.GetItem(0).SectionItem,
            &copy.Sections.GetItem(1));

  TSectionItem& section = copy.Sections.GetItem(0);
  try {
    // Assigning a line item to a section item throws the base Exception with this message.
    section.AssignWithSection(source.Sections.GetItem(0).CompositeStrings.GetItem(0), &section);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Не перекрыт");
  }
  // An index past the last section throws ETemplateError.
  EXPECT_THROW(copy.Sections.GetItem(7), ETemplateError);
}

}  // namespace
}  // namespace korund
