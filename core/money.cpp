#include "core/money.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/exception.h"

namespace korund {
namespace {

// Products of two currencies need 126 bits; the compilers the project builds with have them.
__extension__ typedef __int128 TWide;

constexpr TWide kCurrencyMin = std::numeric_limits<int64_t>::min();
constexpr TWide kCurrencyMax = std::numeric_limits<int64_t>::max();

bool FitsCurrency(TWide value) {
  return value >= kCurrencyMin && value <= kCurrencyMax;
}

// floor(num / den) for den > 0.
TWide FloorDiv(TWide num, TWide den) {
  TWide q = num / den;
  if (num % den != 0 && num < 0) --q;
  return q;
}

// num / den rounded to a whole number, halves upwards (den > 0).
TWide RoundHalfUp(TWide num, TWide den) {
  return FloorDiv(2 * num + den, 2 * den);
}

// num / den rounded to a whole number, halves to the even neighbour (den > 0).
TWide RoundHalfEven(TWide num, TWide den) {
  TWide q = FloorDiv(num, den);
  const TWide twice = 2 * (num - q * den);
  if (twice > den || (twice == den && q % 2 != 0)) ++q;
  return q;
}

constexpr char kOutOfRange[] = "Сумма вне допустимого диапазона";

constexpr TWide kKopeck = kMoneyScale / 100;  // ten-thousandths per kopeck

}  // namespace

TCurrency TCurrency::FromDouble(double amount) {
  const double scaled = amount * 10000.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
    throw EVariantError("Overflow while converting variant of type (Double) into type (Currency)");
  return TCurrency{static_cast<int64_t>(std::llrint(scaled))};  // ties to even
}

std::optional<int64_t> QuantityFromDouble(double quantity) {
  const double scaled = quantity * static_cast<double>(kMoneyScale);
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return std::nullopt;
  const int64_t whole = std::llrint(scaled);
  // The double must be the one nearest to a number of four decimals, not merely close to it.
  if (static_cast<double>(whole) / static_cast<double>(kMoneyScale) != quantity)
    return std::nullopt;
  return whole;
}

TCurrency AddCurrency(TCurrency a, TCurrency b) {
  TCurrency sum;
  if (__builtin_add_overflow(a.Value, b.Value, &sum.Value)) throw EVariantError(kOutOfRange);
  return sum;
}

TCurrency SubtractCurrency(TCurrency a, TCurrency b) {
  TCurrency difference;
  if (__builtin_sub_overflow(a.Value, b.Value, &difference.Value)) throw EVariantError(kOutOfRange);
  return difference;
}

TCurrency RoundTo2(TCurrency amount) {
  // Both ends of the range (...807 and -...808) round inwards, so the result always fits.
  return TCurrency{static_cast<int64_t>(RoundHalfUp(amount.Value, kKopeck) * kKopeck)};
}

std::optional<int64_t> PositionSum(int64_t quantity, int64_t price) {
  const TWide product = static_cast<TWide>(quantity) * price;  // in 10^-8
  const TWide sum = RoundHalfUp(product, kKopeck * kMoneyScale) * kKopeck;
  if (!FitsCurrency(sum)) return std::nullopt;
  return static_cast<int64_t>(sum);
}

std::optional<TDiscountSpread> SpreadDiscount(int64_t price, int64_t quantity, int64_t discount) {
  if (quantity <= 0) return std::nullopt;
  // P x Q - D in 10^-8: the discounted total of the position, exactly.
  const TWide total =
      static_cast<TWide>(price) * quantity - static_cast<TWide>(discount) * kMoneyScale;
  // The discounted unit price total / q (in ten-thousandths) rounded to whole kopecks.
  const TWide unitKopecks = RoundHalfUp(total, kKopeck * quantity);
  TDiscountSpread spread;
  if (unitKopecks * kKopeck * quantity == total) {
    spread.Even = true;
    spread.Quantity = quantity;
    const TWide unitPrice = unitKopecks * kKopeck;
    if (!FitsCurrency(unitPrice)) return std::nullopt;
    spread.Price = static_cast<int64_t>(unitPrice);
  } else {
    spread.Quantity = kMoneyScale;
    const TWide folded = RoundHalfEven(total, kMoneyScale);
    if (!FitsCurrency(folded)) return std::nullopt;
    spread.Price = static_cast<int64_t>(folded);
  }
  return spread;
}

std::string FormatAmount(int64_t scaled, char separator) {
  const bool negative = scaled < 0;
  uint64_t m = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  m = m / 100 + (m % 100 >= 50 ? 1 : 0);  // to kopecks, halves away from zero
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu%c%02llu", negative && m != 0 ? "-" : "",
                static_cast<unsigned long long>(m / 100), separator,
                static_cast<unsigned long long>(m % 100));
  return buf;
}

}  // namespace korund
