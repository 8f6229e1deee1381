/*
 * Reads optional items from Variant arrays with defaults, and converts values into typed
 * destinations. IsArrayItemSet and IsArrayItemSet2 decide whether an item is present, and each
 * GetArrayItem* reads the item only then, otherwise returning its fallback. An item counts as
 * missing when the value is empty or not an array, has too few dimensions, the index is past the
 * high bound, or the item resolves to empty or null.
 */
#include "core/array_items.h"

#include "core/clock.h"
#include "core/exception.h"

namespace korund {

bool IsArrayItemSet(const Variant& array, int32_t i) {
  if (array.IsEmpty() || !array.IsArray()) return false;
  const TSafeArray& a = array.Array();
  if (a.DimCount() < 1 || a.HighBound(1) < i) return false;
  // An array of more dimensions is read with one index: that raises the index error.
  return !a.At(i).Resolved().IsEmptyOrNull();
}

bool IsArrayItemSet2(const Variant& array, int32_t i, int32_t j) {
  if (array.IsEmpty() || !array.IsArray()) return false;
  const TSafeArray& a = array.Array();
  if (a.DimCount() < 2 || a.HighBound(1) < i || a.HighBound(2) < j) return false;
  return !a.At(i, j).Resolved().IsEmptyOrNull();
}

std::string GetArrayItemStr(const Variant& array, int32_t i, const std::string& def) {
  return IsArrayItemSet(array, i) ? array.Array().At(i).AsString() : def;
}

int32_t GetArrayItemInt(const Variant& array, int32_t i, int32_t def) {
  // For example, on an array whose high bound is 3, GetArrayItemInt(a, 5, 7) returns 7.
  return IsArrayItemSet(array, i) ? array.Array().At(i).AsInteger() : def;
}

int32_t GetArrayItemInt2(const Variant& array, int32_t i, int32_t j, int32_t def) {
  return IsArrayItemSet2(array, i, j) ? array.Array().At(i, j).AsInteger() : def;
}

TDateTime GetArrayItemDate(const Variant& array, int32_t i) {
  // A missing date falls back to the current time from Clock, not to a fixed value.
  return IsArrayItemSet(array, i) ? array.Array().At(i).AsDate() : Clock().Now();
}

bool GetArrayItemBool(const Variant& array, int32_t i, bool def) {
  return IsArrayItemSet(array, i) ? array.Array().At(i).AsBoolean() : def;
}

void VariantToTyped(const Variant& value, TTypedDestination& dest, uint16_t kind,
                    const Variant& def) {
  const Variant resolved = value.Resolved();
  // An empty or null value is replaced by def before its kind is checked.
  const Variant& work = resolved.IsEmptyOrNull() ? def : resolved;
  switch (kind) {
    case varInteger:
      // Each kind also falls back to def when work has the wrong type; a string read for
      // varInteger gives def's integer. def itself is not type-checked.
      dest.Integer = (work.IsOrdinal() ? work : def).AsInteger();
      break;
    case varDouble:
      dest.Double = (work.IsNumeric() ? work : def).AsDouble();
      break;
    case varCurrency:
      dest.Currency = (work.IsNumeric() ? work : def).AsCurrency();
      break;
    case varDate:
      dest.Date = (work.VarType() == varDate ? work : def).AsDate();
      break;
    case varBoolean:
      dest.Boolean = (work.VarType() == varBoolean ? work : def).AsBoolean();
      break;
    case varString:
      dest.Text = (work.VarType() == varString ? work : def).AsString();
      break;
    default:
      // Unknown kinds leave dest unchanged.
      break;
  }
}

void ReadSafeArrayItems(const TSafeArray& array, const std::vector<Variant*>& targets) {
  for (size_t k = 0; k < targets.size(); ++k) {
    // Target k is cleared and then given item k, so the items are read from index 0 upward, one
    // per target.
    targets[k]->Clear();
    *targets[k] = array.At(static_cast<int32_t>(k));
  }
}

void WriteSafeArrayItem(TSafeArray& array, int32_t index, const Variant& value) {
  array.At(index) = value;
}

}  // namespace korund
