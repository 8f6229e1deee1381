/*
 * Builds a document from a template and its data as nested lists: sections hold lines, lines hold
 * columns, and columns hold fields. Prepare reads the template tables into these lists; ApplyData
 * fills parameter fields from the data, sizes each column, lays its text into rows and joins the
 * rows into text. In print mode each row piece is also drawn on a page printer as it is built.
 * Items reach the engine object through TemplateObj, which supplies control codes and the print
 * position, and their section through SectionItem, which supplies the row width.
 */
#include "templates/template_obj.h"

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "core/text.h"
#include "templates/field_layout.h"
#include "templates/field_value.h"
#include "templates/page_printer.h"
#include "templates/table_view.h"
#include "templates/template_error.h"
#include "templates/template_text.h"

namespace korund {
namespace {

// The base AssignWithSection throws this, and each override throws it on a source of another item
// type.
const char kNotOverridden[] = "Не перекрыт";

std::string Quoted(const std::string& name) {
  return "«" + name + "»";
}

int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

// A byte of the array form; values past 0..255 are no code the column knows.
uint8_t ByteCode(int32_t value) {
  // Out-of-range codes become 0, so a FontSize of 300 reads as 0.
  return value >= 0 && value <= 255 ? static_cast<uint8_t>(value) : 0;
}

// Nearest integer, halves to the even neighbour.
double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

bool IsControlOrBlank(char32_t c) {
  // Every code point up to the space counts, so tabs and line breaks are trimmed too.
  return c <= 32;
}

[[noreturn]] void DocumentTooLarge() {
  throw ETemplateError("Документ по шаблону слишком велик: больше " +
                       std::to_string(kMaxDocumentBytes / (1024 * 1024)) + " МБ текста");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bases

TBaseItem::TBaseItem(TBaseList* collection)
    : TemplateObj(collection ? collection->TemplateObj : nullptr), FCollection(collection) {}

void TBaseItem::AssignWithSection(const TBaseItem&, TSectionItem*) {
  throw Exception(kNotOverridden);
}

void TBaseItem::ApplyData(const Variant&) {}

std::string TBaseItem::SectionName() const {
  return SectionItem ? SectionItem->Name : std::string();
}

void TBaseList::ApplyData(const Variant& data) {
  for (int32_t i = 0; i < Count(); ++i) BaseItem(i).ApplyData(data);
}

template <class TItem>
TItem& TItemList<TItem>::GetItem(int32_t index) const {
  if (index < 0 || index >= Count())
    throw ETemplateError("Ошибка шаблона: нет элемента с номером " + std::to_string(index));
  return *FItems[static_cast<size_t>(index)];
}

template <class TItem>
void TItemList<TItem>::AssignWithSection(const TBaseList& source, TSectionItem* newSectionItem) {
  // A source list of another item type leaves this list untouched, while items given a wrong
  // source throw.
  const auto* list = dynamic_cast<const TItemList<TItem>*>(&source);
  if (!list) return;
  Clear();
  // Items are rebuilt rather than reused, and each copy is reattached to the new section.
  for (const auto& item : *list) Add().AssignWithSection(*item, newSectionItem);
}

template class TItemList<TFieldItem>;
template class TItemList<TCompositeFieldItem>;
template class TItemList<TCompositeStringItem>;
template class TItemList<TSectionItem>;

// ---------------------------------------------------------------------------------------------
// Fields

void TFieldItem::AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem) {
  const auto* src = dynamic_cast<const TFieldItem*>(&source);
  if (!src) throw Exception(kNotOverridden);
  Name = src->Name;
  Fixed = src->Fixed;
  Predefined = src->Predefined;
  Type_ = src->Type_;
  Format = src->Format;
  IsParameter = src->IsParameter;
  Prefix = src->Prefix;
  Postfix = src->Postfix;
  Value = src->Value;
  SectionItem = newSectionItem;
}

void TFieldItem::ApplyData(const Variant& sectionParameters) {
  // Cleared first so that a parameter missing from these data does not keep the flag from an
  // earlier application.
  ParamValueIsPresent = false;
  if (!IsParameter) return;
  // The table is re-read for every parameter field; column 0 is the parameter name and column 1
  // its value.
  const TTableView params(sectionParameters, 2, "параметры секции " + Quoted(SectionName()));
  for (int32_t j = params.FirstRow(); j <= params.LastRow(); ++j) {
    if (!SameTextNoCase(Name, params.Text(0, j))) continue;
    try {
      // Every row with a matching name overwrites Value, so the last match wins; the value is
      // converted and then formatted with the field's own format.
      Value = FormatFieldValue(ConvertFieldValue(params.Cell(1, j), Type_), Type_, Format);
    } catch (const EVariantError& e) {
      throw ETemplateError("Ошибка шаблона: параметр " + Quoted(Name) + " секции " +
                           Quoted(SectionName()) + ": " + e.what());
    }
    ParamValueIsPresent = true;
  }
}

void TFieldList::Prepare(TSectionItem* sectionItem, const Variant& SAFields) {
  // Columns 0 to 8 are name, fixed, predefined, type code, format, is-parameter, prefix, postfix
  // and default value.
  const TTableView table(SAFields, 9,
                         "поля колонки секции " + Quoted(sectionItem ? sectionItem->Name : ""));
  for (int32_t r = table.FirstRow(); r <= table.LastRow(); ++r) {
    TFieldItem& item = Add();
    item.SectionItem = sectionItem;
    item.Name = table.Text(0, r);
    item.Fixed = table.Boolean(1, r);
    item.Predefined = table.Boolean(2, r);
    item.Type_ = table.Integer(3, r);
    item.Format = table.Text(4, r);
    // The XML form keeps this column as the attribute's text; a missing attribute is false.
    const Variant& isParameter = table.Cell(5, r);
    item.IsParameter =
        isParameter.IsString() && isParameter.AsString().empty() ? false : table.Boolean(5, r);
    item.Prefix = table.Text(6, r);
    item.Postfix = table.Text(7, r);
    try {
      // The default value is converted by type but not formatted; only values from the data pass
      // through FormatFieldValue.
      item.Value = ConvertFieldValue(table.Cell(8, r), item.Type_).AsString();
    } catch (const EVariantError& e) {
      throw ETemplateError("Ошибка шаблона: значение поля " + Quoted(item.Name) + " секции " +
                           Quoted(sectionItem ? sectionItem->Name : "") + ": " + e.what());
    }
  }
}

std::string TFieldList::GetText() const {
  std::string text;
  for (const auto& field : FItems) {
    text += field->Prefix;
    text += field->Value;
    text += field->Postfix;
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Columns

TCompositeFieldItem::TCompositeFieldItem(TBaseList* collection)
    : TBaseItem(collection), Fields(TemplateObj) {}

void TCompositeFieldItem::AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem) {
  const auto* src = dynamic_cast<const TCompositeFieldItem*>(&source);
  if (!src) throw Exception(kNotOverridden);
  Fixed = src->Fixed;
  Resizable = src->Resizable;
  Length = src->Length;
  HorizontalAlign = src->HorizontalAlign;
  VerticalAlign = src->VerticalAlign;
  TextPlacement = src->TextPlacement;
  FontSize = src->FontSize;
  Bold = src->Bold;
  Italic = src->Italic;
  Underline = src->Underline;
  Inversion = src->Inversion;
  DisplayType = src->DisplayType;
  SectionItem = newSectionItem;
  Fields.AssignWithSection(src->Fields, newSectionItem);
}

void TCompositeFieldItem::ApplyData(const Variant& sectionParameters) {
  Fields.ApplyData(sectionParameters);
  FieldText = Fields.GetText();
}

std::string TCompositeFieldItem::GetFormatOn() const {
  if (!TemplateObj) return std::string();
  const TPrintControlCodes& codes = TemplateObj->Sections;
  // Codes are appended in a fixed order (bold, italic, underline, inversion, barcode, image), and
  // GetFormatOff uses the same order, not the reverse.
  std::string on;
  if (Bold) on += codes.ESCBoldOn;
  if (Italic) on += codes.ESCItalicOn;
  if (Underline) on += codes.ESCUnderlineOn;
  if (Inversion) on += codes.ESCInversionOn;
  if (DisplayType == dtBarcode) on += codes.ESCBarcodeOn;
  if (DisplayType == dtImage) on += codes.ESCImageOn;
  // The codes are taken as ANSI text and converted so they join the UTF-8 row text.
  return AnsiToUtf8(on);
}

std::string TCompositeFieldItem::GetFormatOff() const {
  if (!TemplateObj) return std::string();
  const TPrintControlCodes& codes = TemplateObj->Sections;
  std::string off;
  if (Bold) off += codes.ESCBoldOff;
  if (Italic) off += codes.ESCItalicOff;
  if (Underline) off += codes.ESCUnderlineOff;
  if (Inversion) off += codes.ESCInversionOff;
  if (DisplayType == dtBarcode) off += codes.ESCBarcodeOff;
  if (DisplayType == dtImage) off += codes.ESCImageOff;
  return AnsiToUtf8(off);
}

void TCompositeFieldList::Prepare(TSectionItem* sectionItem, const Variant& SACompositeFields) {
  const std::string section = Quoted(sectionItem ? sectionItem->Name : "");
  const TTableView table(SACompositeFields, 12, "колонки строки секции " + section);
  // Column 12, the display type, is optional: a table with exactly 12 columns leaves DisplayType
  // as it was.
  const bool hasDisplayType = table.LastColumn() > 11;
  for (int32_t r = table.FirstRow(); r <= table.LastRow(); ++r) {
    TCompositeFieldItem& item = Add();
    item.SectionItem = sectionItem;
    item.Fixed = table.Boolean(0, r);
    item.Resizable = table.Boolean(1, r);
    item.Length = table.Integer(2, r);
    item.HorizontalAlign = table.Integer(3, r);
    item.VerticalAlign = table.Integer(4, r);
    item.TextPlacement = table.Integer(5, r);
    item.FontSize = ByteCode(table.Integer(6, r));
    item.Bold = table.Boolean(7, r);
    item.Italic = table.Boolean(8, r);
    item.Underline = table.Boolean(9, r);
    item.Inversion = table.Boolean(10, r);
    if (hasDisplayType) item.DisplayType = ByteCode(table.Integer(12, r));
    // Column 11 holds this column's own fields table, read by TFieldList::Prepare.
    item.Fields.Prepare(sectionItem, table.Cell(11, r));
  }
}

bool TCompositeFieldList::ParamValuesIsPresent() const {
  bool anyParameter = false;
  for (const auto& column : FItems)
    for (const auto& field : column->Fields) {
      if (!field->IsParameter) continue;
      if (field->ParamValueIsPresent) return true;
      anyParameter = true;
    }
  // True when some parameter field got a value, and also when the line has no parameter fields at
  // all, so a line of fixed text always prints.
  return !anyParameter;
}

// ---------------------------------------------------------------------------------------------
// Lines

TCompositeStringItem::TCompositeStringItem(TBaseList* collection)
    : TBaseItem(collection), CompositeFields(TemplateObj) {}

void TCompositeStringItem::AssignWithSection(const TBaseItem& source,
                                             TSectionItem* newSectionItem) {
  const auto* src = dynamic_cast<const TCompositeStringItem*>(&source);
  if (!src) throw Exception(kNotOverridden);
  Fixed = src->Fixed;
  MinRows = src->MinRows;
  MaxRows = src->MaxRows;
  PrintEmptyData = src->PrintEmptyData;
  SectionItem = newSectionItem;
  CompositeFields.AssignWithSection(src->CompositeFields, newSectionItem);
}

void TCompositeStringItem::ApplyData(const Variant& sectionParameters) {
  CompositeFields.ApplyData(sectionParameters);
  // A line whose parameters all went unfilled is dropped unless PrintEmptyData is set; its RowText
  // is emptied so GetText emits nothing for it.
  if (CompositeFields.ParamValuesIsPresent() || PrintEmptyData) {
    CalcFieldLengths();
    CalcRows();
    BuildRows();
  } else {
    RowText.clear();
  }
}

void TCompositeStringItem::CalcFieldLengths() {
  // Negative declared widths count as 0: such a column is left out of the line.
  int64_t fixed = 0, weights = 0;
  for (const auto& column : CompositeFields) {
    const int64_t length = std::max<int32_t>(column->Length, 0);
    (column->Resizable ? weights : fixed) += length;
  }
  // Without a section the line is 32 characters wide.
  const int64_t rowLength = SectionItem ? SectionItem->MaxRowLength : 32;
  const int64_t free = rowLength - fixed;
  // Resizable columns share what the fixed ones leave, in proportion to their declared lengths.
  // Row 32, fixed 10, resizable 3 and 5: free 22, ratio 2.75, widths RoundHalfEven(8.25) = 8 and
  // RoundHalfEven(13.75) = 14.
  const double ratio = weights > 0 ? static_cast<double>(free) / static_cast<double>(weights) : 0;
  int64_t used = 0;
  for (const auto& column : CompositeFields) {
    const int64_t length = std::max<int32_t>(column->Length, 0);
    if (column->Resizable) {
      double w = RoundHalfEven(static_cast<double>(length) * ratio);
      // Capping by what is left keeps rounding from overrunning the row: the second column above
      // may take at most 22 - 8 = 14.
      w = std::min(w, static_cast<double>(free - used));
      // When fixed columns exceed the row, free is negative and resizable columns get width 0.
      column->CurrentLength = static_cast<int32_t>(std::clamp(w, 0.0, double{kMaxRowLength}));
      used += column->CurrentLength;
    } else {
      column->CurrentLength = Clamp(length, 0, kMaxRowLength);
    }
  }
}

namespace {

// A column of width 0 has no room for text, and a wrapped one would divide its text by 0: both
// are left out of the line. A barcode or image that is cut to one row is never cut or padded
// to its width, so it prints its trimmed text whatever the width.
bool IsLeftOut(const TCompositeFieldItem& column) {
  return column.CurrentLength <= 0 &&
         (column.DisplayType == dtText || column.TextPlacement == tpWrap);
}

}  // namespace

void TCompositeStringItem::CalcRows() {
  const int32_t maxRows = Clamp(MaxRows, 0, kMaxLineRows);
  int64_t rows = Clamp(MinRows, 0, kMaxLineRows);
  for (const auto& column : CompositeFields) {
    int64_t need = 0;  // a column left out needs no row
    if (!IsLeftOut(*column)) {
      if (column->TextPlacement != tpWrap) {
        need = 1;
      } else {
        const int64_t length = static_cast<int64_t>(Utf8Length(column->FieldText));
        // Ceiling division: 25 characters in a column 10 wide need 3 rows.
        need = (length + column->CurrentLength - 1) / column->CurrentLength;
      }
    }
    // MaxRows caps the count after each column, so it wins over both MinRows and the text: MinRows
    // 1, MaxRows 2 and a column needing 3 rows give 2.
    rows = std::min<int64_t>(std::max(rows, need), maxRows);
  }
  CurrentRows = static_cast<int32_t>(rows);
}

void TCompositeStringItem::BuildRows() {
  const size_t rows = static_cast<size_t>(std::max(CurrentRows, 0));
  RowText.assign(rows, std::string());
  int64_t rowChars = 0;
  for (const auto& column : CompositeFields)
    if (column->DisplayType == dtText) rowChars += std::max(column->CurrentLength, 0);
  // The size check runs before any text is built, counting only text columns at their widths in
  // every row.
  if (rowChars * static_cast<int64_t>(rows) > kMaxDocumentBytes) DocumentTooLarge();

  std::vector<std::u32string> formatted;
  formatted.reserve(static_cast<size_t>(CompositeFields.Count()));
  for (const auto& column : CompositeFields) {
    std::u32string chars;
    if (!IsLeftOut(*column)) {
      chars = ToChars(column->FieldText);
      // Barcode and image text is trimmed of control characters and blanks at both ends but not
      // laid out.
      if (column->DisplayType != dtText) {
        size_t first = 0, last = chars.size();
        while (first < last && IsControlOrBlank(chars[first])) ++first;
        while (last > first && IsControlOrBlank(chars[last - 1])) --last;
        chars = chars.substr(first, last - first);
      } else {
        // A line break or other control character inside a row would break the row apart on
        // paper; it prints as a blank.
        for (char32_t& c : chars)
          if (c < 32 || c == 0x7F) c = U' ';
        // LayoutFieldText receives the width and row count, and the row loop below reads its
        // result in slices of that width.
        chars = LayoutFieldText(chars, column->CurrentLength, CurrentRows, column->TextPlacement,
                                column->VerticalAlign, column->HorizontalAlign);
      }
    }
    column->FormattedText = FromChars(chars);
    formatted.push_back(std::move(chars));
  }

  const bool printMode = TemplateObj && TemplateObj->PrintMode;
  for (size_t i = 0; i < rows; ++i) {
    size_t k = 0;
    for (const auto& column : CompositeFields) {
      const std::u32string& chars = formatted[k++];
      std::u32string_view piece;
      if (column->DisplayType == dtText) {
        const size_t w = static_cast<size_t>(std::max(column->CurrentLength, 0));
        // Row i of a text column is the slice from i*w of length w; a row past the text's end
        // gives nothing.
        if (i * w < chars.size()) piece = std::u32string_view(chars).substr(i * w, w);
      } else if (i == 0) {
        // A barcode or image prints whole, in the first row only.
        piece = chars;
      }
      // An empty piece adds neither text nor control codes.
      if (piece.empty()) continue;
      const std::string text = FromChars(piece);
      RowText[i] += column->GetFormatOn();
      RowText[i] += text;
      RowText[i] += column->GetFormatOff();
      // In print mode the piece is drawn in the column's style right after the previous piece.
      if (printMode) TemplateObj->PrintText(text, *column);
    }
    // Every row advances the print position, even one where no column drew.
    if (printMode) TemplateObj->NextRow();
  }
}

void TCompositeStringList::Prepare(TSectionItem* sectionItem, const Variant& SACompositeStrings) {
  const std::string section = Quoted(sectionItem ? sectionItem->Name : "");
  // Columns 0 to 4 are fixed, min rows, max rows, the columns table and the print-empty flag.
  const TTableView table(SACompositeStrings, 5, "строки секции " + section);
  for (int32_t r = table.FirstRow(); r <= table.LastRow(); ++r) {
    TCompositeStringItem& item = Add();
    item.SectionItem = sectionItem;
    item.Fixed = table.Boolean(0, r);
    item.MinRows = table.Integer(1, r);
    item.MaxRows = table.Integer(2, r);
    item.CompositeFields.Prepare(sectionItem, table.Cell(3, r));
    item.PrintEmptyData = table.Boolean(4, r);
  }
}

std::string TCompositeStringList::GetText() const {
  std::string text;
  for (const auto& line : FItems)
    for (const std::string& row : line->RowText) {
      text += row;
      // Every row ends with CR LF, the last one included.
      text += "\r\n";
    }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Sections

TSectionItem::TSectionItem(TBaseList* collection)
    : TBaseItem(collection), CompositeStrings(TemplateObj) {}

void TSectionItem::AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem) {
  const auto* src = dynamic_cast<const TSectionItem*>(&source);
  if (!src) throw Exception(kNotOverridden);
  Name = src->Name;
  Fixed = src->Fixed;
  Predefined = src->Predefined;
  DataIndex = src->DataIndex;
  MaxRowLength = src->MaxRowLength;
  SectionItem = newSectionItem;
  CompositeStrings.AssignWithSection(src->CompositeStrings, newSectionItem);
}

void TSectionItem::ApplyData(const Variant& sectionParameters) {
  CompositeStrings.ApplyData(sectionParameters);
}

void TSectionList::Prepare(const Variant& SASections, int32_t maxRowLength) {
  const TTableView table(SASections, 4, "список секций");
  for (int32_t r = table.FirstRow(); r <= table.LastRow(); ++r) {
    TSectionItem& item = Add();
    // The width is clamped per section to kMinRowLength..kMaxRowLength.
    item.MaxRowLength = Clamp(maxRowLength, kMinRowLength, kMaxRowLength);
    item.Name = table.Text(0, r);
    item.Fixed = table.Boolean(1, r);
    item.Predefined = table.Boolean(2, r);
    // The section's own address is passed down so its lines, columns and fields point at it.
    item.CompositeStrings.Prepare(&item, table.Cell(3, r));
  }
}

void TSectionList::ApplyData(const Variant& TemplateParameters) {
  Text.clear();
  // Data rows give a section name in column 0 and its parameters in column 1.
  const TTableView data(TemplateParameters, 2, "данные документа");
  std::string text;
  for (int32_t r = data.FirstRow(); r <= data.LastRow(); ++r) {
    TSectionItem* section = FindSection(data.Text(0, r));
    // Names that match no section are skipped; a name repeated in the data applies and emits its
    // section again with the new parameters.
    if (!section) continue;
    section->ApplyData(data.Cell(1, r));
    text += section->CompositeStrings.GetText();
    // The size check runs after each section, so the text may pass the limit by one section before
    // the error.
    if (static_cast<int64_t>(text.size()) > kMaxDocumentBytes) DocumentTooLarge();
  }
  // Text is assigned only on success; after an error it stays empty.
  Text = std::move(text);
}

TSectionItem* TSectionList::FindSection(const std::string& name) const {
  for (const auto& section : FItems)
    if (SameTextNoCase(section->Name, name)) return section.get();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The engine object

TTemplateObj::TTemplateObj() : Sections(this) {}

void TTemplateObj::Prepare(const Variant& SATemplate, int32_t maxRowLength) {
  Sections.Prepare(SATemplate, maxRowLength);
}

std::string TTemplateObj::ApplyData(const Variant& SAData) {
  Sections.ApplyData(SAData);
  return Sections.GetText();
}

std::string TTemplateObj::GetPlainText(const Variant& SATemplate, const Variant& SAData,
                                       int32_t maxRowLength, const TPrintControlCodes& codes) {
  Prepare(SATemplate, maxRowLength);
  // Sections is itself the control-code set columns read; it is set after Prepare and before
  // ApplyData, which embeds the codes in the rows.
  static_cast<TPrintControlCodes&>(Sections) = codes;
  return ApplyData(SAData);
}

void TTemplateObj::PrintDocumentText(const Variant& SATemplate, const Variant& SAData,
                                     int32_t maxRowLength, int32_t leftIn, int32_t topIn,
                                     TTemplatePagePrinter& printer) {
  PrintMode = true;
  Prepare(SATemplate, maxRowLength);
  printer.BeginDoc();
  // FPrinter is set only after BeginDoc returns, so PrintText and NextRow do nothing until the job
  // has started.
  FPrinter = &printer;
  try {
    Ho = printer.PageHeight();
    // Margins convert from millimetres: dots per inch / 2.54 gives dots per centimetre, times
    // leftIn / 10 centimetres. At 600 dpi a 20 mm margin is lround(472.44) = 472 dots.
    Xo = static_cast<int32_t>(std::lround(printer.DpiX() / 2.54 * leftIn / 10));
    Yo = static_cast<int32_t>(std::lround(printer.DpiY() / 2.54 * topIn / 10));
    CurX = Xo;
    CurY = Yo;
    // The height of "A" is used as the height of every row.
    fH = printer.TextHeight("A");
    ApplyData(SAData);
  } catch (...) {
    // On any exception the printer is released and the job ended before rethrowing, as the printer
    // interface requires.
    FPrinter = nullptr;
    PrintMode = false;
    printer.EndDoc();
    throw;
  }
  FPrinter = nullptr;
  PrintMode = false;
  printer.EndDoc();
}

void TTemplateObj::PrintText(const std::string& text, const TCompositeFieldItem& fieldItem) {
  if (!FPrinter) return;
  FPrinter->SetFontStyle(fieldItem.Bold, fieldItem.Italic, fieldItem.Underline);
  const int32_t w = FPrinter->TextWidth(text);
  FPrinter->DrawText(CurX, CurY, CurX + w, CurY + fH, text, fieldItem.Inversion);
  // Pieces of a row are placed left to right by their measured widths, not by column widths.
  CurX += w;
}

void TTemplateObj::NextRow() {
  if (!FPrinter) return;
  CurX = Xo;
  CurY += fH;
  // A new page starts when the next row would end past the page height less the top margin.
  if (Ho - Yo < CurY + fH) {
    CurY = Yo;
    FPrinter->NewPage();
  }
}

std::string RenderTemplateText(const Variant& SATemplate, const Variant& SAData,
                               int32_t maxRowLength, const TPrintControlCodes& codes) {
  // A fresh object per call: Prepare only adds to the lists, so a reused object would keep the
  // previous template's sections.
  TTemplateObj templateObj;
  return templateObj.GetPlainText(SATemplate, SAData, maxRowLength, codes);
}

}  // namespace korund
