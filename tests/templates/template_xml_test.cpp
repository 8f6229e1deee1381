/*
 * Tests ParseTemplateXml, which turns template XML, given as text or as a file path, into nested
 * arrays: row 0 holds the number, row 1 the description and row 2 the sections table, whose rows
 * hold tables of lines, then columns, then fields. The helpers below walk that nesting so a test
 * can read one attribute by its column. A failure gives an empty value and, when asked for, a
 * message in error.
 */
#include "templates/template_xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/format_settings.h"
#include "template_builder.h"
#include "templates/template_obj.h"

namespace korund {
namespace {

using namespace korund::test;

const char kCashierTemplate[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Template Number="5" Description="Кассир">
  <Section Name="Header">
    <CompositeString MinRows="1" MaxRows="1">
      <CompositeField Length="10">
        <Field IsParameter="False" Value="Cashier "/>
      </CompositeField>
      <CompositeField Resizable="True" Length="1">
        <Field Name="Cashier" IsParameter="True" Type="0"/>
      </CompositeField>
    </CompositeString>
  </Section>
</Template>)";

// Each helper returns a reference into parsed, which must outlive it; lines sit in column 3 of a
// section row, columns in column 3 of a line row, fields in column 11 of a column row.
const TSafeArray& Sections(const Variant& parsed) {
  return parsed.Array().At(2).Array();
}
const TSafeArray& Lines(const Variant& parsed, int section) {
  return Sections(parsed).At(3, section).Array();
}
const TSafeArray& Columns(const Variant& parsed, int section, int line) {
  return Lines(parsed, section).At(3, line).Array();
}
const TSafeArray& Fields(const Variant& parsed, int section, int line, int column) {
  return Columns(parsed, section, line).At(11, column).Array();
}

TEST(TemplateXmlTest, ParsesTheXmlFormIntoTheArrayForm) {
  int32_t number = -1;
  std::string description, error;
  const Variant parsed = ParseTemplateXml(kCashierTemplate, number, description, &error);
  ASSERT_TRUE(parsed.IsArray()) << error;
  EXPECT_EQ(number, 5);
  EXPECT_EQ(description, "Кассир");
  EXPECT_EQ(parsed.Array().At(0).AsInteger(), 5);
  EXPECT_EQ(parsed.Array().At(1).AsString(), "Кассир");
  // High bounds of 3, 12 and 8 mean four values per section, 13 per column and nine per field.
  EXPECT_EQ(Sections(parsed).HighBound(1), 3);
  EXPECT_EQ(Columns(parsed, 0, 0).HighBound(1), 12);
  EXPECT_EQ(Fields(parsed, 0, 0, 0).HighBound(1), 8);
  // IsParameter keeps its text "True" instead of becoming a boolean.
  EXPECT_EQ(Fields(parsed, 0, 0, 1).At(5, 0).AsString(), "True");  // kept as text

  // The data names are lowercase against "Header" and "Cashier" in the XML, so lookup ignores
  // case; the fixed column fills 10 characters and the resizable one takes the other 10 of the
  // width of 20.
  const std::string text = RenderTemplateText(
      parsed.Array().At(2), MakeData({{"header", {{"cashier", Variant("Иванов")}}}}), 20);
  EXPECT_EQ(text, Rows({"Cashier   Иванов    "}));

  // Earlier, -1 on entry took 5 from the XML; here 9 on entry stays 9.
  number = 9;  // a number given on entry is kept
  ParseTemplateXml(kCashierTemplate, number, description);
  EXPECT_EQ(number, 9);
}

TEST(TemplateXmlTest, AttributesFollowTheReadingRules) {
  const char xml[] = R"(<Template Number="x">
    <Section Name="S" Fixed="TRUE" Predefined="1">
      <CompositeString MinRows=" 2 " MaxRows="abc" PrintEmptyData="yes">
        <CompositeField Resizable="true" Length="-3" Size="12" DisplayType="1" Bold="True">
          <Field Name="F" Type="1" Format="NFD=2" Prefix="[" Postfix="]" Value="7"/>
        </CompositeField>
      </CompositeString>
    </Section></Template>)";
  int32_t number = -1;
  std::string description;
  const Variant parsed = ParseTemplateXml(xml, number, description);
  ASSERT_TRUE(parsed.IsArray());
  // A Number of "x" reads as 0.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(description, "");
  // "TRUE" reads as true, while "1" and "yes" read as false.
  EXPECT_TRUE(Sections(parsed).At(1, 0).AsBoolean());
  EXPECT_FALSE(Sections(parsed).At(2, 0).AsBoolean());
  // " 2 " reads as 2 and "abc" as 0.
  EXPECT_EQ(Lines(parsed, 0).At(1, 0).AsInteger(), 2);
  EXPECT_EQ(Lines(parsed, 0).At(2, 0).AsInteger(), 0);
  EXPECT_FALSE(Lines(parsed, 0).At(4, 0).AsBoolean());
  const TSafeArray& column = Columns(parsed, 0, 0);
  EXPECT_TRUE(column.At(1, 0).AsBoolean());
  // A negative length stays as written.
  EXPECT_EQ(column.At(2, 0).AsInteger(), -3);
  EXPECT_EQ(column.At(6, 0).AsInteger(), 12);
  EXPECT_TRUE(column.At(7, 0).AsBoolean());
  EXPECT_FALSE(column.At(8, 0).AsBoolean());
  EXPECT_EQ(column.At(12, 0).AsInteger(), 1);
  const TSafeArray& field = Fields(parsed, 0, 0, 0);
  EXPECT_EQ(field.At(0, 0).AsString(), "F");
  EXPECT_EQ(field.At(3, 0).AsInteger(), 1);
  EXPECT_EQ(field.At(4, 0).AsString(), "NFD=2");
  // A missing IsParameter leaves an empty string in column 5.
  EXPECT_EQ(field.At(5, 0).AsString(), "");
  EXPECT_EQ(field.At(6, 0).AsString(), "[");
  EXPECT_EQ(field.At(7, 0).AsString(), "]");
  EXPECT_EQ(field.At(8, 0).AsString(), "7");
}

TEST(TemplateXmlTest, PathsTakeTheFirstTemplateAndDescendantsInDocumentOrder) {
  const char xml[] = R"(<Root>
    <Wrapper><Template Number="1" Description="first">
      <Section Name="A"><Group><CompositeString MinRows="1" MaxRows="1">
        <CompositeField Length="2"><Field Value="a1"/></CompositeField>
      </CompositeString></Group></Section>
      <Group><Section Name="B"/></Group>
    </Template></Wrapper>
    <Template Number="2" Description="second"><Section Name="C"/></Template>
  </Root>)";
  int32_t number = -1;
  std::string description;
  const Variant parsed = ParseTemplateXml(xml, number, description);
  ASSERT_TRUE(parsed.IsArray());
  // Only the first Template in document order is read, even inside a wrapper, and its sections and
  // lines are found at any depth below it, so the section inside Group still counts while the
  // second Template is ignored.
  EXPECT_EQ(number, 1);
  EXPECT_EQ(description, "first");
  ASSERT_EQ(Sections(parsed).HighBound(2), 1);
  EXPECT_EQ(Sections(parsed).At(0, 0).AsString(), "A");
  EXPECT_EQ(Sections(parsed).At(0, 1).AsString(), "B");
  // A childless node leaves an empty table, so the section prints nothing instead of failing.
  EXPECT_EQ(Lines(parsed, 1).HighBound(2), -1);
  // Section A prints its two-character column as "a1"; B adds no rows.
  EXPECT_EQ(RenderTemplateText(parsed.Array().At(2), MakeData({{"A", {}}, {"B", {}}}), 20),
            Rows({"a1"}));
}

TEST(TemplateXmlTest, DocumentsWithoutATemplateGiveNothing) {
  struct Case {
    const char* what;
    std::string xml;
    std::string error;
  } cases[] = {
      {"no sections", R"(<Template Number="3"><Other/></Template>)",
       "Ошибка шаблона. Список секций пуст."},
      {"no template", "<Templates/>", "Ошибка шаблона: нет элемента Template"},
      {"not XML", "plain text", "Ошибка шаблона: XML не читается: "},
      {"broken after a good start", R"(<Template><Section Name="S"></Template>)",
       "Ошибка шаблона: XML не читается: "},
      {"empty", "", "Ошибка шаблона: XML не читается: "},
      {"too deep", std::string(300 * 3, ' '), "Ошибка шаблона: вложенность XML больше 256"},
  };
  std::string deep = "<Template><Section Name=\"S\">";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  // The entry is replaced by 300 nested elements inside a section, past the depth of 256 named in
  // the message.
  cases[5].xml = deep + "</Section></Template>";
  for (const Case& c : cases) {
    int32_t number = -1;
    std::string description, error;
    EXPECT_TRUE(ParseTemplateXml(c.xml, number, description, &error).IsEmpty()) << c.what;
    // Only the prefix is compared, since for unreadable XML the parser's own message follows it.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
  }
}

TEST(TemplateXmlTest, ExplodingNestingIsRefused) {
  // Nested sections, lines and columns multiply the rows the descendant paths select.
  std::string xml = "<Template>";
  // If every level selects all its descendants, 40 sections each reaching 40 lines give 1600 line
  // rows, and 40 columns under each give 64000, past the 20000 limit.
  for (int i = 0; i < 40; ++i) xml += "<Section>";
  for (int i = 0; i < 40; ++i) xml += "<CompositeString>";
  for (int i = 0; i < 40; ++i) xml += "<CompositeField>";
  for (int i = 0; i < 40; ++i) xml += "<Field/>";
  for (int i = 0; i < 40; ++i) xml += "</CompositeField>";
  for (int i = 0; i < 40; ++i) xml += "</CompositeString>";
  for (int i = 0; i < 40; ++i) xml += "</Section>";
  xml += "</Template>";
  int32_t number = -1;
  std::string description, error;
  EXPECT_TRUE(ParseTemplateXml(xml, number, description, &error).IsEmpty());
  EXPECT_EQ(error, "Ошибка шаблона: больше 20000 строк в таблицах");
}

TEST(TemplateXmlTest, ReadsAFileNamedBySource) {
  const std::string path = ::testing::TempDir() + "/korund_template_test.xml";
  {
    std::ofstream out(path);
    out << kCashierTemplate;
  }
  int32_t number = -1;
  std::string description;
  // A source that names an existing file is read from that file; once it is removed, the same
  // string is taken as XML text and gives nothing.
  EXPECT_TRUE(ParseTemplateXml(path, number, description).IsArray());
  EXPECT_EQ(number, 5);
  std::remove(path.c_str());
  EXPECT_TRUE(ParseTemplateXml(path, number, description).IsEmpty());
}

}  // namespace
}  // namespace korund
