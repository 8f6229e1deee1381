/*
 * Wraps a two-dimensional variant array so template code can read cells by column and row,
 * checking its shape once on construction and each index on every read; failures become
 * ETemplateError carrying the table's name and the cell's coordinates.
 */
#include "templates/table_view.h"

#include "templates/template_error.h"

namespace korund {

const Variant& Dereferenced(const Variant& value) {
  const Variant* v = &value;
  // Bounded: a reference chain longer than this is a loop or an attack.
  for (int depth = 0; depth < 16 && v->IsByRef() && !v->IsArray() && v->BaseType() == varVariant;
       ++depth)
    v = static_cast<const Variant*>(v->RefPointer());
  // After 16 hops the variant reached is returned as it stands, by-reference or not.
  return *v;
}

TTableView::TTableView(const Variant& table, int32_t columns, std::string what)
    : FWhat(std::move(what)) {
  const Variant& v = Dereferenced(table);
  if (!v.IsArray()) throw ETemplateError("Ошибка шаблона: " + FWhat + " — не таблица");
  FArray = &v.Array();
  if (FArray->DimCount() != 2)
    throw ETemplateError("Ошибка шаблона: " + FWhat + " — не двумерный массив");
  FColumns = FArray->Bound(1);
  FRows = FArray->Bound(2);
  // The column check runs only when there are rows, so an empty table passes whatever its column
  // bounds.
  if (FRows.Count() > 0 && (FColumns.Lower > 0 || FColumns.Upper < columns - 1))
    throw ETemplateError("Ошибка шаблона: " + FWhat + " — нужно не меньше " +
                         std::to_string(columns) + " колонок, начиная с колонки 0");
}

const Variant& TTableView::Cell(int32_t column, int32_t row) const {
  if (column < FColumns.Lower || column > FColumns.Upper || row < FRows.Lower || row > FRows.Upper)
    throw ETemplateError("Ошибка шаблона: " + FWhat + " — нет ячейки (" + std::to_string(column) +
                         ", " + std::to_string(row) + ")");
  // Columns vary fastest: with columns 0..2 and rows from 0, cell (1, 2) is item 1 + 2 * 3 = 7.
  const size_t offset = static_cast<size_t>(column - FColumns.Lower) +
                        static_cast<size_t>(row - FRows.Lower) * FColumns.Count();
  return Dereferenced(FArray->Items()[offset]);
}

std::string TTableView::Text(int32_t column, int32_t row) const {
  try {
    return Cell(column, row).AsString();
  } catch (const EVariantError& e) {
    // Only EVariantError is wrapped here; Cell's own range error passes through unchanged.
    CellError(column, row, e);
  }
}

int32_t TTableView::Integer(int32_t column, int32_t row) const {
  try {
    return Cell(column, row).AsInteger();
  } catch (const EVariantError& e) {
    CellError(column, row, e);
  }
}

bool TTableView::Boolean(int32_t column, int32_t row) const {
  try {
    return Cell(column, row).AsBoolean();
  } catch (const EVariantError& e) {
    CellError(column, row, e);
  }
}

void TTableView::CellError(int32_t column, int32_t row, const std::exception& e) const {
  throw ETemplateError("Ошибка шаблона: " + FWhat + ", колонка " + std::to_string(column) +
                       ", строка " + std::to_string(row) + ": " + e.what());
}

}  // namespace korund
