// Read access to the two-dimensional tables of a template and of its data, with errors that
// say which table and which cell is wrong.
//
// A table is a [column, row] array; rows run from the lower bound to the upper bound of
// dimension 2, columns are addressed from 0. Every failure raises ETemplateError.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace korund {

class TTableView {
 public:
  // `what` names the table in messages ("поля колонки"); `columns` is the least number of
  // columns (indices 0 to columns - 1) the table must have.
  TTableView(const Variant& table, int32_t columns, std::string what);

  int32_t FirstRow() const { return FRows.Lower; }
  int32_t LastRow() const { return FRows.Upper; }
  // The upper bound of dimension 1.
  int32_t LastColumn() const { return FColumns.Upper; }

  const Variant& Cell(int32_t column, int32_t row) const;
  std::string Text(int32_t column, int32_t row) const;
  int32_t Integer(int32_t column, int32_t row) const;
  bool Boolean(int32_t column, int32_t row) const;

 private:
  [[noreturn]] void CellError(int32_t column, int32_t row, const std::exception& e) const;

  const TSafeArray* FArray = nullptr;
  TArrayBound FColumns, FRows;
  std::string FWhat;
};

// The variant a chain of by-reference variants points at (the value itself when it is none).
const Variant& Dereferenced(const Variant& value);

}  // namespace korund
