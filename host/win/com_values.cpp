/*
 * Converts values between the platform's VARIANT, SAFEARRAY and BSTR forms and the driver's
 * Variant. FromVariant strips the by-reference and array flags, then FromStored reads one value of
 * a given kind from its storage. FromArray calls FromStored for each element, and nested variants
 * recurse back through FromVariant. ToVariant goes the other way: it follows a by-reference driver
 * value to its target and builds arrays of variants through NewArray. Objects cross in both
 * directions through the wrapping functions of com_dispatch. Kinds with no conversion throw
 * EVariantError, whose message KindText builds. SameValue compares two driver values by kind and
 * content.
 */
#include "host/win/com_values.h"

#include <limits>
#include <vector>

#include "core/exception.h"
#include "core/win32_text.h"
#include "host/win/com_dispatch.h"

namespace korund::win {
namespace {

// The message carries the raw VARTYPE number, flags included; for example, VT_ARRAY | VT_I4 reads
// as 8195.
std::string KindText(VARTYPE vt) {
  return "Тип значения " + std::to_string(vt) + " не поддерживается";
}

// Values inside the 32-bit range stay integers, and wider ones become doubles; for example,
// 5000000000 becomes 5e9.
Variant FromInt64(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(value));
  return Variant(static_cast<double>(value));
}

// A null IDispatch still yields an object-kind value holding null, not an empty value.
Variant FromDispatch(IDispatch* object) {
  if (!object) return Variant(static_cast<IDispatchObj*>(nullptr));
  TDispatchPtr wrapped = KorundDispatchOf(object);
  return Variant(wrapped.get());
}

Variant FromArray(const SAFEARRAY* array, VARTYPE elementType);

// One value of kind `vt` stored at `p` (an array element or the target of a reference).
Variant FromStored(VARTYPE vt, const void* p) {
  switch (vt) {
    case VT_EMPTY:
      return Variant();
    case VT_NULL:
      return Variant::Null();
    // A signed byte is widened to a 16-bit integer, so -5 stays -5.
    case VT_I1:
      return Variant(static_cast<int16_t>(*static_cast<const signed char*>(p)));
    case VT_UI1:
      return Variant(*static_cast<const uint8_t*>(p));
    case VT_I2:
      return Variant(*static_cast<const int16_t*>(p));
    case VT_UI2:
      return Variant::Word(*static_cast<const uint16_t*>(p));
    case VT_I4:
    case VT_INT:
      return Variant(*static_cast<const int32_t*>(p));
    case VT_UI4:
    case VT_UINT:
      return Variant::LongWord(*static_cast<const uint32_t*>(p));
    case VT_I8:
      return FromInt64(*static_cast<const int64_t*>(p));
    // Only values up to 2147483647 stay integers; 3000000000, for example, becomes a double.
    case VT_UI8: {
      const uint64_t value = *static_cast<const uint64_t*>(p);
      return value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                 ? Variant(static_cast<int32_t>(value))
                 : Variant(static_cast<double>(value));
    }
    case VT_R4:
      return Variant(*static_cast<const float*>(p));
    case VT_R8:
      return Variant(*static_cast<const double*>(p));
    // The raw 64-bit currency count is carried across unchanged.
    case VT_CY:
      return Variant(TCurrency{static_cast<const CY*>(p)->int64});
    case VT_DATE:
      return Variant::Date(*static_cast<const DATE*>(p));
    case VT_BSTR:
      return Variant(Utf8FromBstr(*static_cast<const BSTR*>(p)));
    case VT_BOOL:
      return Variant(*static_cast<const VARIANT_BOOL*>(p) != VARIANT_FALSE);
    case VT_ERROR: {
      // An omitted optional argument arrives as this error code; it reads as no value.
      const SCODE code = *static_cast<const SCODE*>(p);
      // Any other error code reaches the driver as a plain integer.
      return code == DISP_E_PARAMNOTFOUND ? Variant() : Variant(static_cast<int32_t>(code));
    }
    // A decimal that VarR8FromDec cannot convert is reported as an unsupported kind.
    case VT_DECIMAL: {
      double value = 0;
      if (FAILED(VarR8FromDec(const_cast<DECIMAL*>(static_cast<const DECIMAL*>(p)), &value)))
        throw EVariantError(KindText(vt));
      return Variant(value);
    }
    case VT_DISPATCH:
      return FromDispatch(*static_cast<IDispatch* const*>(p));
    // An unknown is accepted only if it answers IDispatch; the reference that the query added is
    // released once the wrapper exists.
    case VT_UNKNOWN: {
      IUnknown* unknown = *static_cast<IUnknown* const*>(p);
      if (!unknown) return Variant(static_cast<IDispatchObj*>(nullptr));
      IDispatch* object = nullptr;
      if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object))))
        throw EVariantError(KindText(vt));
      Variant result = FromDispatch(object);
      object->Release();
      return result;
    }
    // The stored VARIANT is converted whole, so its own by-reference and array flags are honoured.
    case VT_VARIANT:
      return FromVariant(*static_cast<const VARIANT*>(p));
    default:
      throw EVariantError(KindText(vt));
  }
}

Variant FromArray(const SAFEARRAY* array, VARTYPE elementType) {
  // A null array reads as an empty one-dimensional array with bounds 0..-1.
  if (!array) return Variant(TSafeArray(std::vector<TArrayBound>{{0, -1}}));
  SAFEARRAY* sa = const_cast<SAFEARRAY*>(array);
  const UINT dims = SafeArrayGetDim(sa);
  std::vector<TArrayBound> bounds(dims);
  // The platform numbers dimensions from 1, and dimension d is stored at index d-1. The defaults
  // 0..-1 give an empty dimension.
  for (UINT d = 1; d <= dims; ++d) {
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(sa, d, &lower);
    SafeArrayGetUBound(sa, d, &upper);
    bounds[d - 1] = TArrayBound{lower, upper};
  }
  TSafeArray out(std::move(bounds));
  // An empty array returns before the data is locked, so its element kind never matters.
  if (out.ElementCount() == 0) return Variant(std::move(out));
  // The element kind comes from the array itself when it carries one.
  VARTYPE stored = elementType;
  if (SafeArrayGetVartype(sa, &stored) != S_OK) stored = elementType;
  void* data = nullptr;
  // Once the data is locked, every exit must unlock it, which is why the catch below unlocks
  // before rethrowing.
  if (FAILED(SafeArrayAccessData(sa, &data))) throw EVariantError(KindText(VT_ARRAY | stored));
  try {
    // Both keep the first dimension varying fastest, so elements map one to one.
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The element size comes from the array itself; with 8-byte doubles, element i starts at byte
    // 8*i.
    const ULONG size = SafeArrayGetElemsize(sa);
    for (size_t i = 0; i < out.ElementCount(); ++i)
      out.Items()[i] = FromStored(stored, bytes + i * size);
  } catch (...) {
    SafeArrayUnaccessData(sa);
    throw;
  }
  SafeArrayUnaccessData(sa);
  return Variant(std::move(out));
}

// The copy is always an array of variants with the same bounds, and each element goes through
// ToVariant. For example, bounds 1..3 give three elements with a lower bound of 1.
SAFEARRAY* NewArray(const TSafeArray& array) {
  const int dims = array.DimCount();
  std::vector<SAFEARRAYBOUND> bounds(static_cast<size_t>(dims > 0 ? dims : 1));
  for (int d = 1; d <= dims; ++d)
    bounds[d - 1] = SAFEARRAYBOUND{static_cast<ULONG>(array.Bound(d).Count()), array.LowBound(d)};
  // A dimensionless array still goes out as one dimension holding no elements.
  if (dims == 0) bounds[0] = SAFEARRAYBOUND{0, 0};
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, static_cast<UINT>(bounds.size()), bounds.data());
  // A failed creation surfaces as an allocation failure.
  if (!sa) throw std::bad_alloc();
  VARIANT* items = nullptr;
  if (array.ElementCount() > 0 &&
      SUCCEEDED(SafeArrayAccessData(sa, reinterpret_cast<void**>(&items)))) {
    for (size_t i = 0; i < array.ElementCount(); ++i) ToVariant(array.Items()[i], items[i]);
    SafeArrayUnaccessData(sa);
  }
  return sa;
}

}  // namespace

// The length is passed explicitly, so embedded zero characters survive.
BSTR NewBstr(std::string_view text) {
  const std::wstring wide = WideFromUtf8(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// A null BSTR reads as an empty string. The length comes from the BSTR's own prefix, not from a
// terminator.
std::string Utf8FromBstr(const BSTR text) {
  if (!text) return std::string();
  return Utf8FromWide(std::wstring_view(text, SysStringLen(text)));
}

Variant FromVariant(const VARIANT& value) {
  const VARTYPE vt = V_VT(&value);
  // A null reference reads as empty. An array reference points at the SAFEARRAY pointer, and any
  // other reference points straight at the value.
  if (vt & VT_BYREF) {
    const VARTYPE base = vt & ~VT_BYREF;
    if (!V_BYREF(&value)) return Variant();
    if (base & VT_ARRAY)
      return FromArray(*static_cast<SAFEARRAY* const*>(V_BYREF(&value)), base & ~VT_ARRAY);
    return FromStored(base, V_BYREF(&value));
  }
  if (vt & VT_ARRAY) return FromArray(V_ARRAY(&value), vt & ~VT_ARRAY);
  switch (vt) {
    // A DECIMAL overlays the whole VARIANT rather than the value union, so its own address is
    // used.
    case VT_DECIMAL:
      return FromStored(vt, &V_DECIMAL(&value));
    case VT_VARIANT:
      throw EVariantError(KindText(vt));  // a variant holds a variant only by reference
    default:
      // Every other kind keeps its value in the union that starts at the same place.
      return FromStored(vt, &V_UI1(&value));
  }
}

void ToVariant(const Variant& source, VARIANT& out) {
  // A driver reference is followed to its target, so the platform receives a plain value.
  const Variant value = source.IsByRef() ? source.Resolved() : source;
  // Initializing first means varEmpty and unknown kinds leave VT_EMPTY.
  VariantInit(&out);
  if (value.IsArray()) {
    // Arrays always cross as arrays of variants, whatever their element kind.
    V_VT(&out) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&out) = NewArray(value.Array());
    return;
  }
  switch (value.VarType()) {
    case varEmpty:
      return;
    case varNull:
      V_VT(&out) = VT_NULL;
      return;
    case varSmallint:
      V_VT(&out) = VT_I2;
      // The integer is narrowed to 16 bits.
      V_I2(&out) = static_cast<SHORT>(value.AsInteger());
      return;
    case varInteger:
      V_VT(&out) = VT_I4;
      V_I4(&out) = value.AsInteger();
      return;
    case varSingle:
      V_VT(&out) = VT_R4;
      V_R4(&out) = static_cast<float>(value.AsDouble());
      return;
    case varDouble:
      V_VT(&out) = VT_R8;
      V_R8(&out) = value.AsDouble();
      return;
    case varCurrency:
      V_VT(&out) = VT_CY;
      V_CY(&out).int64 = value.AsCurrency().Value;
      return;
    case varDate:
      V_VT(&out) = VT_DATE;
      V_DATE(&out) = value.AsDate();
      return;
    case varString:
      V_VT(&out) = VT_BSTR;
      V_BSTR(&out) = NewBstr(value.AsString());
      return;
    case varDispatch:
      V_VT(&out) = VT_DISPATCH;
      // ComDispatchOf adds a reference, which the VARIANT then owns; a null driver object gives a
      // VT_DISPATCH holding null.
      V_DISPATCH(&out) = value.Dispatch() ? ComDispatchOf(value.Dispatch()) : nullptr;
      return;
    case varBoolean:
      V_VT(&out) = VT_BOOL;
      V_BOOL(&out) = value.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case varByte:
      V_VT(&out) = VT_UI1;
      V_UI1(&out) = value.AsByte();
      return;
    case varWord:
      V_VT(&out) = VT_UI2;
      // The value is read as 64 bits and then narrowed to the platform's width.
      V_UI2(&out) = static_cast<USHORT>(value.AsInt64());
      return;
    case varLongWord:
      V_VT(&out) = VT_UI4;
      V_UI4(&out) = static_cast<ULONG>(value.AsInt64());
      return;
    default:
      // No other kind is made by the driver; an unknown one leaves the caller an empty value.
      return;
  }
}

// Values of different kinds never match, so integer 1 and double 1.0 differ. Arrays match only
// when their dimensions, bounds and every element match.
bool SameValue(const Variant& a, const Variant& b) {
  if (a.VarType() != b.VarType()) return false;
  if (a.IsArray()) {
    const TSafeArray& x = a.Array();
    const TSafeArray& y = b.Array();
    if (x.DimCount() != y.DimCount()) return false;
    for (int d = 1; d <= x.DimCount(); ++d)
      if (x.LowBound(d) != y.LowBound(d) || x.HighBound(d) != y.HighBound(d)) return false;
    for (size_t i = 0; i < x.ElementCount(); ++i)
      if (!SameValue(x.Items()[i], y.Items()[i])) return false;
    return true;
  }
  switch (a.VarType()) {
    case varEmpty:
    case varNull:
      return true;
    case varSingle:
    case varDouble:
    case varDate:
      // Floating kinds and dates are compared exactly as doubles.
      return a.AsDouble() == b.AsDouble();
    case varCurrency:
      return a.AsCurrency() == b.AsCurrency();
    case varString:
      return a.AsString() == b.AsString();
    case varDispatch:
      return a.Dispatch() == b.Dispatch();
    case varBoolean:
      return a.AsBoolean() == b.AsBoolean();
    case varSmallint:
    case varInteger:
    case varByte:
    case varWord:
    case varLongWord:
      return a.AsInt64() == b.AsInt64();
    default:
      // Any remaining kind matches only when both values refer to the same storage.
      return a.RefPointer() == b.RefPointer();
  }
}

}  // namespace korund::win
