// Builds template and data arrays for the template tests from short descriptions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/variant.h"

namespace korund::test {

// One row of a column's fields table. Type is the field-type code; the render tests use 1 for
// numbers, 2 for dates and 6 for hex text. Value is the field's own value, and it is converted
// when the template is prepared.
struct FieldSpec {
  std::string Name;
  int32_t Type = 0;
  std::string Format;
  bool IsParameter = false;
  std::string Prefix, Postfix;
  Variant Value;
};

// A fixed-text field with no name that is not a parameter.
inline FieldSpec Text(std::string value) {
  return FieldSpec{.Value = Variant(std::move(value))};
}
// A parameter field, filled from the data row's parameter with the same name.
inline FieldSpec Param(std::string name, int32_t type = 0, std::string format = {}) {
  return FieldSpec{
      .Name = std::move(name), .Type = type, .Format = std::move(format), .IsParameter = true};
}

// Length is the width in characters, or the column's weight in the free width when Resizable. A
// column with a Length of 0 or below is left out.
struct ColumnSpec {
  bool Resizable = false;
  int32_t Length = 0;
  int32_t HAlign = 0, VAlign = 0, Placement = 0;
  bool Bold = false, Italic = false, Underline = false, Inversion = false;
  int32_t DisplayType = 0;
  std::vector<FieldSpec> Fields;
};

// A line prints one row unless MinRows or MaxRows is changed.
struct LineSpec {
  int32_t MinRows = 1, MaxRows = 1;
  bool PrintEmptyData = false;
  std::vector<ColumnSpec> Columns;
};

struct SectionSpec {
  std::string Name;
  std::vector<LineSpec> Lines;
};

// A nine-column table addressed as At(column, row), with one row per field. Columns 1 and 2 are
// always written as false.
inline Variant FieldsTable(const std::vector<FieldSpec>& fields) {
  TSafeArray t = TSafeArray::Table(9, static_cast<int32_t>(fields.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(fields.size()); ++r) {
    const FieldSpec& f = fields[r];
    t.At(0, r) = Variant(f.Name);
    t.At(1, r) = Variant(false);
    t.At(2, r) = Variant(false);
    t.At(3, r) = Variant(f.Type);
    t.At(4, r) = Variant(f.Format);
    t.At(5, r) = Variant(f.IsParameter);
    t.At(6, r) = Variant(f.Prefix);
    t.At(7, r) = Variant(f.Postfix);
    t.At(8, r) = f.Value;
  }
  return Variant(std::move(t));
}

// Column 6 is written as 0, and column 11 holds the nested fields table. With withDisplayType
// false the table has twelve columns and no DisplayType, a form the render tests show is accepted.
inline Variant ColumnsTable(const std::vector<ColumnSpec>& columns, bool withDisplayType = true) {
  TSafeArray t = TSafeArray::Table(withDisplayType ? 13 : 12, static_cast<int32_t>(columns.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(columns.size()); ++r) {
    const ColumnSpec& c = columns[r];
    t.At(0, r) = Variant(false);
    t.At(1, r) = Variant(c.Resizable);
    t.At(2, r) = Variant(c.Length);
    t.At(3, r) = Variant(c.HAlign);
    t.At(4, r) = Variant(c.VAlign);
    t.At(5, r) = Variant(c.Placement);
    t.At(6, r) = Variant(int32_t{0});
    t.At(7, r) = Variant(c.Bold);
    t.At(8, r) = Variant(c.Italic);
    t.At(9, r) = Variant(c.Underline);
    t.At(10, r) = Variant(c.Inversion);
    t.At(11, r) = FieldsTable(c.Fields);
    if (withDisplayType) t.At(12, r) = Variant(c.DisplayType);
  }
  return Variant(std::move(t));
}

// Column 0 is false, 1 holds MinRows, 2 MaxRows, 3 the columns table and 4 PrintEmptyData.
inline Variant LinesTable(const std::vector<LineSpec>& lines) {
  TSafeArray t = TSafeArray::Table(5, static_cast<int32_t>(lines.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(lines.size()); ++r) {
    t.At(0, r) = Variant(false);
    t.At(1, r) = Variant(lines[r].MinRows);
    t.At(2, r) = Variant(lines[r].MaxRows);
    t.At(3, r) = ColumnsTable(lines[r].Columns);
    t.At(4, r) = Variant(lines[r].PrintEmptyData);
  }
  return Variant(std::move(t));
}

// Each section row holds its name, two false flags and its lines table.
inline Variant MakeTemplate(const std::vector<SectionSpec>& sections) {
  TSafeArray t = TSafeArray::Table(4, static_cast<int32_t>(sections.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(sections.size()); ++r) {
    t.At(0, r) = Variant(sections[r].Name);
    t.At(1, r) = Variant(false);
    t.At(2, r) = Variant(false);
    t.At(3, r) = LinesTable(sections[r].Lines);
  }
  return Variant(std::move(t));
}

using Params = std::vector<std::pair<std::string, Variant>>;

inline Variant ParamsTable(const Params& params) {
  TSafeArray t = TSafeArray::Table(2, static_cast<int32_t>(params.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(params.size()); ++r) {
    t.At(0, r) = Variant(params[r].first);
    t.At(1, r) = params[r].second;
  }
  return Variant(std::move(t));
}

// Each data row pairs a section name with a two-column table of parameter names and values.
// Sections print in the order of these rows.
inline Variant MakeData(const std::vector<std::pair<std::string, Params>>& rows) {
  TSafeArray t = TSafeArray::Table(2, static_cast<int32_t>(rows.size()));
  for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
    t.At(0, r) = Variant(rows[r].first);
    t.At(1, r) = ParamsTable(rows[r].second);
  }
  return Variant(std::move(t));
}

// Rows of rendered text, each given without its CR LF.
inline std::string Rows(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\r\n";
  return text;
}

}  // namespace korund::test
