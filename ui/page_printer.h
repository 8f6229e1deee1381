// A template drawn on a page printer through Qt: the system's default printer, or a PDF file
// when one is named or no printer is configured.
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"
#include "templates/page_printer.h"

class QPainter;
class QPrinter;

namespace korund {

class TQtPagePrinter : public TTemplatePagePrinter {
 public:
  // `pdfFile` empty: the default printer, or "template.pdf" in the temporary folder when the
  // machine has no printer.
  explicit TQtPagePrinter(std::string pdfFile = std::string());
  ~TQtPagePrinter() override;

  void BeginDoc() override;
  void EndDoc() override;
  void NewPage() override;
  int32_t PageHeight() override;
  int32_t DpiX() override;
  int32_t DpiY() override;
  void SetFontStyle(bool bold, bool italic, bool underline) override;
  int32_t TextWidth(const std::string& text) override;
  int32_t TextHeight(const std::string& text) override;
  void DrawText(int32_t left, int32_t top, int32_t right, int32_t bottom, const std::string& text,
                bool inverted) override;

  // Where the document went: the PDF file, or empty for a printer.
  const std::string& OutputFile() const { return FPdfFile; }

 private:
  std::string FPdfFile;
  std::unique_ptr<QPrinter> FPrinter;
  std::unique_ptr<QPainter> FPainter;
};

// Fills the template with the data and draws it `leftMm` and `topMm` millimetres from the
// page's edges. Throws Exception when printing cannot start or the template is wrong.
void PrintTemplateOnPages(const Variant& sections, const Variant& data, int32_t maxRowLength,
                          int32_t leftMm, int32_t topMm, TQtPagePrinter& printer);

}  // namespace korund
