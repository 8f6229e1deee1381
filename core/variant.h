// `Variant`: a tagged value with automation semantics (kinds, array and by-reference flags,
// multi-dimensional arrays with any bounds) and its standard coercions.
//
// Values have value semantics: copying a variant copies its array and adds a reference to a
// dispatch object. A by-reference variant only points at storage the caller owns. Coercions
// that cannot be made throw EVariantError with a message naming both kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/dispatch.h"
#include "core/money.h"

namespace korund {

// Kind codes and flags.
enum TVarType : uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varString = 8,
  varDispatch = 9,
  varBoolean = 11,
  varVariant = 12,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

// Inclusive bounds of one array dimension.
struct TArrayBound {
  int32_t Lower = 0;
  int32_t Upper = -1;
  int32_t Count() const { return Upper - Lower + 1; }
};

// A safe array of variants; dimension numbers start at 1, dimension 1 varies fastest.
class TSafeArray {
 public:
  explicit TSafeArray(std::vector<TArrayBound> bounds);
  // One dimension 0..count-1.
  static TSafeArray Vector(int32_t count);
  // Two dimensions [0..columns-1, 0..rows-1].
  static TSafeArray Table(int32_t columns, int32_t rows);

  int DimCount() const { return static_cast<int>(FBounds.size()); }
  // Bounds of dimension `dim` (1-based); throws EVariantError for a dimension that does not exist.
  const TArrayBound& Bound(int dim) const;
  int32_t LowBound(int dim) const { return Bound(dim).Lower; }
  int32_t HighBound(int dim) const { return Bound(dim).Upper; }
  size_t ElementCount() const;

  // Element at the indices (one per dimension); throws EVariantError when an index is outside
  // its bounds or the index count differs from the dimension count.
  Variant& At(const std::vector<int32_t>& indices);
  const Variant& At(const std::vector<int32_t>& indices) const;
  Variant& At(int32_t i) { return At(std::vector<int32_t>{i}); }
  const Variant& At(int32_t i) const { return At(std::vector<int32_t>{i}); }
  Variant& At(int32_t i, int32_t j) { return At(std::vector<int32_t>{i, j}); }
  const Variant& At(int32_t i, int32_t j) const { return At(std::vector<int32_t>{i, j}); }

  // Elements in storage order (dimension 1 fastest).
  std::vector<Variant>& Items() { return FItems; }
  const std::vector<Variant>& Items() const { return FItems; }

 private:
  size_t Offset(const std::vector<int32_t>& indices) const;

  std::vector<TArrayBound> FBounds;
  std::vector<Variant> FItems;
};

class Variant {
 public:
  Variant() = default;
  Variant(int32_t value);
  Variant(int16_t value);
  Variant(uint8_t value);
  Variant(float value);
  Variant(double value);
  Variant(bool value);
  Variant(TCurrency value);
  Variant(const char* value);
  Variant(std::string value);
  Variant(IDispatchObj* value);  // adds a reference
  Variant(TSafeArray value);
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  static Variant Null();
  static Variant Date(TDateTime value);
  static Variant Word(uint16_t value);
  static Variant LongWord(uint32_t value);
  // By-reference values pointing at storage the caller owns. A boolean reference points at a
  // 16-bit value holding -1 or 0.
  static Variant RefVariant(Variant* target);
  static Variant RefInteger(int32_t* target);
  static Variant RefSmallint(int16_t* target);
  static Variant RefWord(uint16_t* target);
  static Variant RefLongWord(uint32_t* target);
  static Variant RefSingle(float* target);
  static Variant RefDouble(double* target);
  static Variant RefCurrency(int64_t* target);
  static Variant RefDate(double* target);
  static Variant RefString(std::string* target);
  static Variant RefDispatch(IDispatchObj** target);
  static Variant RefBoolean(int16_t* target);
  static Variant RefByte(uint8_t* target);
  static Variant RefArray(TSafeArray* target);

  uint16_t VarType() const { return FType; }
  uint16_t BaseType() const { return FType & varTypeMask; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  bool IsEmptyOrNull() const { return FType == varEmpty || FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }
  bool IsByRef() const { return (FType & varByRef) != 0; }
  bool IsString() const { return FType == varString; }
  bool IsDispatch() const { return FType == varDispatch; }
  // Integer kinds and boolean.
  bool IsOrdinal() const;
  // Ordinal, floating or currency kinds.
  bool IsNumeric() const;

  // A copy with every by-reference indirection resolved (the value a reference points at).
  Variant Resolved() const;
  // The variant itself, or the one a by-reference variant points at (followed to the end),
  // without copying it: a table is read in place.
  const Variant& Referent() const;
  // The pointer of a by-reference value.
  void* RefPointer() const { return FRef; }

  // Standard coercions; they look through references. Empty gives 0, empty text or false.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  TCurrency AsCurrency() const;
  TDateTime AsDate() const;
  bool AsBoolean() const;
  std::string AsString() const;
  uint8_t AsByte() const;

  // Converts to the given base kind (the result is of exactly that kind).
  Variant ConvertedTo(uint16_t kind) const;

  // Array access; throw EVariantError when the value is not an array.
  TSafeArray& Array();
  const TSafeArray& Array() const;
  IDispatchObj* Dispatch() const;  // null unless the value is a dispatch object

  void Clear();

  // Kind name as in conversion messages ("Integer", "String", ...).
  static std::string KindName(uint16_t type);

 private:
  void CopyFrom(const Variant& other);
  [[noreturn]] void CastError(uint16_t target) const;

  uint16_t FType = varEmpty;
  union {
    int16_t FSmallint;
    int32_t FInteger;
    uint16_t FWord;
    uint32_t FLongWord;
    float FSingle;
    double FDouble;  // also date
    int64_t FCurrency = 0;
    int16_t FBoolean;
    uint8_t FByte;
    IDispatchObj* FDispatch;
    void* FRef;
  };
  std::string FString;
  std::unique_ptr<TSafeArray> FArray;
};

// Makes a one-dimensional array (bounds 0..n-1) of the values.
Variant MakeArray(std::vector<Variant> values);

}  // namespace korund
