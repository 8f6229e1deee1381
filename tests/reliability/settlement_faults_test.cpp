// Settlement by the document's own identity, against a storage that counts a document 400 ms
// after its close (as a real one does): every kind of document that settles, right after
// another document, with its close lost on the way to the register (never success) or done with
// its reply lost (success with its own numbers, once); a second document appearing between the
// note and the settlement (3011 naming what the storage shows); a cancel the register refuses
// (the next call finds nothing left open); and the close request of free text lost.
#include <gtest/gtest.h>

#include <atomic>

#include "protocol/device_errors.h"
#include "reliability/fault_matrix.h"

namespace korund::test {
namespace {

enum TKind {
  kSale,
  kReturn,
  kCorrection,
  kDeposit,
  kWithdrawal,
  kOpenDay,
  kZReport,
  kText,
  kEgais
};
enum TCloseFault {
  cfRequestLost,  // the close is lost on the line: the register never runs it
  cfReplyLost     // the close runs; its reply is cut
};

struct TRow {
  const char* Name;
  TKind Kind;
  TCloseFault Fault;
};

// What a call of the kind books, as the register's model counts it.
struct TBooks {
  size_t Documents = 0;  // fiscal documents
  size_t Receipts = 0;
  uint32_t CashDocuments = 0;
  int64_t Cash = 0;
  bool ShiftOpen = false;
  bool Open = false;
};

// One time for the driver and the register: real time moved on by every pause the driver takes,
// so the storage's moment passes for both without being waited for.
class TSharedClock : public TSystemClock {
 public:
  TDateTime Now() override {
    return TSystemClock::Now() + static_cast<double>(FAhead.load()) / 86'400'000'000'000.0;
  }
  std::chrono::steady_clock::time_point Monotonic() override {
    return TSystemClock::Monotonic() + std::chrono::nanoseconds(FAhead.load());
  }
  void Sleep(std::chrono::milliseconds duration) override {
    FAhead += std::chrono::nanoseconds(duration).count();
  }

 private:
  std::atomic<int64_t> FAhead{0};
};

class SettlementFaults : public FaultMatrix, public ::testing::WithParamInterface<TRow> {
 protected:
  void SetUp() override {
    FRegisterOptions.StorageDelay = std::chrono::milliseconds(400);
    FRegisterOptions.RegisterClock = &FSharedClock;
    FaultMatrix::SetUp();
    // Money in the drawer for returns and withdrawals.
    ExpectOk(Call("Encash", MakeArray({Variant(1), Variant(1000.0)})));
    // From here on the driver's pauses move the register's time on too: a storage read that
    // did not wait out the moment sees the storage as before the document.
    FScopedClock.reset();
    FScopedClock = std::make_unique<TScopedClock>(FSharedClock);
  }

  TSharedClock FSharedClock;

  TBooks Books() {
    const TStorage s = Storage();
    return {s.Documents, s.Receipts, s.CashDocuments, s.Cash, s.ShiftOpen, s.Open};
  }

  static const char* CloseCommand(TKind kind) {
    switch (kind) {
      case kCorrection:
        return "58";
      case kOpenDay:
        return "23";
      case kZReport:
        return "21";
      default:
        return "31";
    }
  }

  TCallResult Run(TKind kind) {
    switch (kind) {
      case kSale:
        return Sale();
      case kReturn: {
        TReceiptBuilder receipt;
        receipt.Kind = 1;
        receipt.Items.push_back({"Хлеб", 45.50, 1});
        receipt.Payments.push_back({0, 45.50});
        return Call("PrintReceipt", receipt.InData());
      }
      case kCorrection:
        return Call("PrintCorrectionReceipt", MakeArray({Variant(0), Variant(10.0), Variant(0)}));
      case kDeposit:
        return Call("Encash", MakeArray({Variant(1), Variant(100.0)}));
      case kWithdrawal:
        return Call("Encash", MakeArray({Variant(0), Variant(100.0)}));
      case kOpenDay:
        return Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")}));
      case kZReport:
        return Call("PrintZReport", MakeArray({Variant(), Variant("Кассир")}));
      case kText:
        return Call("PrintText", MakeArray({Variant("первая\nвторая")}));
      case kEgais:
        return Call("PrintEGAISSubReport",
                    MakeArray({Variant("7701234567"), Variant("770101001"), Variant(7),
                               Variant("QR-DATA"), Variant("подпись")}));
    }
    return {};
  }

  // The document just before: a correction, which reads nothing after its close (the shift's
  // opening follows the Z report that closes the shift).
  void DocumentBefore(TKind kind) {
    if (kind == kOpenDay) {
      ExpectOk(Run(kZReport));
    } else {
      ExpectOk(Run(kCorrection));
    }
  }

  // How much the kind moved the register's books between two readings.
  static int64_t Moved(TKind kind, const TBooks& before, const TBooks& after) {
    switch (kind) {
      case kSale:
      case kReturn:
        return static_cast<int64_t>(after.Receipts - before.Receipts);
      case kDeposit:
      case kWithdrawal:
        return static_cast<int64_t>(after.CashDocuments - before.CashDocuments);
      case kCorrection:
      case kOpenDay:
      case kZReport:
        return static_cast<int64_t>(after.Documents - before.Documents);
      case kText:
      case kEgais:
        return 0;
    }
    return 0;
  }
};

TEST_P(SettlementFaults, NeverAnotherDocumentsNumbersAndNeverTwice) {
  const TRow& row = GetParam();
  DocumentBefore(row.Kind);
  TakeWire();
  if (row.Fault == cfRequestLost) {
    At(CloseCommand(row.Kind), 1, [this] { Server().DropRequests(1); });
  } else {
    At(CloseCommand(row.Kind), 1, [this] { Server().CutReplies(1); });
  }
  const TBooks before = Books();
  const TCallResult r = Run(row.Kind);
  FOnSend = nullptr;
  Server().ClearFaults();
  const TBooks after = Books();

  EXPECT_FALSE(after.Open) << "a document was left open";
  if (row.Fault == cfRequestLost) {
    EXPECT_NE(r.Code(), rcOk) << "success for a document the register never closed";
    EXPECT_EQ(Moved(row.Kind, before, after), 0) << r.Description();
    EXPECT_EQ(after.ShiftOpen, before.ShiftOpen);
  } else {
    ASSERT_EQ(r.Code(), rcOk) << r.Description();
    if (row.Kind != kText && row.Kind != kEgais) {
      EXPECT_EQ(Moved(row.Kind, before, after), 1) << "booked once";
    }
  }
  if (r.Code() == rcOk) {
    const TStorage s = Storage();
    switch (row.Kind) {
      case kSale:
      case kReturn:
      case kOpenDay:
      case kZReport:
        // Its own numbers: the storage's last document is the one it made.
        EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(s.Last));
        EXPECT_EQ(r.Out(1).AsInteger(), static_cast<int32_t>(s.Last));
        break;
      case kDeposit:
      case kWithdrawal:
        EXPECT_EQ(after.Cash - before.Cash, row.Kind == kDeposit ? 100 * 10000 : -100 * 10000);
        break;
      default:
        break;
    }
  }
  if (!Storage().ShiftOpen) ExpectOk(Run(kOpenDay));
  ExpectKeepsWorking();
}

const TRow kRows[] = {
    {"SaleRequestLost", kSale, cfRequestLost},
    {"SaleReplyLost", kSale, cfReplyLost},
    {"ReturnRequestLost", kReturn, cfRequestLost},
    {"ReturnReplyLost", kReturn, cfReplyLost},
    {"CorrectionRequestLost", kCorrection, cfRequestLost},
    {"CorrectionReplyLost", kCorrection, cfReplyLost},
    {"DepositRequestLost", kDeposit, cfRequestLost},
    {"DepositReplyLost", kDeposit, cfReplyLost},
    {"WithdrawalRequestLost", kWithdrawal, cfRequestLost},
    {"WithdrawalReplyLost", kWithdrawal, cfReplyLost},
    {"OpenDayRequestLost", kOpenDay, cfRequestLost},
    {"OpenDayReplyLost", kOpenDay, cfReplyLost},
    {"ZReportRequestLost", kZReport, cfRequestLost},
    {"ZReportReplyLost", kZReport, cfReplyLost},
    {"TextRequestLost", kText, cfRequestLost},
    {"TextReplyLost", kText, cfReplyLost},
    {"EgaisRequestLost", kEgais, cfRequestLost},
    {"EgaisReplyLost", kEgais, cfReplyLost},
};

INSTANTIATE_TEST_SUITE_P(StorageDelay, SettlementFaults, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.Name); });

// A document of someone else's appears in the storage between the note and the settlement.
TEST_F(SettlementFaults, ASecondNewDocumentIsNamedAndNothingClaimed) {
  const struct {
    const char* Name;
    TKind Kind;
    std::string Shows;  // part of what the description names
  } cases[] = {
      {"sale", kSale, "ФН: последний документ №"},
      {"deposit", kDeposit, "В смене внесений"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The close runs and its reply is cut; as the driver starts its session again, another
    // program's correction (a deposit for cash) lands before the driver looks.
    auto stage = std::make_shared<int>(0);
    const std::string close = CloseCommand(c.Kind);
    FOnSend = [this, stage, close](const TWireRequest& w) {
      if (*stage == 0 && w.Command == close) {
        *stage = 1;
        Server().CutReplies(1);
      } else if (*stage == 1 && w.Command == "10") {
        *stage = 2;
        Register().WithRegister([](TVirtualRegister& reg) {
          reg.Execute("58", {"", "5", "0", "", "", "", "0"});
          reg.Execute("30", {"4", "1", " ", "1"});
          reg.Execute("48", {"", "7"});
          reg.Execute("31", {"0", ""});
        });
      }
    };
    const TBooks before = Books();
    const TCallResult r = Run(c.Kind);
    FOnSend = nullptr;
    Server().ClearFaults();
    EXPECT_EQ(r.Code(), rcResultUnknown) << r.Description();
    EXPECT_EQ(r.Description().substr(0, kResultUnknown.size()), kResultUnknown);
    EXPECT_NE(r.Description().find(c.Shows), std::string::npos) << r.Description();
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(Books().Open);
    // The driver's own document was booked once, and never claimed.
    EXPECT_EQ(Moved(c.Kind, before, Books()), c.Kind == kSale ? 1 : 2);
  }
  ExpectKeepsWorking();
}

// The register refuses the cancel of a failed receipt once: the document stays open until the
// next call's entry step cancels it.
TEST_F(SettlementFaults, ARefusedCancelIsMadeGoodByTheNextCall) {
  Server().FailCommand("47", 0x08);
  Server().FailCommand("32", 0x08);
  const TCallResult failed = Sale();
  EXPECT_EQ(failed.Code(), rcUnknownError);
  EXPECT_EQ(failed.Description(), PrinterErrorMessage(0x08));
  EXPECT_TRUE(Books().Open) << "the refused cancel left the receipt open";
  const TCallResult text = Call("PrintText", MakeArray({Variant("после отказа")}));
  EXPECT_TRUE(text.Ok) << text.Description();
  EXPECT_FALSE(Books().Open);
  EXPECT_NE(Register().TapeText().find("после отказа"), std::string::npos);
  ExpectKeepsWorking();
}

}  // namespace
}  // namespace korund::test
