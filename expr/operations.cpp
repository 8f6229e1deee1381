/*
 * Builds the operation table and the built-in operations. A table holds its entries in a shared
 * vector. BuiltIn builds one static table once and returns copies that share it, and Own gives a
 * table a private copy before any change while the vector is still shared. Each entry has a
 * priority, an argument count (negative for any), a result function over the argument span, and
 * optionally a check that returns an error code. The families append entries in a fixed order,
 * with the placeholder and "neg" first.
 */
#include "expr/operations.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "expr/parser_error.h"

namespace korund {
namespace {

using TArgs = std::span<const double>;

// Factors between degrees and radians, and π/2 and 3π/2, in extended precision, for the degree
// functions and the tangent check.
constexpr long double kDegToRad = 0.017453292519943295769L;
constexpr long double kRadToDeg = 57.295779513082320877L;
constexpr long double kHalfPi = 1.570796326794896619231L;
constexpr long double kThreeHalfPi = 4.712388980384689857694L;

// NaN and infinities are not whole, so Power sends them down the logarithm path.
bool IsWhole(double x) {
  return std::isfinite(x) && std::trunc(x) == x;
}

// A negative base with a fractional exponent is rejected: (-8)^0.5 fails, while (-8)^3 passes.
int32_t PowerCheck(TArgs v) {
  if (v[0] < 0 && !(std::trunc(v[1]) == v[1])) return ecInvalidPower;
  // Zero to a negative power divides by zero.
  if (v[0] == 0 && v[1] < 0) return ecDivisionByZero;
  return 0;
}

// The quotient is truncated, so the sign follows the dividend: 7 % -2 = 7 - (-3)(-2) = 1, and -7 %
// 2 = -7 - (-3)(2) = -1.
double Remainder(TArgs v) {
  const long double a = v[0], b = v[1];
  return static_cast<double>(a - std::trunc(a / b) * b);
}

int32_t DivisorCheck(TArgs v) {
  return v[1] == 0 ? ecDivisionByZero : 0;
}

// Exact powers of ten up to 10^20 (5^20 fits the 64-bit mantissa of the extended type).
long double PowerOfTen(int n) {
  long double p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The rounding position of roundto: b rounded half to even, within -20..20.
bool RoundToDigit(double b, int& digit) {
  // In the default rounding mode, nearbyint rounds halves to even (2.5 gives 2). A NaN fails both
  // comparisons and so counts as out of range.
  const double d = std::nearbyint(b);
  if (!(d >= -20 && d <= 20)) return false;
  digit = static_cast<int>(d);
  return true;
}

double RoundTo(TArgs v) {
  int digit = 0;
  // The calculator runs RoundToCheck before the function, so digit is already known to be within
  // -20..20 here.
  RoundToDigit(v[1], digit);
  const long double a = v[0];
  // A negative digit counts decimals: 1234.5678 with -2 scales to 123456.78, rounds to 123457 and
  // divides back to 1234.57.
  const long double p = PowerOfTen(digit < 0 ? -digit : digit);
  // Scaling by the exact power and dividing back keeps 1234.5678 -> 1234.57 exact to the
  // double's last digit, which multiplying by an inexact 0.01 would not.
  if (digit < 0) return static_cast<double>(std::nearbyint(a * p) / p);
  // A positive digit rounds to tens, hundreds and so on; with 2, the value 250 becomes 2.5, then
  // 2, then 200.
  return static_cast<double>(std::nearbyint(a / p) * p);
}

int32_t RoundToCheck(TArgs v) {
  int digit = 0;
  return RoundToDigit(v[1], digit) ? 0 : ecInvalidParameter;
}

// The exponent is rounded, a NaN exponent gives NaN, and the clamp keeps the cast to int in range.
double Ldexp(TArgs v) {
  const double e = std::nearbyint(v[1]);
  if (std::isnan(e)) return e;
  // Beyond these exponents every finite double gives 0 or infinity already.
  const double clamped = std::clamp(e, -100000.0, 100000.0);
  return std::ldexp(v[0], static_cast<int>(clamped));
}

// max, min and sum accept any count, so this check rejects a single argument: max(3) gives
// ecNotEnoughArguments.
int32_t AtLeastTwo(TArgs v) {
  return v.size() < 2 ? ecNotEnoughArguments : 0;
}
int32_t AtMostOne(TArgs v) {
  return v.size() >= 2 ? ecTooManyArguments : 0;
}
int32_t UnitRange(TArgs v) {
  return (v[0] < -1 || v[0] > 1) ? ecInvalidParameter : 0;
}
int32_t Positive(TArgs v) {
  return v[0] <= 0 ? ecInvalidParameter : 0;
}

// A margin of 0.0001 radian, about 0.0057°, around 90° and 270° fails with ecInvalidTangent.
int32_t TanDegCheck(TArgs v) {
  const long double r = v[0] * kDegToRad;
  if (std::fabs(r - kHalfPi) <= 0.0001L || std::fabs(r - kThreeHalfPi) <= 0.0001L)
    return ecInvalidTangent;
  return 0;
}

// Adapts a long double function to the argument span, so the work is done in extended precision
// and rounded to double once.
template <long double (*F)(long double)>
double Unary(TArgs v) {
  return static_cast<double>(F(v[0]));
}

}  // namespace

// a to the power b. Whole exponents of 32-bit size multiply by repeated squaring, so that
// (-8)^3 is exactly -512 and 0^0 is 1; the rest go through logarithms in extended precision.
double Power(double a, double b) {
  // (-8)^3 with e=3: result -8, base 64, e=1; then result -512, e=0. With 0^0 the loop never runs
  // and the result stays 1.
  if (IsWhole(b) && std::fabs(b) <= 2147483647.0) {
    const auto n = static_cast<int64_t>(b);
    uint64_t e = static_cast<uint64_t>(n < 0 ? -n : n);
    long double result = 1, base = a;
    while (e != 0) {
      if (e & 1) result *= base;
      base *= base;
      e >>= 1;
    }
    // A negative exponent inverts: 2^-3 = 1/8 = 0.125. In the calculator, PowerCheck keeps 0 from
    // reaching this with a negative exponent.
    return static_cast<double>(n < 0 ? 1 / result : result);
  }
  if (a == 0) return 0;
  // A negative base passes the check only with a whole exponent beyond the 32-bit range, where
  // the logarithm would give no number.
  if (a < 0) return static_cast<double>(std::pow(static_cast<long double>(a), b));
  // The identity a^b = 2^(b·log2 a) is used, so 2^0.5 = exp2(0.5) ≈ 1.41421.
  return static_cast<double>(std::exp2(b * std::log2(static_cast<long double>(a))));
}

TOperator::TOperator(int32_t aPriority, int32_t aArguments, std::string_view aName)
    : FPriority(aPriority), FArguments(aArguments), FName(aName) {}

TOperator::TOperator(int32_t aPriority, int32_t aArguments, std::string_view aName, TOpFunc aOpF)
    : FPriority(aPriority), FArguments(aArguments), FName(aName), FFunc(std::move(aOpF)) {}

TOperator::TOperator(int32_t aPriority, int32_t aArguments, std::string_view aName, TOpFunc aOpF,
                     TOpErrorFunc aIsError)
    : FErrorFunc(std::move(aIsError)),
      FPriority(aPriority),
      FArguments(aArguments),
      FName(aName),
      FFunc(std::move(aOpF)) {}

int32_t TOperator::Error(std::span<const double> Values) const {
  return FErrorFunc ? FErrorFunc(Values) : 0;
}

TOperatoren::TOperatoren() : FShared(std::make_shared<std::vector<TOperator>>()) {
  AddOpNeg(*this);
}

TOperatoren TOperatoren::BuiltIn() {
  // Built once and never changed: every table shares it until a program changes its own.
  static const TOperatoren table = [] {
    TOperatoren t;
    AddOperatoren(t);
    AddMath(t);
    AddTrigonometry(t);
    AddTrigonometryDeg(t);
    AddLogarithm(t);
    return t;
  }();
  return table;
}

std::vector<TOperator>& TOperatoren::Own() {
  // While another table, such as the static built-in one, still holds the vector, this table takes
  // its own copy first, so its changes reach no other table.
  if (FShared.use_count() != 1) FShared = std::make_shared<std::vector<TOperator>>(*FShared);
  // The only owner may change the entries.
  return const_cast<std::vector<TOperator>&>(*FShared);
}

// Returns -1 when no entry matches. The empty name finds the placeholder at index 0.
int32_t TOperatoren::IndexOfName(std::string_view aName) const {
  const auto& entries = Entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (SameTextAscii(entries[i].FName, aName)) return static_cast<int32_t>(i);
  return -1;
}

const TOperator* TOperatoren::GetOp(std::string_view aName) const {
  const int32_t i = IndexOfName(aName);
  return i < 0 ? nullptr : &Entries()[static_cast<size_t>(i)];
}

void TOperatoren::Add(TOperator op) {
  Own().push_back(std::move(op));
}

namespace {

// Only spaces are stripped; the ASCII letters are then lower-cased.
std::string TrimmedLower(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return LowerAscii(name);
}

bool IsNameStart(char c) {
  return c == '_' || (c >= 'a' && c <= 'z');
}
bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9');
}

}  // namespace

bool TOperatoren::IsValidNewName(std::string_view Name) const {
  const std::string name = TrimmedLower(Name);
  // "e" is refused, as are names already in the table under any case.
  if (name.empty() || name == "e" || Contains(name)) return false;
  if (!IsNameStart(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), IsNameChar);
}

bool TOperatoren::AddCustomOperation(std::string_view Name, int32_t Arguments, uint8_t Priority) {
  if (!IsValidNewName(Name)) return false;
  // The new entry has no function, and the calculator fails it with ecInvalidOperation until
  // BindOperation gives it one. Its priority is 0..255.
  Add(TOperator(Priority, Arguments, TrimmedLower(Name)));
  return true;
}

bool TOperatoren::RenameOperation(std::string_view CurrentName, std::string_view NewName) {
  if (NewName.empty() || !IsValidNewName(NewName)) return false;
  // CurrentName is not trimmed, so " sin" finds nothing.
  const int32_t i = IndexOfName(LowerAscii(CurrentName));
  if (i < 0) return false;
  Own()[static_cast<size_t>(i)].FName = TrimmedLower(NewName);
  return true;
}

bool TOperatoren::BindOperation(std::string_view Name, TOpFunc Func, TOpErrorFunc IsError) {
  const int32_t i = IndexOfName(Name);
  if (i < 0) return false;
  TOperator& op = Own()[static_cast<size_t>(i)];
  // Binding without a check empties any check the entry had: rebinding "sqrt" with only a function
  // drops its negative-argument check.
  op.FFunc = std::move(Func);
  op.FErrorFunc = std::move(IsError);
  return true;
}

void AddOpNeg(TOperatoren& ops) {
  // The placeholder is what a lookup of the empty name finds.
  ops.Add(TOperator(0, 0, ""));
  // Priority 4, the highest in the table.
  ops.Add(TOperator(4, 1, "neg", [](TArgs v) { return -v[0]; }));
}

void AddOperatoren(TOperatoren& ops) {
  // The priorities are 1 for + and -, 2 for *, / and %, and 3 for ^; functions have 0.
  ops.Add(TOperator(1, 2, "+", [](TArgs v) { return v[0] + v[1]; }));
  ops.Add(TOperator(1, 2, "-", [](TArgs v) { return v[0] - v[1]; }));
  ops.Add(TOperator(2, 2, "*", [](TArgs v) { return v[0] * v[1]; }));
  ops.Add(TOperator(
      2, 2, "/", [](TArgs v) { return v[0] / v[1]; }, DivisorCheck));
  ops.Add(TOperator(
      3, 2, "^", [](TArgs v) { return Power(v[0], v[1]); }, PowerCheck));
  ops.Add(TOperator(2, 2, "%", Remainder, DivisorCheck));
}

void AddMath(TOperatoren& ops) {
  ops.Add(TOperator(
      0, 1, "abs", [](TArgs v) { return std::fabs(v[0]); }, AtMostOne));
  ops.Add(TOperator(
      0, -1, "max", [](TArgs v) { return *std::max_element(v.begin(), v.end()); }, AtLeastTwo));
  ops.Add(TOperator(
      0, -1, "min", [](TArgs v) { return *std::min_element(v.begin(), v.end()); }, AtLeastTwo));
  ops.Add(TOperator(0, 2, "roundto", RoundTo, RoundToCheck));
  ops.Add(TOperator(
      0, 1, "sqrt", [](TArgs v) { return std::sqrt(v[0]); },
      [](TArgs v) { return v[0] < 0 ? int32_t{ecInvalidParameter} : 0; }));
  ops.Add(TOperator(0, 1, "sqr", [](TArgs v) { return v[0] * v[0]; }));
  ops.Add(TOperator(
      0, -1, "sum",
      [](TArgs v) {
        double s = 0;
        for (double x : v) s += x;
        return s;
      },
      AtLeastTwo));
  // Whole numbers come back as doubles, also outside the 32-bit range.
  ops.Add(TOperator(0, 1, "ceil", [](TArgs v) { return std::ceil(v[0]); }));
  ops.Add(TOperator(0, 1, "floor", [](TArgs v) { return std::floor(v[0]); }));
  // A NaN argument fails both comparisons and gives 0.
  ops.Add(
      TOperator(0, 1, "sign", [](TArgs v) { return v[0] > 0 ? 1.0 : (v[0] < 0 ? -1.0 : 0.0); }));
  ops.Add(TOperator(0, 1, "int", [](TArgs v) { return std::trunc(v[0]); }));
  // The fraction keeps the sign: frac(-2.75) = -2.75 - (-2) = -0.75.
  ops.Add(TOperator(0, 1, "frac", [](TArgs v) { return v[0] - std::trunc(v[0]); }));
}

void AddTrigonometry(TOperatoren& ops) {
  ops.Add(TOperator(0, 1, "sin", [](TArgs v) { return std::sin(v[0]); }));
  ops.Add(TOperator(0, 1, "cos", [](TArgs v) { return std::cos(v[0]); }));
  ops.Add(TOperator(0, 1, "tan", [](TArgs v) { return std::tan(v[0]); }));
  ops.Add(TOperator(
      0, 1, "asin", [](TArgs v) { return std::asin(v[0]); }, UnitRange));
  ops.Add(TOperator(
      0, 1, "acos", [](TArgs v) { return std::acos(v[0]); }, UnitRange));
  ops.Add(TOperator(0, 1, "atan", [](TArgs v) { return std::atan(v[0]); }));
  ops.Add(
      TOperator(0, 1, "radtodeg", [](TArgs v) { return static_cast<double>(v[0] * kRadToDeg); }));
  ops.Add(
      TOperator(0, 1, "degtorad", [](TArgs v) { return static_cast<double>(v[0] * kDegToRad); }));
}

namespace {
long double SinDeg(long double x) {
  return std::sin(x * kDegToRad);
}
long double CosDeg(long double x) {
  return std::cos(x * kDegToRad);
}
long double TanDeg(long double x) {
  return std::tan(x * kDegToRad);
}
long double AsinDeg(long double x) {
  return std::asin(x) * kRadToDeg;
}
long double AcosDeg(long double x) {
  return std::acos(x) * kRadToDeg;
}
long double AtanDeg(long double x) {
  return std::atan(x) * kRadToDeg;
}
}  // namespace

void AddTrigonometryDeg(TOperatoren& ops) {
  ops.Add(TOperator(0, 1, "sind", Unary<SinDeg>));
  ops.Add(TOperator(0, 1, "cosd", Unary<CosDeg>));
  ops.Add(TOperator(0, 1, "tand", Unary<TanDeg>, TanDegCheck));
  ops.Add(TOperator(0, 1, "asind", Unary<AsinDeg>, UnitRange));
  ops.Add(TOperator(0, 1, "acosd", Unary<AcosDeg>, UnitRange));
  ops.Add(TOperator(0, 1, "atand", Unary<AtanDeg>));
}

void AddLogarithm(TOperatoren& ops) {
  ops.Add(TOperator(
      0, 1, "ln", [](TArgs v) { return std::log(v[0]); }, Positive));
  ops.Add(TOperator(
      0, 1, "lnxp1", [](TArgs v) { return std::log1p(v[0]); },
      [](TArgs v) { return v[0] <= -1 ? int32_t{ecInvalidParameter} : 0; }));
  ops.Add(TOperator(0, 2, "ldexp", Ldexp));
  ops.Add(TOperator(
      0, 1, "log10", [](TArgs v) { return std::log10(v[0]); }, Positive));
  ops.Add(TOperator(
      0, 2, "logn",
      [](TArgs v) {
        // Gives the logarithm of the second argument to the base of the first, so logn(2;8) = 3/1
        // = 3. The check refuses base 1, whose log2 is 0.
        return static_cast<double>(std::log2(static_cast<long double>(v[1])) /
                                   std::log2(static_cast<long double>(v[0])));
      },
      [](TArgs v) {
        return (v[0] <= 0 || v[1] <= 0 || v[0] == 1) ? int32_t{ecInvalidParameter} : 0;
      }));
  ops.Add(TOperator(0, 1, "exp", [](TArgs v) { return std::exp(v[0]); }));
}

}  // namespace korund
