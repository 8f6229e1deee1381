/*
 * Implements the template page printer on a QPrinter and a QPainter. BeginDoc chooses the output,
 * creates both objects and must run before any other call. The template engine then asks for page
 * height, resolution and text sizes and draws text boxes, and EndDoc finishes the document.
 */
#include "ui/page_printer.h"

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "core/exception.h"
#include "templates/template_obj.h"
#include "ui/application.h"

namespace korund {

TQtPagePrinter::TQtPagePrinter(std::string pdfFile) : FPdfFile(std::move(pdfFile)) {}

TQtPagePrinter::~TQtPagePrinter() {
  // Ends a document that was begun but never finished with EndDoc.
  if (FPainter && FPainter->isActive()) FPainter->end();
}

void TQtPagePrinter::BeginDoc() {
  EnsureApplication();
  // An empty file name on a machine with no default printer switches output to the temporary PDF,
  // which OutputFile then reports.
  if (FPdfFile.empty() && QPrinterInfo::defaultPrinter().isNull())
    FPdfFile = QDir::temp().filePath("template.pdf").toStdString();
  // In high resolution, coordinates and heights are in printer pixels; DpiX and DpiY convert
  // between millimetres and pixels.
  FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!FPdfFile.empty()) {
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
    FPrinter->setOutputFileName(QString::fromStdString(FPdfFile));
  }
  FPainter = std::make_unique<QPainter>();
  // If the painter cannot start on the printer or the file, an Exception is thrown and nothing is
  // drawn.
  if (!FPainter->begin(FPrinter.get()))
    throw Exception("Не удалось начать печать документа по шаблону");
  // A fixed-pitch font keeps the template's columns aligned as on the receipt tape.
  QFont font("Monospace", 10);
  font.setStyleHint(QFont::TypeWriter);
  FPainter->setFont(font);
}

void TQtPagePrinter::EndDoc() {
  if (FPainter && FPainter->isActive()) FPainter->end();
}

void TQtPagePrinter::NewPage() {
  if (!FPrinter->newPage()) throw Exception("Не удалось начать новую страницу");
}

int32_t TQtPagePrinter::PageHeight() {
  return FPrinter->height();
}
int32_t TQtPagePrinter::DpiX() {
  return FPrinter->logicalDpiX();
}
int32_t TQtPagePrinter::DpiY() {
  return FPrinter->logicalDpiY();
}

void TQtPagePrinter::SetFontStyle(bool bold, bool italic, bool underline) {
  QFont font = FPainter->font();
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  FPainter->setFont(font);
}

int32_t TQtPagePrinter::TextWidth(const std::string& text) {
  return FPainter->fontMetrics().horizontalAdvance(QString::fromStdString(text));
}

int32_t TQtPagePrinter::TextHeight(const std::string& /*text*/) {
  // One line's height in the current font, whatever the text.
  return FPainter->fontMetrics().height();
}

void TQtPagePrinter::DrawText(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              const std::string& text, bool inverted) {
  const QRect rect(QPoint(left, top), QPoint(right, bottom));
  // The box is filled first, black when inverted and white otherwise, so the text always stands on
  // a solid background.
  FPainter->fillRect(rect, inverted ? Qt::black : Qt::white);
  FPainter->setPen(inverted ? Qt::white : Qt::black);
  FPainter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(text));
}

void PrintTemplateOnPages(const Variant& sections, const Variant& data, int32_t maxRowLength,
                          int32_t leftMm, int32_t topMm, TQtPagePrinter& printer) {
  TTemplateObj document;
  // A new template object is used on each call, so no state carries over from one print to the
  // next.
  document.PrintDocumentText(sections, data, maxRowLength, leftMm, topMm, printer);
}

}  // namespace korund
