// Exact receipt money: amounts and quantities as whole ten-thousandths, the rounding to kopecks
// the register books with, and the choice between spreading a discount over the units and
// folding the position into one unit.
//
// Nothing here goes through binary floating point: a double only enters through
// `TCurrency::FromDouble` or `QuantityFromDouble`, both range-checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korund {

// Ten-thousandths per unit: money, quantities and their register fields all carry four decimals.
constexpr int64_t kMoneyScale = 10000;

// Money: the amount times 10000 in a signed 64-bit integer.
struct TCurrency {
  int64_t Value = 0;
  // Rounds to 4 decimals, ties to even; throws EVariantError when not finite or out of range.
  static TCurrency FromDouble(double amount);
  double ToDouble() const { return static_cast<double>(Value) / 10000.0; }
  friend bool operator==(TCurrency a, TCurrency b) { return a.Value == b.Value; }
};

// A quantity given as a double, as whole ten-thousandths; nothing when it is not finite, too
// large, or has more than four decimals (the double nearest 1.1 is 1.1; 0.33333 is refused).
std::optional<int64_t> QuantityFromDouble(double quantity);

// Sums that raise EVariantError instead of wrapping when the result leaves the currency's range.
TCurrency AddCurrency(TCurrency a, TCurrency b);
TCurrency SubtractCurrency(TCurrency a, TCurrency b);

// An amount rounded to whole kopecks: halves move up, so a positive half goes away from zero and
// a negative half towards it (0.125 -> 0.13, -0.125 -> -0.12).
TCurrency RoundTo2(TCurrency amount);

// quantity x price (both in ten-thousandths) rounded to kopecks as by `RoundTo2`: the sum the
// register books for a position. Nothing when the sum does not fit a currency.
std::optional<int64_t> PositionSum(int64_t quantity, int64_t price);

// How a position's discount (above 0) or markup (below 0) reaches the register.
struct TDiscountSpread {
  bool Even = false;     // the discounted unit price times the quantity gives the total exactly
  int64_t Quantity = 0;  // the quantity, or one unit (10000) when folded
  int64_t Price = 0;     // the discounted unit price, or the discounted total when folded
};

// With P the price, Q the quantity (> 0) and D the discount: e = RoundTo2(P - D / Q); when
// e x Q equals P x Q - D exactly the position keeps Q at price e, otherwise it becomes one unit
// at P x Q - D (rounded to ten-thousandths, ties to even). Nothing when a figure does not fit a
// currency.
std::optional<TDiscountSpread> SpreadDiscount(int64_t price, int64_t quantity, int64_t discount);

// An amount with two decimals rounded half away from zero ("150.00", "-5.50").
std::string FormatAmount(int64_t scaled, char separator = '.');

}  // namespace korund
