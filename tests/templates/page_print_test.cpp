/*
 * Tests printing a template through TTemplatePagePrinter. TFakePrinter logs every call and
 * measures text in fixed units, so each expected log spells out positions, styles, inversion and
 * page breaks. The second test checks that an error thrown while printing still ends the print
 * job.
 */
#include <gtest/gtest.h>

#include "template_builder.h"
#include "templates/page_printer.h"
#include "templates/template_error.h"
#include "templates/template_obj.h"

namespace korund {
namespace {

using namespace korund::test;

// Records the drawing; every character is 10 units wide, a row 12 units high.
class TFakePrinter : public TTemplatePagePrinter {
 public:
  void BeginDoc() override { Log += "begin;"; }
  void EndDoc() override { Log += "end;"; }
  void NewPage() override { Log += "page;"; }
  int32_t PageHeight() override { return 100; }
  int32_t DpiX() override { return 254; }
  int32_t DpiY() override { return 127; }
  // The style is stored and added to each later DrawText entry, so the log shows each column's own
  // bold, italic and underline flags.
  void SetFontStyle(bool bold, bool italic, bool underline) override {
    FStyle = std::string(bold ? "b" : "") + (italic ? "i" : "") + (underline ? "u" : "");
  }
  int32_t TextWidth(const std::string& text) override {
    return static_cast<int32_t>(text.size()) * 10;
  }
  int32_t TextHeight(const std::string&) override { return 12; }
  void DrawText(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& text,
                bool inverted) override {
    // Each entry has the form [left,top-right,bottom style text], with ! marking inverted text.
    Log += "[" + std::to_string(left) + "," + std::to_string(top) + "-" + std::to_string(right) +
           "," + std::to_string(bottom) + " " + FStyle + (inverted ? "!" : "") + " " + text + "];";
  }

  std::string Log;

 private:
  std::string FStyle;
};

TEST(PagePrintTest, DrawsEachPieceAtTheCurrentPositionAndBreaksPages) {
  const Variant tmpl =
      MakeTemplate({{"S",
                     {{.MinRows = 1,
                       .MaxRows = 9,
                       .Columns = {{.Length = 2, .Bold = true, .Fields = {Text("abcdefghij")}},
                                   {.Length = 1, .Inversion = true, .Fields = {Text("Z")}}}}}}});
  TFakePrinter printer;
  TTemplateObj obj;
  // Margins: 2 mm at 254 dpi and 4 mm at 127 dpi are both 20 units.
  obj.PrintDocumentText(tmpl, MakeData({{"S", {}}}), 20, 2, 4, printer);
  // Xo, Yo and fH keep the margins and row height in printer units once printing is done, and
  // PrintMode is false after the call returns.
  EXPECT_EQ(obj.Xo, 20);
  EXPECT_EQ(obj.Yo, 20);
  EXPECT_EQ(obj.fH, 12);
  EXPECT_FALSE(obj.PrintMode);
  // Rows at 20, 32, 44, 56; the page holds rows while 100 - 20 >= y + 12.
  EXPECT_EQ(printer.Log,
            "begin;"
            "[20,20-40,32 b ab];[40,20-50,32 ! Z];"
            "[20,32-40,44 b cd];[40,32-50,44 !  ];"
            "[20,44-40,56 b ef];[40,44-50,56 !  ];"
            "[20,56-40,68 b gh];[40,56-50,68 !  ];"
            "[20,68-40,80 b ij];[40,68-50,80 !  ];page;"
            "end;");
}

TEST(PagePrintTest, TheJobEndsWhenAnErrorEscapes) {
  TFakePrinter printer;
  TTemplateObj obj;
  const Variant tmpl = MakeTemplate({{"S", {{.Columns = {{.Length = 2, .Fields = {Text("x")}}}}}}});
  EXPECT_THROW(obj.PrintDocumentText(tmpl, Variant("no table"), 20, 0, 0, printer), ETemplateError);
  // The data is not a table, so the call throws, yet EndDoc is still logged after BeginDoc.
  EXPECT_EQ(printer.Log, "begin;end;");
}

}  // namespace
}  // namespace korund
