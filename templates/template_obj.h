// The template engine: a document template as a tree of sections, lines, columns and fields,
// built from the template's array form, filled with a data array and rendered as rows of text.
//
// `Prepare` and `ApplyData` throw ETemplateError for a template or data array of the wrong
// shape (naming the table and cell) and for a document that would exceed the engine's limits
// below; nothing else about bad data raises (unknown sections and parameters are ignored). A
// `TTemplateObj` belongs to the one call that renders it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"

namespace korund {

class TTemplateObj;
class TSectionItem;
class TBaseList;
class TTemplatePagePrinter;

// Limits that keep a malformed template or data array from exhausting memory or time.
// The row width of a section, and every column width, is clamped to this many characters.
constexpr int32_t kMinRowLength = 20;
constexpr int32_t kMaxRowLength = 1024;
// A line takes at most this many rows (`MinRows` and `MaxRows` are clamped to 0..this).
constexpr int32_t kMaxLineRows = 1000;
// A rendered document of more bytes than this is refused with an error.
constexpr int64_t kMaxDocumentBytes = 16 * 1024 * 1024;

// The print control codes wrapped around each piece of column text: byte strings, each byte
// a character of the ANSI code page. All empty for the register's free-text printing.
struct TPrintControlCodes {
  std::string ESCBoldOn, ESCBoldOff;
  std::string ESCItalicOn, ESCItalicOff;
  std::string ESCUnderlineOn, ESCUnderlineOff;
  std::string ESCInversionOn, ESCInversionOff;
  std::string ESCBarcodeOn, ESCBarcodeOff;
  std::string ESCImageOn, ESCImageOff;
};

// `DisplayType` codes of a column.
enum TDisplayType : uint8_t { dtText = 0, dtBarcode = 1, dtImage = 2 };

class TBaseItem {
 public:
  explicit TBaseItem(TBaseList* collection);
  virtual ~TBaseItem() = default;
  TBaseItem(const TBaseItem&) = delete;
  TBaseItem& operator=(const TBaseItem&) = delete;

  // Deep copy of the template attributes from an item of the same class, re-homed to
  // `newSectionItem`; throws Exception "Не перекрыт" for an item of another class.
  virtual void AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem);
  virtual void ApplyData(const Variant& data);

  std::string SectionName() const;
  TBaseList* Collection() const { return FCollection; }

  TSectionItem* SectionItem = nullptr;  // not owned
  TTemplateObj* TemplateObj = nullptr;  // not owned

 private:
  TBaseList* FCollection;
};

class TBaseList {
 public:
  explicit TBaseList(TTemplateObj* templateObj) : TemplateObj(templateObj) {}
  virtual ~TBaseList() = default;
  TBaseList(const TBaseList&) = delete;
  TBaseList& operator=(const TBaseList&) = delete;

  // Each item's `ApplyData` in order.
  virtual void ApplyData(const Variant& data);
  virtual std::string GetText() const { return std::string(); }

  virtual int32_t Count() const = 0;
  virtual TBaseItem& BaseItem(int32_t index) const = 0;

  TTemplateObj* TemplateObj;  // not owned
};

// A list that creates and owns items of one class.
template <class TItem>
class TItemList : public TBaseList {
 public:
  using TBaseList::TBaseList;

  int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
  TBaseItem& BaseItem(int32_t index) const override { return GetItem(index); }
  // The item at a 0-based position; throws ETemplateError when there is none.
  TItem& GetItem(int32_t index) const;
  TItem& Add() {
    FItems.push_back(std::make_unique<TItem>(this));
    return *FItems.back();
  }
  void Clear() { FItems.clear(); }
  // Replaces the items with deep copies of the source list's items; nothing when `source` is
  // not a list of this class.
  void AssignWithSection(const TBaseList& source, TSectionItem* newSectionItem);

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 protected:
  std::vector<std::unique_ptr<TItem>> FItems;
};

// One piece of text of a column: fixed text, or a parameter filled from the data.
class TFieldItem : public TBaseItem {
 public:
  using TBaseItem::TBaseItem;
  void AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem) override;
  // Takes the value of the parameter from a section's parameters table (2 columns).
  void ApplyData(const Variant& sectionParameters) override;

  std::string Name;
  bool Fixed = false;
  bool Predefined = false;
  int32_t Type_ = 0;
  std::string Format;
  bool IsParameter = false;
  std::string Prefix;
  std::string Postfix;
  std::string Value;
  bool ParamValueIsPresent = false;
};

class TFieldList : public TItemList<TFieldItem> {
 public:
  using TItemList::TItemList;
  void Prepare(TSectionItem* sectionItem, const Variant& SAFields);
  // Prefix, value and postfix of every field, in order.
  std::string GetText() const override;
};

// One column of a line.
class TCompositeFieldItem : public TBaseItem {
 public:
  explicit TCompositeFieldItem(TBaseList* collection);
  void AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem) override;
  void ApplyData(const Variant& sectionParameters) override;

  // The print control codes around a piece of this column (from the section list's codes).
  std::string GetFormatOn() const;
  std::string GetFormatOff() const;

  bool Fixed = false;
  bool Resizable = false;
  int32_t Length = 0;
  int32_t HorizontalAlign = 0;
  int32_t VerticalAlign = 0;
  int32_t TextPlacement = 0;
  uint8_t FontSize = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Inversion = false;
  uint8_t DisplayType = dtText;
  TFieldList Fields;
  std::string FieldText;
  std::string FormattedText;
  int32_t CurrentLength = 0;
};

class TCompositeFieldList : public TItemList<TCompositeFieldItem> {
 public:
  using TItemList::TItemList;
  void Prepare(TSectionItem* sectionItem, const Variant& SACompositeFields);
  // True when no field of the line is a parameter, or when at least one parameter got a value.
  bool ParamValuesIsPresent() const;
};

// One logical line of a section; it takes one or more rows.
class TCompositeStringItem : public TBaseItem {
 public:
  explicit TCompositeStringItem(TBaseList* collection);
  void AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem) override;
  void ApplyData(const Variant& sectionParameters) override;

  // The line layout, in this order: column widths, row count, rows.
  void CalcFieldLengths();
  void CalcRows();
  void BuildRows();

  bool Fixed = false;
  int32_t MinRows = 0;
  int32_t MaxRows = 0;
  bool PrintEmptyData = false;
  TCompositeFieldList CompositeFields;
  std::vector<std::string> RowText;
  int32_t CurrentRows = 0;
  bool DataIsPresent = false;
};

class TCompositeStringList : public TItemList<TCompositeStringItem> {
 public:
  using TItemList::TItemList;
  void Prepare(TSectionItem* sectionItem, const Variant& SACompositeStrings);
  // Every row of every line, each followed by CR LF.
  std::string GetText() const override;
};

class TSectionItem : public TBaseItem {
 public:
  explicit TSectionItem(TBaseList* collection);
  void AssignWithSection(const TBaseItem& source, TSectionItem* newSectionItem) override;
  void ApplyData(const Variant& sectionParameters) override;

  std::string Name;
  bool Fixed = false;
  bool Predefined = false;
  TCompositeStringList CompositeStrings;
  int32_t DataIndex = -1;
  int32_t MaxRowLength = 32;
};

class TSectionList : public TItemList<TSectionItem>, public TPrintControlCodes {
 public:
  using TItemList::TItemList;
  // Appends one section per row of the sections table (4 columns).
  void Prepare(const Variant& SASections, int32_t maxRowLength);
  // Renders the sections the data rows name, in the order of the rows, into `Text`.
  void ApplyData(const Variant& TemplateParameters) override;
  std::string GetText() const override { return Text; }
  // The first section whose name equals `name` without regard to letter case, or null.
  TSectionItem* FindSection(const std::string& name) const;

  std::string Text;
};

class TTemplateObj {
 public:
  TTemplateObj();
  TTemplateObj(const TTemplateObj&) = delete;
  TTemplateObj& operator=(const TTemplateObj&) = delete;

  // Builds the tree from a sections table for rows of `maxRowLength` characters (at least
  // 20). Appends: prepare an object once.
  void Prepare(const Variant& SATemplate, int32_t maxRowLength);
  // Fills the prepared tree with one data array and returns the text.
  std::string ApplyData(const Variant& SAData);
  // Prepare, the print control codes, then ApplyData.
  std::string GetPlainText(const Variant& SATemplate, const Variant& SAData, int32_t maxRowLength,
                           const TPrintControlCodes& codes);

  // Draws the filled template on a page printer, `leftIn` and `topIn` millimetres from the
  // page's left and top edges. The print job ends also when an error escapes.
  void PrintDocumentText(const Variant& SATemplate, const Variant& SAData, int32_t maxRowLength,
                         int32_t leftIn, int32_t topIn, TTemplatePagePrinter& printer);
  // Page printer mode: draws one piece of a column at the current position and moves right.
  void PrintText(const std::string& text, const TCompositeFieldItem& fieldItem);
  // Page printer mode: back to the left margin of the next row, or to a new page.
  void NextRow();

  int32_t TemplateNumber = 0;
  std::string TemplateDescription;
  TSectionList Sections;
  bool PrintMode = false;
  int32_t Ho = 0;
  int32_t fH = 0;
  int32_t CurY = 0;
  int32_t CurX = 0;
  int32_t Xo = 0;
  int32_t Yo = 0;

 private:
  TTemplatePagePrinter* FPrinter = nullptr;
};

// One complete rendering: a new engine object prepared with the sections table for rows of
// `maxRowLength` characters, filled with the data; returns the text (rows ending in CR LF).
std::string RenderTemplateText(const Variant& SATemplate, const Variant& SAData,
                               int32_t maxRowLength, const TPrintControlCodes& codes = {});

}  // namespace korund
