// Shifts, reports, cash, free text and the service documents through the object.
#include <gtest/gtest.h>

#include <functional>

#include "core/text.h"
#include "protocol/device_exception.h"
#include "support/driver_fixture.h"

namespace korund::test {
namespace {

using Codes_t = std::vector<std::string>;

// Each test starts with the driver already enabled; OpenShift opens a shift and then drains the
// wire, so later wire checks see only that test's requests.
class DocumentsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    EnableDriver();
  }
  void OpenShift() {
    ExpectOk(Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")})));
    TakeWire();
  }
  // A one-item receipt of the given amount, paid in full by the given payment type.
  TCallResult Sell(double amount, int32_t paymentType = 0) {
    TReceiptBuilder receipt;
    receipt.Items.push_back({"Товар", amount, 1});
    receipt.Payments.push_back({paymentType, amount});
    return Call("PrintReceipt", receipt.InData());
  }
};

// Sleeps advance the steady clock, and a test can move it on, so the pause before a storage
// read can be told from the time that passed anyway.
class TAdvancingClock : public TNoSleepClock {
 public:
  // Adds everything slept so far to the base reading, so code that waits on Monotonic sees its own
  // sleeps as time that passed.
  std::chrono::steady_clock::time_point Monotonic() override {
    return TNoSleepClock::Monotonic() + Slept;
  }
};

TEST_F(DocumentsTest, StorageReadsPauseOnlyRightAfterADocumentsClose) {
  TAdvancingClock clock;
  TScopedClock scoped(clock);
  // The pause a call made (sleeps advance the clock, so they are never undone).
  auto pausedDuring = [&](const std::function<void()>& call) {
    // Slept only grows, so the difference is exactly the pause this one call made.
    const auto before = clock.Slept;
    call();
    return clock.Slept - before;
  };
  auto lastDocInfo = [&] { ExpectOk(Call("GetLastDocInfo")); };
  using std::chrono::milliseconds;
  // Only a document's close costs the storage's moment: a session just started does not.
  EXPECT_EQ(pausedDuring(lastDocInfo), milliseconds(0));
  // A receipt's own numbers are read after the pause that follows its close.
  OpenShift();
  // The sale closes a receipt and then reads its numbers, which must cost more than 300 ms of
  // pause; the GetLastDocInfo right after, with no document closed since, must not pause at all.
  EXPECT_GT(pausedDuring([&] { ExpectOk(Sell(100)); }), milliseconds(300));
  EXPECT_EQ(pausedDuring(lastDocInfo), milliseconds(0));
}

TEST_F(DocumentsTest, OpenDayTwiceAnswersShiftOpenWithNothingSent) {
  const TCallResult first = Call("OpenDay", MakeArray({Variant("1"), Variant("Иванов")}));
  ASSERT_TRUE(first.Ok) << first.Description();
  // On a fresh register the first shift is number 1.
  EXPECT_EQ(first.Out(0).AsInteger(), 1);
  const auto wire = TakeWire();
  EXPECT_EQ(Codes(wire), (Codes_t{"00", "78", "23", "78", "78", "01"}));
  const TCallResult second = Call("OpenDay", MakeArray({Variant("1"), Variant("Иванов")}));
  // The second OpenDay is refused with 1001 after a single "00" request, so the driver decides
  // this before sending anything to open a shift.
  EXPECT_EQ(second.Code(), 1001);
  EXPECT_EQ(second.Description(), "Смена открыта");
  EXPECT_EQ(Codes(TakeWire()), (Codes_t{"00"}));
}

TEST_F(DocumentsTest, EncashBothWays) {
  OpenShift();
  const TCallResult deposit = Call("Encash", MakeArray({Variant(1), Variant(500.0)}));
  ASSERT_TRUE(deposit.Ok) << deposit.Description();
  const auto wire = TakeWire();
  // The closed deposits are counted and summed before the close, so a lost close reply can be
  // settled.
  EXPECT_EQ(Codes(wire), (Codes_t{"00", "30", "48", "01", "01", "31", "01"}));
  // The two "01" reads ask for 7 and 8, the counts and sums of closed deposits named in the
  // comment above.
  EXPECT_EQ(wire[3].Field(0), "7");
  EXPECT_EQ(wire[4].Field(0), "8");
  EXPECT_EQ(wire[1].Field(0), "4");
  EXPECT_EQ(wire[1].Field(2), " ");
  EXPECT_EQ(wire[2].Field(0), "");
  // The amount 500.0 goes out as "500", with no decimal part.
  EXPECT_EQ(wire[2].Field(1), "500");
  EXPECT_EQ(deposit.Out(0).AsInteger(), 1);
  EXPECT_EQ(deposit.Out(1).AsInteger(), -1);

  // A withdrawal larger than the drawer holds, 10000 against 500, must fail with 1001 and this
  // description.
  const TCallResult tooMuch = Call("Encash", MakeArray({Variant(0), Variant(10000.0)}));
  EXPECT_EQ(tooMuch.Code(), 1001);
  EXPECT_EQ(tooMuch.Description(), "Недостаточно средств в кассе");

  const TCallResult withdrawal = Call("Encash", MakeArray({Variant(0), Variant(200.0)}));
  ASSERT_TRUE(withdrawal.Ok) << withdrawal.Description();
  // Cash is kept in units of 1/10000: 500 deposited minus 200 withdrawn is 300, so 3000000.
  EXPECT_EQ(FRegister->WithRegister([](TVirtualRegister& reg) { return reg.State().Cash; }),
            300 * 10000);
}

// Each bad value must be rejected before any request goes out, and the description names the field
// and its index in InData.
TEST_F(DocumentsTest, NumbersThatWouldWrapAnswer1001WithNothingSent) {
  OpenShift();
  const struct {
    const char* method;
    Variant inData;
    std::string problem;
  } cases[] = {
      {"Encash", MakeArray({Variant(1), Variant(-0.01)}), "Сумма (элемент 1): значение -0.01"},
      {"Encash", MakeArray({Variant(0), Variant(2e12)}),
       "Сумма (элемент 1): значение 2000000000000"},
      {"PrintDocumentCopy", MakeArray({Variant(-1)}), "Номер документа (элемент 0): значение -1"},
  };
  for (const auto& c : cases) {
    const TCallResult r = Call(c.method, c.inData);
    EXPECT_EQ(r.Code(), 1001) << c.problem;
    EXPECT_NE(r.Description().find(c.problem), std::string::npos) << r.Description();
    EXPECT_TRUE(TakeWire().empty()) << c.problem;
  }
}

TEST_F(DocumentsTest, PrintTextCutsAtTheMarker) {
  Set("CutString", Variant("[cut]"));
  // Enables again after the setting changes, since SetUp enabled the driver before CutString was
  // set.
  EnableDriver();
  const TCallResult r = Call("PrintText", MakeArray({Variant("a\r\nxx[cut]yy\nb")}));
  ASSERT_TRUE(r.Ok) << r.Description();
  const auto wire = TakeWire();
  // The test expects this exact sequence, with the "34" request among the printed lines where the
  // marker stood.
  EXPECT_EQ(Codes(wire), (Codes_t{"30", "40", "40", "40", "40", "40", "34", "40", "31"}));
  EXPECT_EQ(wire[0].Field(0), "1");
  EXPECT_EQ(wire[1].Field(0), "a");
  EXPECT_EQ(wire[7].Field(0), "b");
  // The closing request's first field is 0 when the call has no second element, and 1 when the
  // second element is true, as the second call shows.
  EXPECT_EQ(wire[8].Field(0), "0");  // cut after the document
  const TCallResult noCut = Call("PrintText", MakeArray({Variant("c"), Variant(true)}));
  ASSERT_TRUE(noCut.Ok);
  EXPECT_EQ(TakeWire().back().Field(0), "1");
}

// The EGAIS layout fills 44-character lines, counted in characters, not bytes.
TEST_F(DocumentsTest, EgaisDocumentLayout) {
  OpenShift();
  const TCallResult r = Call("PrintEGAISSubReport",
                             MakeArray({Variant("7701234567"), Variant("770101001"), Variant(7),
                                        Variant(std::string(50, 'Q')), Variant("abc")}));
  ASSERT_TRUE(r.Ok) << r.Description();
  const auto wire = TakeWire();
  std::vector<std::string> printed;
  for (const auto& w : wire)
    if (w.Command == "40") printed.push_back(w.Field(0));
  ASSERT_EQ(printed.size(), 10u);
  // 14 characters of "ИНН:7701234567" plus 17 spaces plus 13 of "КПП:770101001" make the full 44.
  EXPECT_EQ(printed[0], "ИНН:7701234567" + std::string(17, ' ') + "КПП:770101001");
  // 22 characters for the register number, 12 spaces and 10 for the shift give 44 again.
  EXPECT_EQ(printed[1], "КАССА:0000000000012345" + std::string(12, ' ') + "СМЕНА:0001");
  // The document number 7 is padded to four digits.
  EXPECT_EQ(Utf8Substr(printed[2], 0, 8), "ЧЕК:0007");
  // Utf8Length counts characters, since each Cyrillic letter takes two bytes.
  EXPECT_EQ(Utf8Length(printed[2]), 44u);
  EXPECT_EQ(printed[3], " ");
  // The 50-character fourth element wraps into a full line of 44 and a remainder of 6.
  EXPECT_EQ(printed[5], std::string(44, 'Q'));
  EXPECT_EQ(printed[6], "QQQQQQ");
  EXPECT_EQ(printed[8], "abc");
  EXPECT_EQ(printed[9], " ");
  EXPECT_EQ(Codes(wire)[0], "30");
  const auto barcode = std::find_if(wire.begin(), wire.end(),
                                    [](const TWireRequest& w) { return w.Command == "41"; });
  ASSERT_NE(barcode, wire.end());
  // The barcode request carries the whole 50-character text, unwrapped.
  EXPECT_EQ(barcode->Fields, (std::vector<std::string>{"0", "6", "0", "8", std::string(50, 'Q')}));
  EXPECT_EQ(wire.back().Command, "31");
  // Out(1) gives back the number passed as the third element.
  EXPECT_EQ(r.Out(1).AsInteger(), 7);
}

TEST_F(DocumentsTest, AWholeShiftAsAHostRunsIt) {
  Set("CutString", Variant("[cut]"));
  EnableDriver();
  const TCallResult opened = Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")}));
  ASSERT_TRUE(opened.Ok) << opened.Description();

  TReceiptBuilder discounted;
  // 2 x 80 less a discount of 10 comes to 150, the amount paid.
  discounted.Items.push_back({"Молоко", 80, 2, 10});
  discounted.Payments.push_back({0, 150});
  ExpectOk(Call("PrintReceipt", discounted.InData()));
  TReceiptBuilder marked;
  // A negative discount raises the price: 300 + 30 = 330.
  marked.Items.push_back({"Сыр", 300, 1, -30});
  marked.Payments.push_back({0, 330});
  ExpectOk(Call("PrintReceipt", marked.InData()));
  // Payment type 1, which the payment table below shows in row 1.
  ASSERT_TRUE(Sell(500, 1).Ok);
  TReceiptBuilder refund;
  refund.Kind = 1;
  refund.Items.push_back({"Молоко", 80, 1});
  refund.Payments.push_back({0, 80});
  ExpectOk(Call("PrintReceipt", refund.InData()));

  ExpectOk(Call("Encash", MakeArray({Variant(1), Variant(1000.0)})));
  const TCallResult tooMuch = Call("Encash", MakeArray({Variant(0), Variant(100000.0)}));
  EXPECT_EQ(tooMuch.Description(), "Недостаточно средств в кассе");
  ExpectOk(Call("PrintText", MakeArray({Variant("Текст\n[cut]\nеще")})));

  const TCallResult counters = Call("GetCountersInfo");
  ASSERT_TRUE(counters.Ok) << counters.Description();
  const TSafeArray& table = counters.Out(0).Array();
  // Sales are 150 + 330 + 500 = 980, as currency in units of 1/10000.
  EXPECT_EQ(table.At(5).AsCurrency().Value, (150 + 330 + 500) * 10000);  // sales
  EXPECT_EQ(table.At(6).AsCurrency().Value, 80 * 10000);                 // returns
  // At(0) is sales less returns, 980 - 80 = 900; At(1) adds them, 980 + 80 = 1060.
  EXPECT_EQ(table.At(0).AsCurrency().Value, (980 - 80) * 10000);
  EXPECT_EQ(table.At(1).AsCurrency().Value, (980 + 80) * 10000);
  EXPECT_EQ(table.At(5).VarType(), varCurrency);
  // The register names five payment kinds; the empty names of the rest are not taken for the
  // name read before them.
  const TSafeArray& payments = counters.Out(1).Array();
  // Rows 0 to 4: five named payment kinds.
  ASSERT_EQ(payments.HighBound(2), 4);
  EXPECT_EQ(payments.At(1, 4).AsString(), "ВСТРЕЧНОЕ ПРЕДОСТАВЛЕНИЕ");
  EXPECT_EQ(payments.At(0, 1).VarType(), varByte);
  // The card sale sits in the row of payment type 1.
  EXPECT_EQ(payments.At(3, 1).AsCurrency().Value, 500 * 10000);  // the card sale

  const TCallResult last = Call("GetLastDocInfo");
  ASSERT_TRUE(last.Ok) << last.Description();
  EXPECT_EQ(last.Out(0).AsInteger(), 1);
  EXPECT_GT(last.Out(2).AsInteger(), 0);
  const TCallResult unsent = Call("CheckUnsentDocuments");
  ASSERT_TRUE(unsent.Ok);
  EXPECT_GT(unsent.Out(0).AsInteger(), 0);
  EXPECT_EQ(unsent.Out(1).VarType(), varDate);
  const TCallResult state = Call("GetFPStateInfo");
  ASSERT_TRUE(state.Ok);
  EXPECT_EQ(state.Out(5).AsInteger(), 0);  // shift open
  EXPECT_EQ(state.Out(10).AsString(), "0000000000012345");
  EXPECT_EQ(state.Out(1).AsInteger(), -1);

  const TCallResult x = Call("PrintXReport", MakeArray({Variant(), Variant("Кассир")}));
  ASSERT_TRUE(x.Ok) << x.Description();
  EXPECT_EQ(x.Out(1).AsInteger(), -1);
  const TCallResult z = Call("PrintZReport", MakeArray({Variant(), Variant("Кассир")}));
  ASSERT_TRUE(z.Ok) << z.Description();
  // The Z report's document number must come after the last document read before it.
  EXPECT_GT(z.Out(2).AsInteger(), last.Out(2).AsInteger());
  ASSERT_TRUE(Call("Disable").Ok);

  // TapeText is read after Disable; the marker must never reach the tape, while the text on both
  // sides of it does.
  const std::string tape = TapeText();
  EXPECT_EQ(tape.find("[cut]"), std::string::npos);
  for (const char* text : {"Молоко", "Сыр", "Текст", "еще"})
    EXPECT_NE(tape.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace korund::test

namespace korund::test {
namespace {

// Opening the shift leaves exactly one unsent document, the one the first case expects.
TEST_F(DocumentsTest, TheOldestUnsentDocumentsDateMustBeInTheReply) {
  OpenShift();  // one document the operator has not confirmed
  const struct {
    const char* Name;
    std::function<void(std::vector<std::string>&)> Edit;  // the "78" 7 reply's fields
    bool Ok;
  } cases[] = {
      {"as the register answers", [](auto&) {}, true},
      {"no field 4", [](auto& f) { f.resize(4); }, false},
      {"field 4 empty", [](auto& f) { f[4].clear(); }, false},
      {"field 4 no date", [](auto& f) { f[4] = "991399"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case installs its own editor, which changes only the "78" reply whose first field is
    // "7" before the driver reads it.
    FRegister->Server().EditReplies([&](std::string_view command, TRegisterReply& reply) {
      if (command == "78" && !reply.Fields.empty() && reply.Fields[0] == "7") c.Edit(reply.Fields);
    });
    const TCallResult r = Call("CheckUnsentDocuments");
    EXPECT_EQ(r.Ok, c.Ok) << r.Description();
    if (c.Ok) {
      EXPECT_EQ(r.Out(0).AsInteger(), 1);
      // The oldest unsent date must be earlier than the clock's present time.
      EXPECT_LT(r.Out(1).AsDate(), Clock().Now());
    } else {
      // Never "now" as the oldest unsent date: the reply is refused.
      EXPECT_EQ(r.Code(), 1001);
      // Any reply without a readable date in field 4 gets kBadReplyMessage, whether the field is
      // missing, empty or holds no valid date.
      EXPECT_EQ(r.Description(), kBadReplyMessage);
    }
  }
}

TEST_F(DocumentsTest, CountersWithNoNamedPaymentKindsGiveAnEmptyPaymentTable) {
  FRegister->WithRegister([](TVirtualRegister& reg) {
    // Clears every payment name, so no row of the payment table has a name left.
    for (auto& name : reg.MutableState().Tables[32]) name.clear();
    return 0;
  });
  const TCallResult r = Call("GetCountersInfo");
  ASSERT_TRUE(r.Ok) << r.Description();
  const TSafeArray& payments = r.Out(1).Array();
  EXPECT_EQ(payments.DimCount(), 2);
  EXPECT_EQ(payments.HighBound(1), 4);
  // The table keeps both dimensions and its five columns, HighBound(1) = 4, but has no rows:
  // HighBound(2) is -1.
  EXPECT_EQ(payments.HighBound(2), -1);
  const TSafeArray& counters = r.Out(0).Array();
  // The counters still come back as 20 elements, indexes 0 to 19.
  EXPECT_EQ(counters.HighBound(1), 19);
  EXPECT_EQ(counters.At(5).AsCurrency().Value, 0);
  EXPECT_EQ(counters.At(3).VarType(), varLongWord);
  // Element 2 holds no value at all.
  EXPECT_TRUE(counters.At(2).IsEmpty());
}

}  // namespace
}  // namespace korund::test
