// The table of document kinds: which document a method makes, by its name and its InData as a
// host passes them.
#include <gtest/gtest.h>

#include <functional>

#include "core/variant.h"
#include "fiscal/document_kinds.h"
#include "fiscal/driver.h"
#include "fiscal/settlement.h"
#include "support/driver_fixture.h"

namespace korund {
namespace {

using K = TDocumentKind;
using test::TReceiptBuilder;

TEST(DocumentKindsTest, MethodsByName) {
  const struct {
    const char* Method;
    K Kind;
    TProof Proof;
  } cases[] = {
      {"OpenDay", K::dkShiftOpening, TProof::pfShift},
      {"printzreport", K::dkZReport, TProof::pfShift},
      {"PrintCorrectionReceipt", K::dkCorrection, TProof::pfStorage},
      {"PrintSettlementsCurrentStatus", K::dkSettlementsReport, TProof::pfStorage},
      {"PrintText", K::dkFreeText, TProof::pfOpenDocument},
      {"PrintEGAISSubReport", K::dkFreeText, TProof::pfOpenDocument},
      {"PrintTemplateDocument", K::dkFreeText, TProof::pfOpenDocument},
      {"PrintXReport", K::dkPrintOut, TProof::pfNothing},
      {"GetLastDocInfo", K::dkNone, TProof::pfNothing},
      {"SetSettings", K::dkNone, TProof::pfNothing},
      {"NoSuchMethod", K::dkNone, TProof::pfNothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Method);
    EXPECT_EQ(MethodDocumentKind(c.Method), c.Kind);
    EXPECT_EQ(DocumentKindInfo(c.Kind).Proof, c.Proof);
  }
}

TEST(DocumentKindsTest, TheReceiptsInDataChoosesItsKindAndSum) {
  TReceiptBuilder receipt;
  receipt.Items = {{"Хлеб", 45.50, 2}, {"Молоко", 80.00, 1, 10.00}};
  receipt.Payments = {{0, 200.00}};
  const struct {
    int32_t Kind;
    bool Fiscal;
    K Expected;
    uint8_t RegisterType;
  } cases[] = {
      {0, true, K::dkSale, 2},         {1, true, K::dkSaleReturn, 3},
      {2, true, K::dkPurchase, 6},     {3, true, K::dkPurchaseReturn, 7},
      {0, false, K::dkReceiptCopy, 0}, {5, true, K::dkNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    receipt.Kind = c.Kind;
    receipt.Fiscal = c.Fiscal;
    const TDocumentAsked asked = DocumentAskedFor("PrintReceipt", receipt.InData());
    EXPECT_EQ(asked.Kind, c.Expected);
    EXPECT_EQ(DocumentKindInfo(asked.Kind).RegisterType, c.RegisterType);
    if (DocumentKindInfo(asked.Kind).HasSum) {
      // 45.50 x 2 + 80.00 - 10.00: the sum the register books and reports.
      EXPECT_EQ(asked.Sum, int64_t{1610000});
    }
  }
  // InData the method cannot use: the kind without a sum.
  const TDocumentAsked broken = DocumentAskedFor("PrintReceipt", Variant("не чек"));
  EXPECT_EQ(broken.Kind, K::dkSale);
  EXPECT_FALSE(broken.Sum.has_value());
}

TEST(DocumentKindsTest, EncashTypeZeroIsAWithdrawal) {
  const struct {
    int32_t Type;
    K Expected;
  } cases[] = {{0, K::dkWithdrawal}, {1, K::dkDeposit}, {7, K::dkDeposit}};
  for (const auto& c : cases) {
    const TDocumentAsked asked = DocumentAskedFor(
        "Encash", MakeArray({Variant(c.Type), Variant(TCurrency::FromDouble(500))}));
    EXPECT_EQ(asked.Kind, c.Expected);
    EXPECT_EQ(asked.Sum, int64_t{5000000});
    EXPECT_EQ(DocumentKindInfo(asked.Kind).Proof, TProof::pfCash);
  }
}

// A host holding the driver object in-process notes, calls, and settles from the evidence, as
// the service does after a crash.
class HostSettlementTest : public test::DriverTest {
 protected:
  TDriver& Driver() { return *DriverOf(FDriver.get()); }

  // Notes, runs the call and settles it from what the register shows afterwards.
  TSettlement NoteCallSettle(const std::string& method, const Variant& inData,
                             test::TCallResult& result) {
    const TDocumentAsked asked = DocumentAskedFor(method, inData);
    const TDocumentNote note = Driver().TakeNote(asked.Kind);
    result = Call(method, inData);
    return SettleDocument(asked, note, Driver().ReadEvidence(asked.Kind), false);
  }
};

TEST_F(HostSettlementTest, ADocumentTheDriverPrintedSettlesAsBookedWithTheCallsNumbers) {
  // A new register: its storage holds no document until the shift's opening.
  FRegister->WithRegister([](TVirtualRegister& r) { r.EmptyStorage(); });
  EnableDriver();
  ASSERT_NE(DriverOf(FDriver.get()), nullptr);
  EXPECT_EQ(Driver().TakeNote(TDocumentKind::dkShiftOpening).StorageCount, 0u);

  test::TCallResult r;
  TSettlement s = NoteCallSettle("OpenDay", MakeArray({Variant("1"), Variant("Кассир")}), r);
  ASSERT_TRUE(r.Ok) << r.Description();
  EXPECT_EQ(s.Outcome, TSettled::stBooked) << s.View;
  EXPECT_EQ(s.Numbers.DocumentNum, 1);
  EXPECT_EQ(s.Numbers.DayNum, r.Out(0).AsInteger());

  TReceiptBuilder receipt;
  receipt.Items = {{"Хлеб", 45.50, 2}};
  receipt.Payments = {{0, 100.00}};
  s = NoteCallSettle("PrintReceipt", receipt.InData(), r);
  ASSERT_TRUE(r.Ok) << r.Description();
  EXPECT_EQ(s.Outcome, TSettled::stBooked) << s.View;
  EXPECT_EQ(s.Numbers.DocumentNum, r.Out(2).AsInteger());
  EXPECT_EQ(s.Numbers.RecDate, r.Out(3).AsDate());

  s = NoteCallSettle("Encash", MakeArray({Variant(1), Variant(TCurrency::FromDouble(500))}), r);
  ASSERT_TRUE(r.Ok) << r.Description();
  EXPECT_EQ(s.Outcome, TSettled::stBooked) << s.View;
  EXPECT_EQ(s.Numbers.DayNum, r.Out(0).AsInteger());

  // A withdrawal the register refuses (more than the drawer holds) books nothing.
  s = NoteCallSettle("Encash", MakeArray({Variant(0), Variant(TCurrency::FromDouble(1e6))}), r);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(s.Outcome, TSettled::stNotBooked) << s.View;
}

TEST_F(HostSettlementTest, AHostsNoteServesOnlyTheNextDocumentOfItsKind) {
  EnableDriver();
  ExpectOk(Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")})));
  using Codes_t = std::vector<std::string>;
  const Variant deposit = MakeArray({Variant(1), Variant(TCurrency::FromDouble(500))});
  const Variant withdrawal = MakeArray({Variant(0), Variant(TCurrency::FromDouble(200))});
  // The deposit's own counts and sums ("01" 7 and 8) are read once, by the host's note.
  TakeWire();
  Driver().TakeNote(TDocumentKind::dkDeposit);
  EXPECT_EQ(Codes(TakeWire()), (Codes_t{"01", "01"}));
  ExpectOk(Call("Encash", deposit));
  EXPECT_EQ(Codes(TakeWire()), (Codes_t{"00", "30", "48", "31", "01"}));
  // A note of another kind, a note already used, or one with a call between is read again.
  const struct {
    const char* Case;
    std::function<void()> Before;
    Variant InData;
  } cases[] = {
      {"another kind", [&] { Driver().TakeNote(TDocumentKind::dkDeposit); }, withdrawal},
      {"used already", [] {}, deposit},
      {"a call between",
       [&] {
         Driver().TakeNote(TDocumentKind::dkDeposit);
         ExpectOk(Call("GetDateTime"));
       },
       deposit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    c.Before();
    TakeWire();
    ExpectOk(Call("Encash", c.InData));
    EXPECT_EQ(Codes(TakeWire()), (Codes_t{"00", "30", "48", "01", "01", "31", "01"}));
  }
  EXPECT_EQ(FRegister->WithRegister([](TVirtualRegister& reg) { return reg.State().Cash; }),
            1300 * 10000);
}

TEST_F(HostSettlementTest, TheLastFailuresKindIsKeptForTheHost) {
  EnableDriver();
  const struct {
    const char* Method;
    Variant InData;
    TFailureKind Kind;
  } cases[] = {
      {"GetDateTime", Variant(), TFailureKind::fkNone},
      // The shift is closed: the register refuses a deposit.
      {"Encash", MakeArray({Variant(1), Variant(TCurrency::FromDouble(5))}),
       TFailureKind::fkRefusal},
      {"OpenDay", MakeArray({Variant("1"), Variant("Кассир")}), TFailureKind::fkNone},
      // The shift is open: the driver's own check refuses it.
      {"OpenDay", MakeArray({Variant("1"), Variant("Кассир")}), TFailureKind::fkOwnCheck},
      {"GetFPStateInfo", Variant(), TFailureKind::fkNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Method);
    Call(c.Method, c.InData);
    EXPECT_EQ(Driver().LastFailureKind(), c.Kind);
  }
  FRegister->Server().SetSilent(true);
  Call("GetDateTime");
  EXPECT_EQ(Driver().LastFailureKind(), TFailureKind::fkLine);
}

}  // namespace
}  // namespace korund
