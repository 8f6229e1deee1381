/*
 * Checks the readers that turn host tables and arrays into typed receipt structures through field
 * bindings, and the rounding of ten-thousandth amounts to hundredths. Each read answers 0 on
 * success, or 1004 when the shape is wrong or a required cell is missing or unusable. An optional
 * cell of the wrong kind stores a default instead of failing. Item and payment rows come from
 * two-dimensional tables picked by a row index, and common parameters come from a one-dimensional
 * array. The fixture installs a fixed clock for every test, so a field that falls back to the
 * current date-time compares exactly against kNow.
 */
#include "fiscal/receipt_tables.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "core/format_settings.h"
#include "core/money.h"
#include "fiscal_test_support.h"

namespace korund {
namespace {

using test::MakeTable;
using test::TFixedClock;

// The current date-time the fixture's clock reports. CopyDate falls back to it when its element is
// missing or is given as text.
constexpr TDateTime kNow = 43224.5;

class ReceiptTablesTest : public ::testing::Test {
 protected:
  TFixedClock FClockSource{kNow};
  // Declared after FClockSource, so it is built from a clock that is already constructed and is
  // destroyed before it, since members are initialized in declaration order.
  TScopedClock FClock{FClockSource};
};

// A complete position row: name, —, article, department, price, quantity, discount name,
// discount, column 8, amount, tax group.
std::vector<Variant> FullItem() {
  // Eleven cells, indexes 0 to 10. Doubles become ten-thousandths, so 12.34 reads as 123400 and
  // 6.17 as 61700, while the discount is already a TCurrency.
  return {Variant("Хлеб"), Variant("x"),  Variant("A-1"),    Variant(2),
          Variant(12.34),  Variant(0.5),  Variant("Скидка"), Variant(TCurrency{10000}),
          Variant(0),      Variant(6.17), Variant(3)};
}

TEST_F(ReceiptTablesTest, APositionRowIsReadIntoItsTypedFields) {
  TItemRow row;
  // The table declares 22 columns although the row carries only 11 cells; row 0 is read.
  ASSERT_EQ(ReadItemRow(MakeTable(22, {FullItem()}), 0, ItemRowBinding(row)), 0);
  EXPECT_EQ(row.Name, "Хлеб");
  EXPECT_EQ(row.Article, "A-1");
  EXPECT_EQ(row.Department, 2);
  EXPECT_EQ(row.Price.Value, 123400);
  EXPECT_EQ(row.Quantity, 0.5);
  EXPECT_EQ(row.DiscountName, "Скидка");
  EXPECT_EQ(row.DiscountSum.Value, 10000);
  EXPECT_EQ(row.Amount.Value, 61700);
  EXPECT_EQ(row.TaxCode, 3);
}

// These cases fix the rules. The tax group takes -1 unless it is an integer. A missing price is
// accepted, a non-text article stores an empty text, and a department in numeric text is accepted.
// Fewer than 10 columns, a department text that is no number, or a null quantity fail with 1004.
TEST_F(ReceiptTablesTest, OptionalColumnsFallBackToTheirDefaultsAndRequiredOnesFail) {
  struct Case {
    const char* what;
    int32_t columns;
    int column;  // the cell changed, -1 for none
    Variant value;
    int32_t code;
    int32_t taxCode;
    std::string article;
  } cases[] = {
      {"tax group given as text", 22, 10, Variant("2"), 0, -1, "A-1"},
      {"tax group as a double", 22, 10, Variant(2.0), 0, -1, "A-1"},
      {"tax group as a boolean", 22, 10, Variant(true), 0, -1, "A-1"},
      {"tax group null", 22, 10, Variant::Null(), 0, -1, "A-1"},
      {"table without column 10", 10, -1, Variant(), 0, -1, "A-1"},
      {"article as a number", 22, 2, Variant(5), 0, 3, ""},
      {"table of 9 columns", 9, -1, Variant(), 1004, 0, "A-1"},
      {"department as text that is no number", 22, 3, Variant("три"), 1004, 0, "A-1"},
      {"department as a numeric text", 22, 3, Variant("4"), 0, 3, "A-1"},
      {"price missing", 22, 4, Variant(), 0, 3, "A-1"},
      {"quantity null", 22, 5, Variant::Null(), 1004, 0, "A-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Variant> cells = FullItem();
    // A row never has more cells than the table declares columns: a 22-column case keeps all 11
    // cells, a 9-column case keeps cells 0 to 8.
    cells.resize(static_cast<size_t>(std::min<int32_t>(c.columns, 11)));
    if (c.column >= 0) cells[static_cast<size_t>(c.column)] = c.value;
    TItemRow row;
    // Preset so that a read failing before the tax group leaves 0, which differs from the -1 the
    // reader stores for a bad tax group.
    row.TaxCode = 0;
    EXPECT_EQ(ReadItemRow(MakeTable(c.columns, {cells}), 0, ItemRowBinding(row)), c.code);
    EXPECT_EQ(row.TaxCode, c.taxCode);
    EXPECT_EQ(row.Article, c.article);
    EXPECT_EQ(row.Name, "Хлеб");  // filled before any failure and kept
  }
}

// A one-dimensional array, a scalar and row 1 of a one-row table are all rejected, and common
// parameters refuse a two-dimensional table.
TEST_F(ReceiptTablesTest, ShapesThatAreNoTableFail) {
  TItemRow row;
  EXPECT_EQ(ReadItemRow(MakeArray({Variant("Хлеб")}), 0, ItemRowBinding(row)), 1004);
  EXPECT_EQ(ReadItemRow(Variant("Хлеб"), 0, ItemRowBinding(row)), 1004);
  EXPECT_EQ(ReadItemRow(MakeTable(22, {FullItem()}), 1, ItemRowBinding(row)), 1004);
  TReceiptParams params;
  EXPECT_EQ(ReadCommonParameters(MakeTable(23, {{Variant(0), Variant(true)}}),
                                 ReceiptParamsBinding(params)),
            1004);
}

// Unlike common parameters, a payment row's absent text columns overwrite the old value with an
// empty text.
TEST_F(ReceiptTablesTest, APaymentRowWithoutItsTextColumnsReadsEmptyTexts) {
  TPaymentRow row;
  row.Comment = "старое";
  ASSERT_EQ(ReadPaymentRow(MakeTable(2, {{Variant(1), Variant(12.34)}}), 0, PaymentRowBinding(row)),
            0);
  EXPECT_EQ(row.PaymentType, 1);
  EXPECT_EQ(row.Amount.Value, 123400);
  EXPECT_EQ(row.Comment, "");
  EXPECT_EQ(row.Name, "");
  // A single column leaves out the amount, which is required.
  EXPECT_EQ(ReadPaymentRow(MakeTable(1, {{Variant(1)}}), 0, PaymentRowBinding(row)), 1004);

  // Rows follow dimension 2 from its lower bound.
  TSafeArray t({{0, 4}, {1, 2}});
  // Dimension 1 spans columns 0 to 4 and dimension 2 spans rows 1 to 2. Row argument 2 reads the
  // cells set at subscript 2, giving payment type 3.
  t.At(0, 2) = Variant(3);
  t.At(1, 2) = Variant(5);
  ASSERT_EQ(ReadPaymentRow(Variant(t), 2, PaymentRowBinding(row)), 0);
  EXPECT_EQ(row.PaymentType, 3);
}

std::vector<Variant> Common() {
  // 23 elements, and those not set stay empty variants. Only the elements the assertions below
  // read, plus 3, 4 and 9, carry values.
  std::vector<Variant> e(23);
  e[0] = Variant(1);
  e[1] = Variant(true);
  e[3] = Variant(0);
  e[4] = Variant(0);
  e[6] = Variant("Шапка");
  e[9] = Variant(0);
  e[11] = Variant::Date(43000.25);
  e[12] = Variant("Кассир");
  e[19] = Variant("buyer@example.org");
  return e;
}

TEST_F(ReceiptTablesTest, CommonParametersFollowTheirOwnRules) {
  TReceiptParams p;
  ASSERT_EQ(ReadCommonParameters(MakeArray(Common()), ReceiptParamsBinding(p)), 0);
  EXPECT_EQ(p.Kind, 1);
  EXPECT_TRUE(p.Fiscal);
  EXPECT_EQ(p.ReceiptHeader, "Шапка");
  EXPECT_EQ(p.CopyDate, 43000.25);
  EXPECT_EQ(p.Cashier, "Кассир");
  EXPECT_EQ(p.CustomerAddress, "buyer@example.org");

  // A date given as text is not a date: the current date-time is stored.
  auto e = Common();
  e[11] = Variant("04.05.2018");
  ASSERT_EQ(ReadCommonParameters(MakeArray(e), ReceiptParamsBinding(p)), 0);
  EXPECT_EQ(p.CopyDate, kNow);

  // Elements beyond the end: defaults for every kind except text, which keeps its value.
  e = Common();
  // Keeps elements 0 to 4, so the date at 11, the cashier at 12 and every later element lie beyond
  // the end.
  e.resize(5);
  p = TReceiptParams();
  p.Cashier = "прежний";
  p.CopyRecNum = 8;
  p.Flag20 = true;
  ASSERT_EQ(ReadCommonParameters(MakeArray(e), ReceiptParamsBinding(p)), 0);
  EXPECT_EQ(p.Cashier, "прежний");
  EXPECT_EQ(p.CopyRecNum, 0);
  EXPECT_EQ(p.CopyDate, kNow);
  EXPECT_FALSE(p.Flag20);

  // A present element of the wrong kind stores the default, text included.
  e = Common();
  e[12] = Variant(5);
  p.Cashier = "прежний";
  ASSERT_EQ(ReadCommonParameters(MakeArray(e), ReceiptParamsBinding(p)), 0);
  EXPECT_EQ(p.Cashier, "");

  // Two elements: the required element 3 is missing.
  EXPECT_EQ(ReadCommonParameters(MakeArray({Variant(0), Variant(true)}), ReceiptParamsBinding(p)),
            1004);
  // Element 1 accepts 0 and 1 by the boolean coercion.
  e = Common();
  e[1] = Variant(0);
  ASSERT_EQ(ReadCommonParameters(MakeArray(e), ReceiptParamsBinding(p)), 0);
  EXPECT_FALSE(p.Fiscal);
}

TEST_F(ReceiptTablesTest, ABindingOfTheWrongKindIsAProgrammingError) {
  std::string name;
  TFieldBinding binding = {BindString(name), kNoField, kNoField, BindString(name)};
  // The fourth binding, at the department's place, is a text binding. The reader throws
  // std::logic_error for it rather than answering 1004.
  EXPECT_THROW(ReadItemRow(MakeTable(22, {FullItem()}), 0, binding), std::logic_error);
}

// RoundTo2 keeps multiples of 100 in ten-thousandths and sends exact halves towards plus infinity,
// so 26750 becomes 26800 but -1250 becomes -1200. Remainders past the half go away from zero, so
// -10060 becomes -10100.
TEST(RoundTo2Test, HalvesMoveUpInExactArithmetic) {
  // Amounts in ten-thousandths: 2.675 is exactly 26750, so no binary representation decides.
  const struct {
    int64_t x, expected;
  } cases[] = {
      {26750, 26800},
      {10050, 10100},
      {1250, 1300},
      {-1250, -1200},
      {-26750, -26700},
      {0, 0},
      {123440, 123400},
      {-10060, -10100},
      {100050, 100100},
      // Large amounts round as exactly as small ones.
      {999999950, 1000000000},
      {-999999950, -999999900},
      {9'000'000'000'000'000'049, 9'000'000'000'000'000'000},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTo2(TCurrency{c.x}).Value, c.expected) << c.x;
  // Both ends of the range round inwards, so no amount wraps.
  const int64_t top = std::numeric_limits<int64_t>::max(),
                bottom = std::numeric_limits<int64_t>::min();
  // top ends in ...807, so rounding it down to ...800 gives top - 7, because rounding up would
  // pass the maximum. bottom ends in ...808 and rises to ...800, which is bottom + 8.
  EXPECT_EQ(RoundTo2(TCurrency{top}).Value, top - 7);
  EXPECT_EQ(RoundTo2(TCurrency{bottom}).Value, bottom + 8);
}

}  // namespace
}  // namespace korund
