// Receipt arithmetic over a large generated grid of shop prices, quantities (weights among
// them), discounts and markups, checked against exact rational arithmetic done here: what the
// register books for every position gives exactly the position's amount, and the choice between
// spreading the discount and folding the position is the exact one.
#include "fiscal/receipt_plan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/exception.h"
#include "protocol/device.h"

namespace korund {
namespace {

__extension__ typedef __int128 TBig;

TBig Gcd(TBig a, TBig b) {
  if (a < 0) a = -a;
  while (b != 0) {
    const TBig t = a % b;
    a = b;
    b = t < 0 ? -t : t;
  }
  return a;
}

// An exact fraction, always reduced, denominator above zero.
struct TRational {
  TBig Num = 0, Den = 1;
  TRational(TBig num = 0, TBig den = 1) {
    if (den < 0) num = -num, den = -den;
    const TBig g = Gcd(num, den);
    Num = g == 0 ? 0 : num / g;
    Den = g == 0 ? 1 : den / g;
  }
  friend TRational operator-(TRational a, TRational b) {
    return {a.Num * b.Den - b.Num * a.Den, a.Den * b.Den};
  }
  friend TRational operator+(TRational a, TRational b) {
    return {a.Num * b.Den + b.Num * a.Den, a.Den * b.Den};
  }
  friend TRational operator*(TRational a, TRational b) { return {a.Num * b.Num, a.Den * b.Den}; }
  friend TRational operator/(TRational a, TRational b) { return {a.Num * b.Den, a.Den * b.Num}; }
  friend bool operator==(TRational a, TRational b) { return a.Num == b.Num && a.Den == b.Den; }
  friend std::ostream& operator<<(std::ostream& out, TRational r) {
    return out << static_cast<long long>(r.Num) << "/" << static_cast<long long>(r.Den);
  }
};

TBig Floor(TRational x) {
  TBig q = x.Num / x.Den;
  if (x.Num % x.Den != 0 && x.Num < 0) --q;
  return q;
}

// To whole 1/units, halves upwards: how the register and the receipt round money to kopecks.
TRational RoundHalfUp(TRational x, TBig units) {
  return {Floor(x * TRational(units) + TRational(1, 2)), units};
}

// To whole 1/units, halves to even.
TRational RoundHalfEven(TRational x, TBig units) {
  const TRational scaled = x * TRational(units);
  TBig q = Floor(scaled);
  const TRational rest = scaled - TRational(q);
  if (rest.Num * 2 > rest.Den || (rest.Num * 2 == rest.Den && q % 2 != 0)) ++q;
  return {q, units};
}

// A decimal field ("12.5", "0.375", "-3") as an exact fraction.
TRational ParseDecimal(const std::string& text) {
  bool negative = false;
  size_t i = 0;
  if (!text.empty() && text[0] == '-') negative = true, i = 1;
  TBig num = 0, den = 1;
  bool fraction = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      fraction = true;
      continue;
    }
    num = num * 10 + (text[i] - '0');
    if (fraction) den *= 10;
  }
  return {negative ? -num : num, den};
}

TEST(ReceiptPlanProperty, RegisteredLinesGiveTheAmountAndTheDecisionIsExact) {
  std::vector<int64_t> pricesKopecks = {1, 5, 10, 99, 100, 495, 999, 1234, 9999999};
  std::mt19937_64 random(20261212);
  std::uniform_real_distribution<double> logPrice(0.0, std::log(9999999.0));
  while (pricesKopecks.size() < 700)
    pricesKopecks.push_back(static_cast<int64_t>(std::exp(logPrice(random))));
  const std::vector<std::string> quantities = {"1",      "2",     "3",    "7",     "10",
                                               "0.5",    "0.375", "1.25", "0.001", "2.5",
                                               "12.345", "0.1",   "0.3",  "1.5"};
  long rows = 0, spread = 0, folded = 0, refused = 0;
  for (const int64_t p : pricesKopecks) {
    for (const std::string& qText : quantities) {
      const TRational price(p, 100), quantity = ParseDecimal(qText);
      const TBig totalKopecks = Floor(price * quantity * TRational(100));
      const std::vector<int64_t> discountsKopecks = {0,
                                                     1,
                                                     3,
                                                     6,
                                                     15,
                                                     static_cast<int64_t>(totalKopecks / 10),
                                                     static_cast<int64_t>(totalKopecks / 3),
                                                     -1,
                                                     -7,
                                                     -static_cast<int64_t>(totalKopecks / 20),
                                                     static_cast<int64_t>(totalKopecks + 2)};
      for (const int64_t d : discountsKopecks) {
        ++rows;
        const TRational discount(d, 100);
        const TRational total = price * quantity - discount;
        // The host's amount: the total rounded to kopecks, sometimes a kopeck off either way,
        // which the register must then carry as a difference line.
        TRational amount = RoundHalfUp(total, 100) + TRational((rows % 3) - 1, 100);
        if (amount.Num < 0) amount = TRational(0);

        TItemRow item;
        item.Name = "Item";
        item.Price = TCurrency::FromDouble(static_cast<double>(p) / 100);  // as the host sends it
        ASSERT_EQ(item.Price.Value, p * 100) << "price " << p;
        item.Quantity = std::strtod(qText.c_str(), nullptr);
        item.DiscountSum = TCurrency::FromDouble(static_cast<double>(d) / 100);
        ASSERT_EQ(item.DiscountSum.Value, d * 100);
        item.Amount = TCurrency{static_cast<int64_t>(amount.Num * 10000 / amount.Den)};
        item.TaxCode = 1;
        const std::string trace =
            std::to_string(p) + " kopecks x " + qText + " - " + std::to_string(d) + " kopecks";

        if (total.Num < 0) {
          // A discount above the position's total cannot be registered.
          EXPECT_THROW(PlanItem(item, 0, 1), Exception) << trace;
          ++refused;
          continue;
        }
        const TPlannedItem plan = PlanItem(item, 0, 1);
        const TFields fields =
            RegisterItemFields(plan.Name, plan.Article, plan.Quantity, plan.Price, plan.TaxCode,
                               plan.Amount, plan.DiscountName);
        const TRational sentQuantity = ParseDecimal(fields[2]);
        const TRational sentPrice = ParseDecimal(fields[3]);
        const TRational difference = ParseDecimal(fields[9]);
        const std::string& sign = fields[7];

        // What the register books: quantity x price to kopecks, less a discount difference
        // ("2") or plus a markup difference ("4").
        TRational booked = RoundHalfUp(sentQuantity * sentPrice, 100);
        if (sign == "2") booked = booked - difference;
        if (sign == "4") booked = booked + difference;
        if (sign == "0") {
          EXPECT_EQ(difference, TRational(0)) << trace;
        }
        ASSERT_EQ(booked, amount) << trace;

        if (d == 0) {
          EXPECT_EQ(sentQuantity, quantity) << trace;
          EXPECT_EQ(sentPrice, price) << trace;
          EXPECT_EQ(fields[0], "Item") << trace;
          continue;
        }
        const TRational unit = RoundHalfUp(total / quantity, 100);
        if (unit * quantity == total) {
          ++spread;
          EXPECT_EQ(sentQuantity, quantity) << trace;
          EXPECT_EQ(sentPrice, unit) << trace;
          EXPECT_EQ(fields[0], "Item") << trace;
        } else {
          ++folded;
          EXPECT_EQ(sentQuantity, TRational(1)) << trace;
          EXPECT_EQ(sentPrice, RoundHalfEven(total, 10000)) << trace;
          EXPECT_EQ(fields[0], "Item *" + qText) << trace;
        }
      }
    }
  }
  // The grid reaches every branch.
  EXPECT_GT(spread, 1000);
  EXPECT_GT(folded, 1000);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace korund
