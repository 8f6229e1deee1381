// Receipts through the object as a host prints them, checked on the wire and on the tape.
#include <gtest/gtest.h>

#include <limits>

#include "emulator/test_register.h"
#include "support/driver_fixture.h"

namespace korund::test {
namespace {

using Codes_t = std::vector<std::string>;

class ReceiptTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    EnableDriver();
    ExpectOk(Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")})));
    TakeWire();
  }
  // Prints a receipt of one position and answers the requests sent, or none when the receipt
  // failed or its position did not go out as the fourth request.
  std::vector<TWireRequest> PrintOnePosition(const TReceiptBuilder& receipt) {
    const TCallResult r = Call("PrintReceipt", receipt.InData());
    EXPECT_TRUE(r.Ok) << r.Description();
    auto wire = TakeWire();
    if (!r.Ok || wire.size() < 5 || wire[3].Command != "42") return {};
    return wire;
  }
};

// A cash sale of 2 x 45.50 paid with exactly 91.00 and a customer address; the whole request
// sequence is pinned, then the fields of the requests that carry the receipt's data.
TEST_F(ReceiptTest, FiscalSaleSendsTheExactSequence) {
  TReceiptBuilder receipt;
  receipt.Items.push_back({"Хлеб", 45.50, 2});
  receipt.Payments.push_back({0, 91.00});
  receipt.CustomerAddress = "buyer@example.org";
  const TCallResult r = Call("PrintReceipt", receipt.InData());
  ASSERT_TRUE(r.Ok) << r.Description();
  const auto wire = TakeWire();
  // The storage's last document is noted before the close, to settle a close lost on the line.
  EXPECT_EQ(Codes(wire),
            (Codes_t{"00", "30", "49", "42", "49", "44", "47", "78", "31", "78", "78", "01"}));
  EXPECT_EQ(wire[1].Fields[0], "2");  // sale
  EXPECT_EQ(wire[1].Fields[1], "1");  // department
  EXPECT_EQ(wire[1].Fields[2], "Кассир");
  // The separator fills all 44 characters of the register's line.
  EXPECT_EQ(wire[2].Fields[2], std::string(44, '='));
  EXPECT_EQ(wire[3].Fields[0], "Хлеб");
  EXPECT_EQ(wire[3].Fields[2], "2");     // quantity
  EXPECT_EQ(wire[3].Fields[3], "45.5");  // price
  EXPECT_EQ(wire[6].Fields[0], "0");     // cash
  // Amounts go out without trailing zeros: 91.00 is sent as "91" and 45.50 as "45.5".
  EXPECT_EQ(wire[6].Fields[1], "91");
  EXPECT_EQ(wire[7].Fields[0], "3");
  EXPECT_EQ(wire[8].Fields[1], "buyer@example.org");
  EXPECT_EQ(wire[9].Fields[0], "3");
  EXPECT_EQ(wire[10].Fields[0], "11");
  EXPECT_EQ(wire[11].Fields[0], "1");
  // [shift, receipt, document, date]: the numbers the register's storage holds.
  const uint32_t last = FRegister->WithRegister(
      [](TVirtualRegister& reg) { return reg.State().Documents.back().Number; });
  // Out(0) is the shift number, 1 after the fixture's OpenDay; Out(1) and Out(2) both equal the
  // number of the last document in the register's storage.
  EXPECT_EQ(r.Out(0).AsInteger(), 1);
  EXPECT_EQ(r.Out(1).AsInteger(), static_cast<int32_t>(last));
  EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(last));
  EXPECT_EQ(r.Out(3).VarType(), varDate);
  // Besides the wire, the printed tape must show the position's name.
  EXPECT_NE(TapeText().find("Хлеб"), std::string::npos);
}

// Each case prints one position of "Товар" and pays exactly price x quantity - discount, so the
// receipt balances and only the way the discount is sent varies.
TEST_F(ReceiptTest, DiscountsFoldIntoThePrice) {
  struct Case {
    double price, quantity, discount;
    std::string discountName;
    std::string sentName, sentQuantity, sentPrice, line;
  } cases[] = {
      // 96.67 x 3 is 290.01, not 290.00: one unit of the total, the quantity in the name.
      {100, 3, 10, "", "Товар *3", "1", "290", "Скидка " + std::string(31, ' ') + "=10.00"},
      // 95.00 x 2 is 190.00: the discount spreads evenly.
      {100, 2, 10, "", "Товар", "2", "95", "Скидка " + std::string(31, ' ') + "=10.00"},
      {100, 1, -5, "", "Товар", "1", "105", "Наценка " + std::string(31, ' ') + "=5.00"},
      {100, 1, 5, "Акция", "Товар", "1", "95", "Акция" + std::string(34, ' ') + "=5.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TReceiptBuilder receipt;
    receipt.Items.push_back({"Товар", c.price, c.quantity, c.discount, c.discountName});
    // For example 100 x 3 - 10 gives a payment of 290.
    receipt.Payments.push_back({0, c.price * c.quantity - c.discount});
    const auto wire = PrintOnePosition(receipt);
    ASSERT_FALSE(wire.empty());
    const TWireRequest& item = wire[3];
    // Case one: 290 / 3 rounds to 96.67, and 96.67 x 3 is 290.01, so the position is folded into
    // name "Товар *3", quantity 1 and price 290. Case two: 190 / 2 is exactly 95, so it spreads.
    EXPECT_EQ(item.Field(0), c.sentName);
    EXPECT_EQ(item.Field(2), c.sentQuantity);
    EXPECT_EQ(item.Field(3), c.sentPrice);
    EXPECT_EQ(item.Field(8), c.discountName);
    ASSERT_EQ(wire[4].Command, "49");
    // The row after the position is 44 characters: the label on the left and "=amount" on the
    // right, with spaces between. A negative discount is labelled "Наценка"; a discount name
    // replaces the default label.
    EXPECT_EQ(wire[4].Field(2), c.line);
  }
}

// Amount is set explicitly, so the expected booked total is fixed in kopecks rather than
// recomputed from doubles.
TEST_F(ReceiptTest, DiscountsSpreadOrFoldInExactDecimalArithmetic) {
  // Shop prices that binary floating point cannot hold exactly. A discount spreads when the
  // discounted unit price, rounded to kopecks, times the quantity gives the discounted total
  // exactly; otherwise the position becomes one unit of that total.
  struct Case {
    double price, quantity, discount;
    int64_t amountKopecks;
    std::string sentName, sentQuantity, sentPrice;
  } cases[] = {
      {5.00, 3, 0.15, 1485, "Вода", "3", "4.95"},
      {12.34, 3, 0.06, 3696, "Вода", "3", "12.32"},
      {9.99, 3, 0.03, 2994, "Вода", "3", "9.98"},
      {1.10, 7, 0.07, 763, "Вода", "7", "1.09"},
      {0.30, 1, 0.10, 20, "Вода", "1", "0.2"},
      {19.98, 0.5, 0.01, 998, "Вода", "0.5", "19.96"},
      // Markups.
      {5.00, 3, -0.15, 1515, "Вода", "3", "5.05"},
      {0.10, 7, -0.07, 77, "Вода", "7", "0.11"},
      // 1.09 x 7 is 7.63, not 7.60.
      {1.10, 7, 0.10, 760, "Вода *7", "1", "7.6"},
      // Weights: 98.67 x 0.375 is 37.00125; 12.31 x 0.375 is 4.61625, the total 4.6175.
      {100.00, 0.375, 0.50, 3700, "Вода *0.375", "1", "37"},
      {12.34, 0.375, 0.01, 462, "Вода *0.375", "1", "4.6175"},
      {10.00, 0.375, -0.05, 380, "Вода *0.375", "1", "3.8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.price) + " x " + std::to_string(c.quantity) + " - " +
                 std::to_string(c.discount));
    TReceiptBuilder receipt;
    receipt.Items.push_back({"Вода", c.price, c.quantity, c.discount});
    // TCurrency counts ten-thousandths, so 1485 kopecks become 148500 (14.85).
    receipt.Items.back().Amount = TCurrency{c.amountKopecks * 100};
    // The payment equals the row's amount in rubles, e.g. 1485 / 100 = 14.85.
    receipt.Payments.push_back({0, static_cast<double>(c.amountKopecks) / 100});
    const auto wire = PrintOnePosition(receipt);
    ASSERT_FALSE(wire.empty());
    const TWireRequest& item = wire[3];
    // Spread case: 5.00 x 3 - 0.15 is 14.85, and 4.95 x 3 is exactly 14.85, so quantity 3 at 4.95.
    // Fold case: 1.10 x 7 - 0.10 is 7.60, and 1.09 x 7 is 7.63, so quantity 1 at 7.6.
    EXPECT_EQ(item.Field(0), c.sentName);
    EXPECT_EQ(item.Field(2), c.sentQuantity);
    EXPECT_EQ(item.Field(3), c.sentPrice);
    // The register books exactly the row's amount: no difference left to declare.
    EXPECT_EQ(item.Field(7), "0");
    EXPECT_EQ(item.Field(9), "0");
    const int64_t booked = FRegister->WithRegister(
        [](TVirtualRegister& reg) { return reg.State().Documents.back().Total; });
    // The register's total is in the same ten-thousandths, so 1485 kopecks must be booked as
    // 148500.
    EXPECT_EQ(booked, c.amountKopecks * 100);
  }
}

// Every case replaces one cell of a valid receipt; each must be rejected with 1001 and no request
// sent.
TEST_F(ReceiptTest, InputsTheRegisterCannotTakeAnswer1001BeforeAnythingIsSent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Table 0 is the positions, table 1 the payments; the value replaces one cell of a receipt
  // that is otherwise fine.
  struct Case {
    int table, column;
    Variant value;
    std::string place, problem;
  } cases[] = {
      {0, 10, Variant(261), "Позиция в чеке: 1) Вода",
       "Колонка 10 (налоговая группа): значение 261 вне диапазона от 0 до 5"},
      {0, 10, Variant(6), "Позиция в чеке: 1) Вода", "Колонка 10 (налоговая группа): значение 6"},
      {1, 0, Variant(256), "Оплата в чеке: 1",
       "Колонка 0 (тип оплаты): значение 256 вне диапазона от 0 до 15"},
      {1, 0, Variant(-1), "Оплата в чеке: 1", "Колонка 0 (тип оплаты): значение -1"},
      {1, 1, Variant(TCurrency{-100}), "Оплата в чеке: 1", "Колонка 1 (сумма): значение -0.01"},
      {1, 1, Variant(nan), "Оплата в чеке: 1", "Колонка 1 (сумма): значение отсутствует"},
      {0, 5, Variant(nan), "Позиция в чеке: 1) Вода",
       "Колонка 5 (количество): значение не является конечным числом"},
      {0, 5, Variant(inf), "Позиция в чеке: 1) Вода", "Колонка 5 (количество): значение не"},
      {0, 5, Variant(1e300), "Позиция в чеке: 1) Вода", "Колонка 5 (количество): значение 1e+300"},
      {0, 5, Variant(0.0), "Позиция в чеке: 1) Вода", "Колонка 5 (количество): значение 0 вне"},
      {0, 5, Variant(-2.0), "Позиция в чеке: 1) Вода", "Колонка 5 (количество): значение -2 вне"},
      {0, 5, Variant(0.33333), "Позиция в чеке: 1) Вода",
       "Колонка 5 (количество): больше четырёх знаков после точки"},
      {0, 4, Variant(nan), "Позиция в чеке: 1) Вода", "Колонка 4 (цена): значение отсутствует"},
      {0, 4, Variant(-inf), "Позиция в чеке: 1) Вода", "Колонка 4 (цена): значение отсутствует"},
      {0, 4, Variant(1e15), "Позиция в чеке: 1) Вода", "Колонка 4 (цена): значение отсутствует"},
      {0, 4, Variant(TCurrency{-100}), "Позиция в чеке: 1) Вода",
       "Колонка 4 (цена): значение -0.01 вне диапазона от 0 до 999999999999.9999"},
      {0, 4, Variant(2e12), "Позиция в чеке: 1) Вода", "Колонка 4 (цена): значение 2000000000000"},
      {0, 4, Variant(5e11), "Позиция в чеке: 1) Вода",
       "Колонка 4 (цена): цена, умноженная на количество, вне диапазона"},
      {0, 9, Variant(nan), "Позиция в чеке: 1) Вода", "Колонка 9 (сумма): значение отсутствует"},
      {0, 9, Variant(TCurrency{-1}), "Позиция в чеке: 1) Вода",
       "Колонка 9 (сумма): значение -0.0001"},
      {0, 7, Variant(TCurrency{200000}), "Позиция в чеке: 1) Вода",
       "Колонка 7 (скидка): цена после скидки вне диапазона"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    TReceiptBuilder receipt;
    // 3 x 5.00 paid with 15.00 is valid, so the error can only come from the replaced cell.
    receipt.Items.push_back({"Вода", 5.00, 3});
    receipt.Payments.push_back({0, 15.00});
    Variant inData = receipt.InData();
    // At(c.table) picks the positions or payments table; At(column, 0) replaces that column in the
    // first row.
    inData.Array().At(c.table).Array().At(c.column, 0) = c.value;
    const TCallResult r = Call("PrintReceipt", inData);
    EXPECT_EQ(r.Code(), 1001);
    const std::string expected = "Ошибка входных параметров команды\r\n" + c.place + "\r\n";
    // The description starts with a fixed line and the place, each ending in CRLF; the problem
    // text is matched only as a substring, and some cases give only its start.
    EXPECT_EQ(r.Description().substr(0, expected.size()), expected);
    EXPECT_NE(r.Description().find(c.problem), std::string::npos) << r.Description();
    // Validation happens before the receipt is opened, so the wire stays empty.
    EXPECT_TRUE(TakeWire().empty());
  }
  // A copy's receipt number goes out as 16 bits: 70000 would print as 4464.
  TReceiptBuilder copy;
  copy.Fiscal = false;
  copy.Items.push_back({"Вода", 5.00, 3});
  copy.Payments.push_back({0, 15.00});
  Variant inData = copy.InData();
  // Element 9 of the third InData item holds the copy's receipt number; a plain element is
  // reported as "Элемент", not "Колонка".
  inData.Array().At(2).Array().At(9) = Variant(70000);
  const TCallResult r = Call("PrintReceipt", inData);
  EXPECT_EQ(r.Code(), 1001);
  EXPECT_NE(r.Description().find("Элемент 9 (номер чека): значение 70000"), std::string::npos)
      << r.Description();
  EXPECT_TRUE(TakeWire().empty());
}

// A copy sends the payments as text lines, the zero card payment included, and returns -1 for
// receipt and document numbers.
TEST_F(ReceiptTest, NonFiscalCopyPrintsPaymentsAsLines) {
  TReceiptBuilder receipt;
  receipt.Fiscal = false;
  receipt.Items.push_back({"Товар", 150, 1});
  receipt.Payments.push_back({0, 150, "Наличные"});
  receipt.Payments.push_back({1, 0, "Карта"});
  const TCallResult r = Call("PrintReceipt", receipt.InData());
  ASSERT_TRUE(r.Ok) << r.Description();
  const auto wire = TakeWire();
  EXPECT_EQ(Codes(wire), (Codes_t{"00", "53", "40", "42", "40", "44", "40", "40", "31", "01"}));
  // 8 + 29 + 7 = 44 characters, and 5 + 34 + 5 = 44 for the card line.
  EXPECT_EQ(wire[6].Field(0), "Наличные" + std::string(29, ' ') + "=150.00");
  EXPECT_EQ(wire[7].Field(0), "Карта" + std::string(34, ' ') + "=0.00");
  EXPECT_EQ(r.Out(1).AsInteger(), -1);
  EXPECT_EQ(r.Out(2).AsInteger(), -1);
}

// "Магазин" has 7 characters, leaving 37 of 44: 18 go on the left and 19 on the right. "Спасибо!"
// has 8, leaving 36: 18 on each side.
TEST_F(ReceiptTest, HeaderAndFooterAreCentredWhenSwitchedOn) {
  Set("DefPrintHeader", Variant(true));
  Set("DefPrintFooter", Variant(true));
  TReceiptBuilder receipt;
  receipt.Header = "Магазин";
  receipt.Footer = "Спасибо!";
  receipt.Items.push_back({"Товар", 10, 1});
  receipt.Payments.push_back({0, 10});
  ExpectOk(Call("PrintReceipt", receipt.InData()));
  const auto wire = TakeWire();
  EXPECT_EQ(wire[2].Field(2), std::string(18, ' ') + "Магазин" + std::string(19, ' '));
  EXPECT_EQ(wire[3].Field(2), std::string(44, '='));
  // The header line at wire[2] moves every later request down by one, so the footer is at wire[8].
  EXPECT_EQ(wire[8].Command, "49");
  EXPECT_EQ(wire[8].Field(2), std::string(18, ' ') + "Спасибо!" + std::string(18, ' '));
}

// A zero card payment listed before the cash payment is left out, so only one payment request goes
// out.
TEST_F(ReceiptTest, ZeroAmountPaymentsOfOtherKindsAreNotSent) {
  TReceiptBuilder receipt;
  receipt.Items.push_back({"Товар", 10, 1});
  receipt.Payments.push_back({1, 0});
  receipt.Payments.push_back({0, 10});
  ExpectOk(Call("PrintReceipt", receipt.InData()));
  const auto codes = Codes(TakeWire());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "47"), 1);
}

TEST_F(ReceiptTest, ARegisterErrorMidReceiptAnswers1001AndLeavesNothingOpen) {
  // The register fails the position request, so the receipt breaks after it has been opened.
  FRegister->Server().FailCommand("42", 0x03);
  TReceiptBuilder receipt;
  receipt.Items.push_back({"Товар", 10, 1});
  receipt.Payments.push_back({0, 10});
  const TCallResult r = Call("PrintReceipt", receipt.InData());
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Code(), 1001);
  EXPECT_FALSE(r.Description().empty());
  const auto codes = Codes(TakeWire());
  EXPECT_EQ(codes.back(), "32");  // the open document was cancelled
  // The register's state shows no document still open after the cancel.
  EXPECT_FALSE(FRegister->WithRegister(
      [](TVirtualRegister& reg) { return reg.State().Document.Type != rdtNone; }));
}

// The rows are checked before anything is sent, so a malformed table also leaves the wire empty.
TEST_F(ReceiptTest, InputErrorsFoundByTheDriverAnswer1001) {
  TReceiptBuilder receipt;
  receipt.Items.push_back({"Товар", 10, 1});
  receipt.Payments.push_back({0, 10});
  Variant inData = receipt.InData();
  // An item table of nine columns lacks the position amount.
  TSafeArray narrow = TSafeArray::Table(9, 1);
  // Only the first nine columns are copied, so column 9, the position amount, is missing.
  for (int c = 0; c < 9; ++c) narrow.At(c, 0) = inData.Array().At(0).Array().At(c, 0);
  inData.Array().At(0) = Variant(narrow);
  const TCallResult r = Call("PrintReceipt", inData);
  EXPECT_EQ(r.Code(), 1001);
  EXPECT_EQ(r.Description(),
            "Ошибка входных параметров команды\r\nПозиция в чеке: 1) Товар\r\n"
            "Колонка 9 (сумма): значение отсутствует или имеет неверный тип");
  EXPECT_TRUE(TakeWire().empty());  // the register never heard of the receipt
  EXPECT_FALSE(FRegister->WithRegister(
      [](TVirtualRegister& reg) { return reg.State().Document.Type != rdtNone; }));
  EXPECT_TRUE(TakeWire().empty()) << "the rows are read before anything is sent";
}

// Sign 1 is refused before any request; sign 0 with payment type 1 sends two requests, and the
// 10.00 goes to the electronic field.
TEST_F(ReceiptTest, CorrectionReceipts) {
  const TCallResult refused = Call("PrintCorrectionReceipt",
                                   MakeArray({Variant(1), Variant(TCurrency{100000}), Variant(0)}));
  EXPECT_EQ(refused.Code(), 1001);
  EXPECT_EQ(refused.Description(), "Данная модель ФР поддерживает только признак расчета Приход");
  EXPECT_TRUE(TakeWire().empty());
  const TCallResult card = Call("PrintCorrectionReceipt",
                                MakeArray({Variant(0), Variant(TCurrency{100000}), Variant(1)}));
  ASSERT_TRUE(card.Ok) << card.Description();
  const auto wire = TakeWire();
  ASSERT_EQ(Codes(wire), (Codes_t{"78", "58"}));
  EXPECT_EQ(wire[1].Field(1), "0");   // cash
  EXPECT_EQ(wire[1].Field(2), "10");  // electronic
  // A correction receipt returns no receipt number: Out(0) is -1.
  EXPECT_EQ(card.Out(0).AsInteger(), -1);
}

// Payment types must lie between 0 and 15 and sums must not be negative; TCurrency{-100} is -0.01.
TEST_F(ReceiptTest, CorrectionCodesAndSumsOutOfRangeAnswer1001WithNothingSent) {
  const struct {
    TCurrency sum;
    int32_t paymentType;
    std::string problem;
  } cases[] = {
      {TCurrency{100000}, 256, "Тип оплаты (элемент 2): значение 256 вне диапазона от 0 до 15"},
      {TCurrency{100000}, 16, "Тип оплаты (элемент 2): значение 16"},
      {TCurrency{100000}, -1, "Тип оплаты (элемент 2): значение -1"},
      {TCurrency{-100}, 0, "Сумма (элемент 1): значение -0.01"},
  };
  for (const auto& c : cases) {
    const TCallResult r = Call("PrintCorrectionReceipt",
                               MakeArray({Variant(0), Variant(c.sum), Variant(c.paymentType)}));
    EXPECT_EQ(r.Code(), 1001);
    EXPECT_NE(r.Description().find(c.problem), std::string::npos) << r.Description();
    EXPECT_TRUE(TakeWire().empty()) << c.problem;
  }
}

}  // namespace
}  // namespace korund::test
