// Typed access to the elements of argument arrays, as the fiscal methods read their InData.
//
// The accessors test only the upper bounds; an index below the lower bound raises the variant
// index error. Conversions are the standard coercions and throw EVariantError when they fail.
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"

namespace korund {

bool IsArrayItemSet(const Variant& array, int32_t i);
bool IsArrayItemSet2(const Variant& array, int32_t i, int32_t j);
std::string GetArrayItemStr(const Variant& array, int32_t i, const std::string& def);
int32_t GetArrayItemInt(const Variant& array, int32_t i, int32_t def);
int32_t GetArrayItemInt2(const Variant& array, int32_t i, int32_t j, int32_t def);
// The current local date-time when the element is absent.
TDateTime GetArrayItemDate(const Variant& array, int32_t i);
bool GetArrayItemBool(const Variant& array, int32_t i, bool def);

// Destination of `VariantToTyped`: one typed slot chosen by the kind.
struct TTypedDestination {
  int32_t Integer = 0;
  double Double = 0;
  TCurrency Currency;
  TDateTime Date = 0;
  bool Boolean = false;
  std::string Text;
};

// Stores the value (or the default when the value is empty, null or of an unfitting kind) into
// the slot of `dest` named by `kind` (varInteger, varDouble, varCurrency, varDate, varBoolean or
// varString); other kinds leave `dest` untouched. A default that does not convert throws.
void VariantToTyped(const Variant& value, TTypedDestination& dest, uint16_t kind,
                    const Variant& def);

// Clears each target and copies element k of the one-dimensional array into target k.
void ReadSafeArrayItems(const TSafeArray& array, const std::vector<Variant*>& targets);
// Stores a copy of the value at the one-dimensional index.
void WriteSafeArrayItem(TSafeArray& array, int32_t index, const Variant& value);

}  // namespace korund
