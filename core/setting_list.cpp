/*
 * Keeps the settings in a vector in declaration order and finds them by a linear, ASCII
 * case-insensitive search that stops at the first match. GetValue, SetValue, GetReadOnly and a
 * repeated AddSetting all go through Find. The pointers that Find and At hand out point into the
 * vector, so adding a new setting may move the items and invalidate pointers taken earlier. The
 * exchange form carries the whole list out as a seven-column table, and applying it back changes
 * only the values of rows whose ID is known.
 */
#include "core/setting_list.h"

#include "core/result_codes.h"
#include "core/text.h"

namespace korund {

void TSettingList::AddSetting(const std::string& id, TDataType type, const Variant& def,
                              bool readOnly, const std::string& name,
                              const std::string& description) {
  if (PSettingStruct existing = Find(id)) {
    existing->Value = def;
    existing->Default = def;
    existing->ReadOnly = readOnly;
    existing->Description = description;
    return;
  }
  // The aggregate follows the field order of TSettingStruct, so the default fills both Value and
  // Default.
  FItems.push_back(TSettingStruct{id, def, type, def, readOnly, name, description});
}

PSettingStruct TSettingList::Find(const std::string& id) {
  for (auto& s : FItems)
    if (SameTextAscii(s.ID, id)) return &s;
  return nullptr;
}

const TSettingStruct* TSettingList::Find(const std::string& id) const {
  // Casts away const only to share the search; the match is handed back as a const pointer.
  return const_cast<TSettingList*>(this)->Find(id);
}

PSettingStruct TSettingList::At(int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  return &FItems[static_cast<size_t>(index)];
}

Variant TSettingList::GetValue(const std::string& id, bool defaultValue) const {
  const TSettingStruct* s = Find(id);
  if (!s) return Variant();
  return defaultValue ? s->Default : s->Value;
}

void TSettingList::SetValue(const std::string& id, const Variant& value) {
  if (PSettingStruct s = Find(id)) s->Value = value;
}

bool TSettingList::GetReadOnly(const std::string& id) const {
  const TSettingStruct* s = Find(id);
  return s && s->ReadOnly;
}

void TSettingList::SetAllDefault() {
  for (auto& s : FItems) s.Value = s.Default;
}

Variant TSettingList::ToExchangeForm() const {
  // Cells are addressed as At(column, row): seven columns, one row per setting.
  TSafeArray table = TSafeArray::Table(7, Count());
  for (int32_t i = 0; i < Count(); ++i) {
    const TSettingStruct& s = FItems[static_cast<size_t>(i)];
    table.At(0, i) = Variant(s.ID);
    table.At(1, i) = s.Value;
    table.At(2, i) = Variant(DataTypeName(s.ValueType));
    table.At(3, i) = s.Default;
    table.At(4, i) = Variant(s.ReadOnly);
    table.At(5, i) = Variant(s.Name);
    table.At(6, i) = Variant(s.Description);
  }
  return MakeArray({Variant(std::move(table))});
}

int32_t TSettingList::ApplyExchangeForm(const Variant& inData) {
  const Variant data = inData.Resolved();
  if (!data.IsArray()) return rcInvalidParams;
  const Variant table = data.Array().At(0).Resolved();
  const TSafeArray& t = table.Array();
  const TArrayBound rows = t.Bound(2);
  for (int32_t j = rows.Lower; j <= rows.Upper; ++j) {
    // The value is stored without being checked against ValueType or ReadOnly, and a row with an
    // unknown ID is skipped.
    if (PSettingStruct s = Find(t.At(0, j).AsString())) s->Value = t.At(1, j).Resolved();
  }
  return rcOk;
}

}  // namespace korund
