/*
 * Checks the elements of a fiscal method's InData against expected kinds and packs document and
 * state records into flat arrays. CheckParams resolves InData, copies the elements its kind list
 * covers and tests each one with MatchesParamKind. NewDocumentResult stamps a fresh record with
 * the current time, and the two Pack functions lay records out in a fixed element order.
 */
#include "fiscal/fiscal_params.h"

#include "core/clock.h"
#include "core/result_codes.h"

namespace korund {

bool MatchesParamKind(const Variant& value, TParamKind kind) {
  const Variant v = value.Resolved();
  switch (kind) {
    case pkAny:
      return true;
    case pkOrdinal:
      return v.IsOrdinal();
    case pkNumeric:
      return v.IsNumeric();
    case pkString:
      return v.VarType() == varString;
    case pkArray:
      return v.IsArray();
    case pkDate:
      return v.VarType() == varDate;
  }
  // A kind value outside the enumerators matches nothing.
  return false;
}

int32_t CheckParams(const Variant& inData, const std::vector<TParamKind>& kinds,
                    std::vector<Variant>& values) {
  // values is reset first, so an early return leaves every element empty.
  values.assign(kinds.size(), Variant());
  const Variant data = inData.Resolved();
  if (!data.IsArray()) return rcInvalidParams;
  const TSafeArray& array = data.Array();
  if (array.DimCount() != 1) return rcInvalidParams;
  const TArrayBound bound = array.Bound(1);
  for (size_t k = 0; k < kinds.size(); ++k) {
    const int32_t index = static_cast<int32_t>(k);
    // Only indices inside the array's bounds are copied: with bounds 1..3 and three kinds, element
    // 0 stays empty and is tested as such.
    if (index >= bound.Lower && index <= bound.Upper) values[k] = array.At(index).Resolved();
  }
  for (size_t k = 0; k < kinds.size(); ++k)
    if (!MatchesParamKind(values[k], kinds[k])) return rcInvalidParams;
  return rcOk;
}

TDocumentResult NewDocumentResult() {
  TDocumentResult result;
  result.RecDate = Clock().Now();
  return result;
}

Variant PackDocumentResult(const TDocumentResult& result) {
  return MakeArray({Variant(result.DayNum), Variant(result.RecNum), Variant(result.DocumentNum),
                    Variant::Date(result.RecDate)});
}

Variant PackFPStateInfo(const TFPStateInfo& s) {
  return MakeArray({Variant(s.DrawerState), Variant(s.KeyState), Variant(s.RecState),
                    Variant(s.JrnState), Variant(s.SlpEmpty), Variant(s.DayState),
                    Variant(s.FMState), Variant(s.EKLZState), Variant(s.CoverOpen),
                    Variant(s.FPState), Variant(s.SerialNumber), Variant(s.FNState)});
}

}  // namespace korund
