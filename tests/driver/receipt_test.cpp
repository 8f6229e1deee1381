// Receipts through the object as a host prints them, checked on the wire and on the tape.
#include <gtest/gtest.h>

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
};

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
  EXPECT_EQ(wire[2].Fields[2], std::string(44, '='));
  EXPECT_EQ(wire[3].Fields[0], "Хлеб");
  EXPECT_EQ(wire[3].Fields[2], "2");     // quantity
  EXPECT_EQ(wire[3].Fields[3], "45.5");  // price
  EXPECT_EQ(wire[6].Fields[0], "0");     // cash
  EXPECT_EQ(wire[6].Fields[1], "91");
  EXPECT_EQ(wire[7].Fields[0], "3");
  EXPECT_EQ(wire[8].Fields[1], "buyer@example.org");
  EXPECT_EQ(wire[9].Fields[0], "3");
  EXPECT_EQ(wire[10].Fields[0], "11");
  EXPECT_EQ(wire[11].Fields[0], "1");
  // [shift, receipt, document, date]: the numbers the register's storage holds.
  const uint32_t last = FRegister->WithRegister(
      [](TVirtualRegister& reg) { return reg.State().Documents.back().Number; });
  EXPECT_EQ(r.Out(0).AsInteger(), 1);
  EXPECT_EQ(r.Out(1).AsInteger(), static_cast<int32_t>(last));
  EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(last));
  EXPECT_EQ(r.Out(3).VarType(), varDate);
  EXPECT_NE(TapeText().find("Хлеб"), std::string::npos);
}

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
    receipt.Payments.push_back({0, c.price * c.quantity - c.discount});
    const TCallResult r = Call("PrintReceipt", receipt.InData());
    ASSERT_TRUE(r.Ok) << r.Description();
    const auto wire = TakeWire();
    ASSERT_GE(wire.size(), 6u);
    const TWireRequest& item = wire[3];
    ASSERT_EQ(item.Command, "42");
    EXPECT_EQ(item.Field(0), c.sentName);
    EXPECT_EQ(item.Field(2), c.sentQuantity);
    EXPECT_EQ(item.Field(3), c.sentPrice);
    EXPECT_EQ(item.Field(8), c.discountName);
    ASSERT_EQ(wire[4].Command, "49");
    EXPECT_EQ(wire[4].Field(2), c.line);
  }
}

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
  EXPECT_EQ(wire[6].Field(0), "Наличные" + std::string(29, ' ') + "=150.00");
  EXPECT_EQ(wire[7].Field(0), "Карта" + std::string(34, ' ') + "=0.00");
  EXPECT_EQ(r.Out(1).AsInteger(), -1);
  EXPECT_EQ(r.Out(2).AsInteger(), -1);
}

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
  EXPECT_EQ(wire[8].Command, "49");
  EXPECT_EQ(wire[8].Field(2), std::string(18, ' ') + "Спасибо!" + std::string(18, ' '));
}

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
  EXPECT_FALSE(FRegister->WithRegister(
      [](TVirtualRegister& reg) { return reg.State().Document.Type != rdtNone; }));
}

TEST_F(ReceiptTest, InputErrorsFoundByTheDriverAnswer1001) {
  TReceiptBuilder receipt;
  receipt.Items.push_back({"Товар", 10, 1});
  receipt.Payments.push_back({0, 10});
  Variant inData = receipt.InData();
  // An item table of nine columns lacks the position amount.
  TSafeArray narrow = TSafeArray::Table(9, 1);
  for (int c = 0; c < 9; ++c) narrow.At(c, 0) = inData.Array().At(0).Array().At(c, 0);
  inData.Array().At(0) = Variant(narrow);
  const TCallResult r = Call("PrintReceipt", inData);
  EXPECT_EQ(r.Code(), 1001);
  EXPECT_EQ(r.Description(), "Ошибка входных параметров команды");
  EXPECT_FALSE(FRegister->WithRegister(
      [](TVirtualRegister& reg) { return reg.State().Document.Type != rdtNone; }));
  EXPECT_TRUE(TakeWire().empty()) << "the rows are read before anything is sent";
}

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
  EXPECT_EQ(card.Out(0).AsInteger(), -1);
}

}  // namespace
}  // namespace korund::test
