/*
 * Implements the safe array and the tagged variant. The array keeps one bound per dimension and a
 * flat vector of elements, with dimension 1 varying fastest. The variant holds one scalar or
 * pointer in a union, beside a string and an array that it owns. Construction, copying, moving and
 * Clear keep the dispatch reference count balanced. By-reference variants hold only the caller's
 * pointer, so each coercion first resolves them into a plain copy and then converts by kind. Most
 * numeric paths go through AsDouble, and a conversion that cannot be made goes to CastError, which
 * always throws.
 */
#include "core/variant.h"

#include <cmath>
#include <limits>

#include "core/exception.h"
#include "core/text.h"
#include "core/value_text.h"

namespace korund {
namespace {

// Rounds half to even, as the automation coercions do.
double RoundBankers(double value) {
  // std::nearbyint follows the current floating-point rounding mode, which rounds to nearest-even
  // by default. For example, 2.5 gives 2 and 3.5 gives 4.
  return std::nearbyint(value);
}

// Divides an integer and rounds an exact half toward the even quotient. For example, 25000/10000
// gives 2, 35000/10000 gives 4, and -35000/10000 gives -4 (q is -3, which is odd, so it steps away
// from zero).
int64_t RoundDivBankers(int64_t value, int64_t divisor) {
  int64_t q = value / divisor, r = value % divisor;
  // Doubling the magnitude of the remainder compares it with half the divisor without any
  // fractional arithmetic.
  const int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > divisor || (twice == divisor && (q % 2 != 0))) q += value < 0 ? -1 : 1;
  return q;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSafeArray

TSafeArray::TSafeArray(std::vector<TArrayBound> bounds) : FBounds(std::move(bounds)) {
  // An array with no dimensions has no elements; otherwise the element count is the product of the
  // counts. For example, Table(3, 2) gives 3 * 2 = 6 elements.
  size_t count = FBounds.empty() ? 0 : 1;
  for (const auto& b : FBounds) {
    // Upper = Lower - 1 is a valid empty dimension (count 0), so Vector(0) works, while Vector(-1)
    // throws here.
    if (b.Count() < 0) throw EVariantError("Invalid safe array bounds");
    count *= static_cast<size_t>(b.Count());
  }
  FItems.resize(count);
}

TSafeArray TSafeArray::Vector(int32_t count) {
  // The count is used as given, so a negative count reaches the bounds check in the constructor.
  return TSafeArray({{0, count - 1}});
}

TSafeArray TSafeArray::Table(int32_t columns, int32_t rows) {
  return TSafeArray({{0, columns - 1}, {0, rows - 1}});
}

// Out of line: Variant is still incomplete where the class is declared.
size_t TSafeArray::ElementCount() const {
  return FItems.size();
}

const TArrayBound& TSafeArray::Bound(int dim) const {
  if (dim < 1 || dim > DimCount()) throw EVariantError("Invalid safe array dimension");
  return FBounds[dim - 1];
}

size_t TSafeArray::Offset(const std::vector<int32_t>& indices) const {
  if (indices.size() != FBounds.size())
    throw EVariantError("Variant or safe array index out of bounds");
  // Column-major addressing. For bounds {1..3, 0..1} and indices {2, 1}, the loop adds (2-1)*1 =
  // 1, then the stride becomes 3 and it adds (1-0)*3 = 3, giving offset 4.
  size_t offset = 0, stride = 1;
  for (size_t d = 0; d < FBounds.size(); ++d) {
    const auto& b = FBounds[d];
    if (indices[d] < b.Lower || indices[d] > b.Upper)
      throw EVariantError("Variant or safe array index out of bounds");
    offset += static_cast<size_t>(indices[d] - b.Lower) * stride;
    stride *= static_cast<size_t>(b.Count());
  }
  return offset;
}

Variant& TSafeArray::At(const std::vector<int32_t>& indices) {
  // Offset validates the index count and every bound before the vector is indexed.
  return FItems[Offset(indices)];
}

const Variant& TSafeArray::At(const std::vector<int32_t>& indices) const {
  return FItems[Offset(indices)];
}

// ---------------------------------------------------------------------------------------------
// Variant: construction

Variant::Variant(int32_t value) : FType(varInteger) {
  FInteger = value;
}
Variant::Variant(int16_t value) : FType(varSmallint) {
  FSmallint = value;
}
Variant::Variant(uint8_t value) : FType(varByte) {
  FByte = value;
}
Variant::Variant(float value) : FType(varSingle) {
  FSingle = value;
}
Variant::Variant(double value) : FType(varDouble) {
  FDouble = value;
}
Variant::Variant(bool value) : FType(varBoolean) {
  // Booleans are stored as -1 for true and 0 for false, the 16-bit automation form that RefBoolean
  // also expects.
  FBoolean = value ? -1 : 0;
}
Variant::Variant(TCurrency value) : FType(varCurrency) {
  FCurrency = value.Value;
}
Variant::Variant(const char* value) : FType(varString), FString(value ? value : "") {}
Variant::Variant(std::string value) : FType(varString), FString(std::move(value)) {}
Variant::Variant(IDispatchObj* value) : FType(varDispatch) {
  FDispatch = value;
  // The variant shares the object, so it takes its own reference, which Clear later releases.
  if (FDispatch) FDispatch->AddRef();
}
Variant::Variant(TSafeArray value)
    : FType(varArray | varVariant), FArray(std::make_unique<TSafeArray>(std::move(value))) {}

Variant::Variant(const Variant& other) {
  CopyFrom(other);
}

Variant::Variant(Variant&& other) noexcept
    : FType(other.FType), FString(std::move(other.FString)), FArray(std::move(other.FArray)) {
  // Moving the union as a whole works for every kind, because no member needs destruction.
  FCurrency = other.FCurrency;  // the widest member carries every scalar and pointer
  // The source is left empty so that its destructor does not release the dispatch reference that
  // has just been taken over.
  other.FType = varEmpty;
  other.FCurrency = 0;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made first, so a throwing array copy leaves *this unchanged, and the new
    // dispatch reference is added before the old one is released.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // Clear releases the reference to any dispatch object held before the union is overwritten.
    Clear();
    FType = other.FType;
    FCurrency = other.FCurrency;
    FString = std::move(other.FString);
    FArray = std::move(other.FArray);
    other.FType = varEmpty;
    other.FCurrency = 0;
  }
  return *this;
}

Variant::~Variant() {
  Clear();
}

// Only the copy constructor calls this, on fresh members. The union travels through FCurrency, and
// the pointer now held twice gets its own AddRef.
void Variant::CopyFrom(const Variant& other) {
  FType = other.FType;
  FCurrency = other.FCurrency;
  FString = other.FString;
  if (other.FArray) FArray = std::make_unique<TSafeArray>(*other.FArray);
  if (FType == varDispatch && FDispatch) FDispatch->AddRef();
}

void Variant::Clear() {
  // Only a plain dispatch owns a reference. A by-reference dispatch points at caller storage and
  // is left alone.
  if (FType == varDispatch && FDispatch) FDispatch->Release();
  FType = varEmpty;
  // Zeroing the widest member clears the whole union, so a later move or copy carries no stale
  // bits.
  FCurrency = 0;
  FString.clear();
  FArray.reset();
}

// These kinds have no constructor of their own: a date shares the double member, and Word and
// LongWord would be ambiguous with the integer constructors. The tag is therefore set by hand.
Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::Date(TDateTime value) {
  Variant v;
  v.FType = varDate;
  v.FDouble = value;
  return v;
}

Variant Variant::Word(uint16_t value) {
  Variant v;
  v.FType = varWord;
  v.FWord = value;
  return v;
}

Variant Variant::LongWord(uint32_t value) {
  Variant v;
  v.FType = varLongWord;
  v.FLongWord = value;
  return v;
}

// By-reference constructors: the variant only keeps the caller's pointer.
#define KORUND_DEFINE_REF(Name, Type, Kind)                        \
  Variant Variant::Name(Type* target) {                            \
    if (!target) throw EVariantError("Invalid variant reference"); \
    Variant v;                                                     \
    v.FType = (Kind) | varByRef;                                   \
    v.FRef = target;                                               \
    return v;                                                      \
  }
// None of these variants owns its target. Clear and the destructor ignore it, so the target must
// outlive every copy of the variant.
KORUND_DEFINE_REF(RefVariant, Variant, varVariant)
KORUND_DEFINE_REF(RefInteger, int32_t, varInteger)
KORUND_DEFINE_REF(RefSmallint, int16_t, varSmallint)
KORUND_DEFINE_REF(RefWord, uint16_t, varWord)
KORUND_DEFINE_REF(RefLongWord, uint32_t, varLongWord)
KORUND_DEFINE_REF(RefSingle, float, varSingle)
KORUND_DEFINE_REF(RefDouble, double, varDouble)
KORUND_DEFINE_REF(RefCurrency, int64_t, varCurrency)
KORUND_DEFINE_REF(RefDate, double, varDate)
KORUND_DEFINE_REF(RefString, std::string, varString)
KORUND_DEFINE_REF(RefDispatch, IDispatchObj*, varDispatch)
KORUND_DEFINE_REF(RefBoolean, int16_t, varBoolean)
KORUND_DEFINE_REF(RefByte, uint8_t, varByte)
KORUND_DEFINE_REF(RefArray, TSafeArray, varArray | varVariant)
#undef KORUND_DEFINE_REF

// ---------------------------------------------------------------------------------------------
// Variant: inspection

bool Variant::IsOrdinal() const {
  // This compares the whole tag, so by-reference and array kinds are never ordinal.
  switch (FType) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varByte:
    case varWord:
    case varLongWord:
      return true;
    default:
      return false;
  }
}

bool Variant::IsNumeric() const {
  return IsOrdinal() || FType == varSingle || FType == varDouble || FType == varCurrency;
}

Variant Variant::Resolved() const {
  if (!IsByRef()) return *this;
  Variant v;
  const uint16_t kind = FType & ~varByRef;
  switch (kind) {
    case varVariant:
      // Recursing follows chains of variant references down to the final value.
      return static_cast<const Variant*>(FRef)->Resolved();
    case varInteger:
      return Variant(*static_cast<int32_t*>(FRef));
    case varSmallint:
      return Variant(*static_cast<int16_t*>(FRef));
    case varWord:
      return Word(*static_cast<uint16_t*>(FRef));
    case varLongWord:
      return LongWord(*static_cast<uint32_t*>(FRef));
    case varSingle:
      return Variant(*static_cast<float*>(FRef));
    case varDouble:
      return Variant(*static_cast<double*>(FRef));
    case varCurrency:
      return Variant(TCurrency{*static_cast<int64_t*>(FRef)});
    case varDate:
      return Date(*static_cast<double*>(FRef));
    case varString:
      return Variant(*static_cast<std::string*>(FRef));
    case varDispatch:
      // This goes through the dispatch constructor, so the copy holds its own reference.
      return Variant(*static_cast<IDispatchObj**>(FRef));
    case varBoolean:
      // The stored 16-bit value goes through bool, so any nonzero value comes back as -1.
      return Variant(*static_cast<int16_t*>(FRef) != 0);
    case varByte:
      return Variant(*static_cast<uint8_t*>(FRef));
    case varArray | varVariant:
      // The whole array pointed at is copied.
      return Variant(*static_cast<TSafeArray*>(FRef));
    default:
      // An unrecognised referenced kind yields an empty variant.
      return v;
  }
}

const Variant& Variant::Referent() const {
  // Only variant references are followed; a reference to any other kind is returned as itself.
  if (FType == (varVariant | varByRef)) return static_cast<const Variant*>(FRef)->Referent();
  return *this;
}

TSafeArray& Variant::Array() {
  // A by-reference array gives direct access to the caller's array, so changes through it land in
  // the caller's storage.
  if (IsByRef() && FType == (varArray | varVariant | varByRef))
    return *static_cast<TSafeArray*>(FRef);
  if (!FArray) throw EVariantError("Variant is not an array");
  return *FArray;
}

const TSafeArray& Variant::Array() const {
  // This reuses the non-const lookup; nothing is modified through it.
  return const_cast<Variant*>(this)->Array();
}

IDispatchObj* Variant::Dispatch() const {
  return FType == varDispatch ? FDispatch : nullptr;
}

std::string Variant::KindName(uint16_t type) {
  // The array flag adds a prefix, and the by-reference flag is masked off. For example, varArray |
  // varVariant gives "Array Variant", and varInteger | varByRef gives "Integer".
  if (type & varArray) return "Array " + KindName(type & varTypeMask);
  switch (type & varTypeMask) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varString:
      return "String";
    case varDispatch:
      return "Dispatch";
    case varBoolean:
      return "Boolean";
    case varVariant:
      return "Variant";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    default:
      return "Unknown";
  }
}

void Variant::CastError(uint16_t target) const {
  throw EVariantError("Could not convert variant of type (" + KindName(FType) + ") into type (" +
                      KindName(target) + ")");
}

// ---------------------------------------------------------------------------------------------
// Variant: coercions

double Variant::AsDouble() const {
  // All coercions resolve a reference first, so the switch below only sees plain kinds.
  if (IsByRef()) return Resolved().AsDouble();
  switch (FType) {
    case varEmpty:
      return 0;
    case varSmallint:
      return FSmallint;
    case varInteger:
      return FInteger;
    case varWord:
      return FWord;
    case varLongWord:
      return FLongWord;
    case varByte:
      return FByte;
    case varBoolean:
      return FBoolean;
    case varSingle:
      return FSingle;
    case varDouble:
    case varDate:
      return FDouble;
    case varCurrency:
      // Currency is fixed-point with 4 decimals, so 12345 gives 1.2345.
      return static_cast<double>(FCurrency) / 10000.0;
    case varString: {
      double value = 0;
      // A number in the process format is tried first; only after that are "True" and "False"
      // (ASCII, case-insensitive) taken as -1 and 0, matching how booleans are stored.
      if (TryTextToFloat(FString, value)) return value;
      if (SameTextAscii(FString, "True")) return -1;
      if (SameTextAscii(FString, "False")) return 0;
      break;
    }
    default:
      break;
  }
  // Null, dispatch, arrays and unparsable text all end here and throw.
  CastError(varDouble);
}

int64_t Variant::AsInt64() const {
  if (IsByRef()) return Resolved().AsInt64();
  switch (FType) {
    case varSmallint:
      return FSmallint;
    case varInteger:
      return FInteger;
    case varWord:
      return FWord;
    case varLongWord:
      return FLongWord;
    case varByte:
      return FByte;
    case varBoolean:
      return FBoolean;
    case varCurrency:
      // Dividing the currency exactly avoids the rounding of a double. For example, 25000 gives 2
      // and 35000 gives 4.
      return RoundDivBankers(FCurrency, 10000);
    default:
      break;
  }
  // The remaining kinds go through AsDouble, which gives 0 for empty and throws for the kinds it
  // cannot convert.
  const double d = RoundBankers(AsDouble());
  // The limit sits just inside the int64 range (about 9.22e18), so the cast below stays defined.
  // NaN fails both comparisons and throws too.
  if (!(d >= -9.2e18 && d <= 9.2e18))
    throw EVariantError("Overflow while converting variant of type (" + KindName(FType) +
                        ") into type (Int64)");
  return static_cast<int64_t>(d);
}

int32_t Variant::AsInteger() const {
  const int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EVariantError("Overflow while converting variant of type (" + KindName(FType) +
                        ") into type (Integer)");
  return static_cast<int32_t>(v);
}

uint8_t Variant::AsByte() const {
  const int64_t v = AsInt64();
  // The value is rounded before the range check, so 254.5 gives 254 and 255.5 rounds to 256 and
  // throws.
  if (v < 0 || v > 255)
    throw EVariantError("Overflow while converting variant of type (" + KindName(FType) +
                        ") into type (Byte)");
  return static_cast<uint8_t>(v);
}

TCurrency Variant::AsCurrency() const {
  if (IsByRef()) return Resolved().AsCurrency();
  if (FType == varCurrency) return TCurrency{FCurrency};
  // Ordinals scale exactly. For example, Integer 3 gives 30000, and a true boolean (-1) gives
  // -10000.
  if (IsOrdinal()) return TCurrency{AsInt64() * 10000};
  return TCurrency::FromDouble(AsDouble());
}

TDateTime Variant::AsDate() const {
  if (IsByRef()) return Resolved().AsDate();
  if (FType == varString) {
    TDateTime value = 0;
    // Text must parse as a date or time in the process short date order. Numeric text does not
    // fall back to a number and throws instead.
    if (TryTextToDateTime(FString, value)) return value;
    CastError(varDate);
  }
  // Numeric kinds are taken as the day serial, so Double 1.5 is the same date value.
  return AsDouble();
}

bool Variant::AsBoolean() const {
  if (IsByRef()) return Resolved().AsBoolean();
  switch (FType) {
    case varEmpty:
      return false;
    case varBoolean:
      return FBoolean != 0;
    case varString: {
      // The words are checked before numbers, so "0" gives false and "2" gives true.
      if (SameTextAscii(FString, "True")) return true;
      if (SameTextAscii(FString, "False")) return false;
      double value = 0;
      if (TryTextToFloat(FString, value)) return value != 0;
      CastError(varBoolean);
    }
    default:
      // Every other kind is true when nonzero, and Null throws from AsDouble.
      return AsDouble() != 0;
  }
}

std::string Variant::AsString() const {
  if (IsByRef()) return Resolved().AsString();
  switch (FType) {
    case varEmpty:
      return std::string();
    case varString:
      return FString;
    case varSmallint:
    case varInteger:
    case varWord:
    case varLongWord:
    case varByte:
      // Integer kinds print exactly without a decimal separator. Booleans give "True" or "False",
      // which AsBoolean reads back.
      return std::to_string(AsInt64());
    case varBoolean:
      return FBoolean ? "True" : "False";
    case varSingle:
      return FloatToText(FSingle);
    case varDouble:
      return FloatToText(FDouble);
    case varCurrency:
      return CurrencyToText(TCurrency{FCurrency});
    case varDate:
      return DateTimeToText(FDouble);
    default:
      CastError(varString);
  }
}

// Each case builds its result through a coercion and then tags it with exactly the requested kind.
Variant Variant::ConvertedTo(uint16_t kind) const {
  switch (kind) {
    case varEmpty:
      return Variant();
    case varNull:
      return Null();
    case varSmallint: {
      const int32_t v = AsInteger();
      // Out-of-range values here raise a conversion error rather than an overflow message. For
      // example, 40000 fails for Smallint, and 70000 fails for Word.
      if (v < INT16_MIN || v > INT16_MAX) CastError(kind);
      return Variant(static_cast<int16_t>(v));
    }
    case varInteger:
      return Variant(AsInteger());
    case varWord: {
      const int64_t v = AsInt64();
      if (v < 0 || v > UINT16_MAX) CastError(kind);
      return Word(static_cast<uint16_t>(v));
    }
    case varLongWord: {
      const int64_t v = AsInt64();
      if (v < 0 || v > UINT32_MAX) CastError(kind);
      return LongWord(static_cast<uint32_t>(v));
    }
    case varSingle:
      return Variant(static_cast<float>(AsDouble()));
    case varDouble:
      return Variant(AsDouble());
    case varCurrency:
      return Variant(AsCurrency());
    case varDate:
      return Date(AsDate());
    case varString:
      return Variant(AsString());
    case varBoolean:
      return Variant(AsBoolean());
    case varByte:
      return Variant(AsByte());
    case varDispatch: {
      // The source must resolve to a dispatch object; any other kind throws.
      const Variant r = Resolved();
      if (r.FType == varDispatch) return r;
      CastError(kind);
    }
    case varVariant:
      // Variant as a target only removes the reference indirection.
      return Resolved();
    default:
      CastError(kind);
  }
}

Variant MakeArray(std::vector<Variant> values) {
  // Values keep their order, so {a, b} becomes At(0) = a and At(1) = b.
  TSafeArray array = TSafeArray::Vector(static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) array.Items()[i] = std::move(values[i]);
  return Variant(std::move(array));
}

}  // namespace korund
