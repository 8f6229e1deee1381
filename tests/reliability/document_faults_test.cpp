// The service documents (free text, the alcohol-sales document, cash, the shift's opening, the
// correction receipt, the settlements report) while the line or the register fails at their
// open, in their middle and at their close; and the faults that are not the line's: an input
// error inside a receipt, a read that keeps failing after the close, a line that hangs up, a
// closing trace that cannot be written.
//
// Every row: the answer's code and message, no document left open, nothing booked twice (or
// booked when the answer says it was not), and the same object goes on to run every kind of
// document.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/debug_log.h"
#include "protocol/device_errors.h"
#include "reliability/fault_matrix.h"

namespace korund::test {
namespace {

enum TDocumentKind { dkText, dkEgais, dkEncash, dkOpenDay, dkCorrection, dkSettlements };
enum TFault { fCutReply, fRefused };

struct TDocumentFault {
  const char* Name;
  TDocumentKind Kind;
  const char* Command;  // the request the fault hits
  int Nth;              // its occurrence within the call
  TFault Fault;
  int32_t Code;
  std::string Message;  // the start of the description
};

const std::string kNoAnswer = "Устройство не отвечает";

class DocumentFaults : public FaultMatrix, public ::testing::WithParamInterface<TDocumentFault> {
 protected:
  TCallResult Run(TDocumentKind kind) {
    switch (kind) {
      case dkText:
        return Call("PrintText", MakeArray({Variant("первая\nвторая\nтретья")}));
      case dkEgais:
        return Call("PrintEGAISSubReport",
                    MakeArray({Variant("7701234567"), Variant("770101001"), Variant(7),
                               Variant("QR-DATA"), Variant("подпись")}));
      case dkEncash:
        return Call("Encash", MakeArray({Variant(1), Variant(100.0)}));
      case dkOpenDay:
        return Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")}));
      case dkCorrection:
        return Call("PrintCorrectionReceipt", MakeArray({Variant(0), Variant(10.0), Variant(0)}));
      case dkSettlements:
        return Call("PrintSettlementsCurrentStatus");
    }
    return {};
  }

  // Documents the register books for one call of the kind: fiscal documents, or closed cash
  // documents.
  static size_t Books(TDocumentKind kind, const TStorage& s) {
    switch (kind) {
      case dkEncash:
        return s.CashDocuments;
      case dkOpenDay:
      case dkCorrection:
      case dkSettlements:
        return s.Documents;
      default:
        return 0;
    }
  }

  // The same object runs every kind of document once more, each booked exactly once.
  void ExpectEveryKindWorks() {
    if (!Storage().ShiftOpen) ExpectOk(Run(dkOpenDay));
    for (TDocumentKind kind : {dkText, dkEgais, dkEncash, dkCorrection, dkSettlements}) {
      SCOPED_TRACE(kind);
      const TStorage before = Storage();
      ExpectOk(Run(kind));
      const TStorage after = Storage();
      EXPECT_EQ(Books(kind, after),
                Books(kind, before) + (kind == dkText || kind == dkEgais ? 0 : 1));
      EXPECT_FALSE(after.Open);
    }
    ExpectKeepsWorking();
    ExpectOk(Call("PrintZReport", MakeArray({Variant(), Variant("Кассир")})));
    ExpectOk(Run(dkOpenDay));
  }
};

TEST_P(DocumentFaults, SettleTruthfullyAndKeepWorking) {
  const TDocumentFault& fault = GetParam();
  if (fault.Kind == dkOpenDay)
    ExpectOk(Call("PrintZReport", MakeArray({Variant(), Variant("Кассир")})));
  TakeWire();
  if (fault.Fault == fRefused) {
    Server().FailCommand(fault.Command, 0x08);
  } else {
    At(fault.Command, fault.Nth, [this] { Server().CutReplies(1); });
  }
  const TStorage before = Storage();
  const TCallResult r = Run(fault.Kind);
  FOnSend = nullptr;
  Server().ClearFaults();
  const TStorage after = Storage();

  EXPECT_EQ(r.Code(), fault.Code) << r.Description();
  EXPECT_EQ(r.Description().substr(0, fault.Message.size()), fault.Message);
  EXPECT_FALSE(after.Open) << "a document was left open";
  const size_t booked = r.Code() == rcOk && Books(fault.Kind, before) != Books(fault.Kind, after);
  EXPECT_EQ(Books(fault.Kind, after), Books(fault.Kind, before) + booked) << "booked twice";
  if (fault.Kind == dkEncash) {
    EXPECT_EQ(after.Cash, before.Cash + (r.Code() == rcOk ? 100 * 10000 : 0));
  }
  if (fault.Kind != dkText && fault.Kind != dkEgais && r.Code() == rcOk) {
    EXPECT_EQ(booked, 1u) << "success without the document";
  }
  if (fault.Kind == dkOpenDay) {
    EXPECT_EQ(after.ShiftOpen, r.Code() == rcOk);
    if (r.Code() == rcOk) {
      EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(after.Last));
    }
  }
  ExpectEveryKindWorks();
}

const std::string kPaperOut = PrinterErrorMessage(0x08);

const TDocumentFault kDocumentFaults[] = {
    // Free text: closed or cancelled, never left open; nothing is booked.
    {"TextOpen", dkText, "30", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"TextMiddle", dkText, "40", 2, fCutReply, rcUnknownError, kNoAnswer},
    {"TextClose", dkText, "31", 1, fCutReply, rcOk, ""},
    {"TextCloseRefused", dkText, "31", 1, fRefused, rcUnknownError, kPaperOut},
    {"EgaisOpen", dkEgais, "30", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"EgaisMiddle", dkEgais, "41", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"EgaisClose", dkEgais, "31", 1, fCutReply, rcOk, ""},
    {"EgaisMiddleRefused", dkEgais, "41", 1, fRefused, rcUnknownError, kPaperOut},
    // Cash: the closed-document counters tell whether a lost close booked it.
    {"EncashOpen", dkEncash, "30", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"EncashMiddle", dkEncash, "48", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"EncashClose", dkEncash, "31", 1, fCutReply, rcOk, ""},
    {"EncashCloseRefused", dkEncash, "31", 1, fRefused, rcUnknownError, kPaperOut},
    // One-command documents: before the command (the storage's number), at it and after it.
    {"OpenDayBefore", dkOpenDay, "78", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"OpenDayAt", dkOpenDay, "23", 1, fCutReply, rcOk, ""},
    {"OpenDayAfter", dkOpenDay, "78", 2, fCutReply, rcOk, ""},
    {"OpenDayRefused", dkOpenDay, "23", 1, fRefused, rcUnknownError, kPaperOut},
    {"CorrectionBefore", dkCorrection, "78", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"CorrectionAt", dkCorrection, "58", 1, fCutReply, rcOk, ""},
    {"CorrectionRefused", dkCorrection, "58", 1, fRefused, rcUnknownError, kPaperOut},
    {"SettlementsBefore", dkSettlements, "78", 1, fCutReply, rcUnknownError, kNoAnswer},
    {"SettlementsAt", dkSettlements, "59", 1, fCutReply, rcOk, ""},
    {"SettlementsRefused", dkSettlements, "59", 1, fRefused, rcUnknownError, kPaperOut},
};

INSTANTIATE_TEST_SUITE_P(Document, DocumentFaults, ::testing::ValuesIn(kDocumentFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FaultMatrix, InputErrorInAReceiptSendsNothingAndKeepsTheSession) {
  // The second position's tax code is refused by the driver's own check. Every row is checked
  // before the document is opened, so the register hears nothing of the receipt, and an input
  // error is no lost line: the session is not restarted.
  TReceiptBuilder receipt;
  receipt.Items.push_back({"Хлеб", 45.50, 1});
  receipt.Items.push_back({"Молоко", 80, 1, 0, "", 9});
  receipt.Payments.push_back({0, 125.50});
  const TStorage before = Storage();
  const TCallResult r = Call("PrintReceipt", receipt.InData());
  const auto codes = Codes(TakeWire());
  EXPECT_EQ(r.Code(), rcUnknownError);
  EXPECT_NE(r.Description().find("Колонка 10"), std::string::npos) << r.Description();
  EXPECT_TRUE(codes.empty()) << "the receipt reached the register";
  EXPECT_FALSE(Storage().Open);
  EXPECT_EQ(Storage().Receipts, before.Receipts);
  ExpectKeepsWorking();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "10"), 0) << "the session was restarted";
}

TEST_F(FaultMatrix, ReadThatKeepsFailingAfterTheCloseAnswersPromptlyWithTheNumbers) {
  // The receipt is closed; the shift number cannot be read, again and again. The register's
  // refusal is no lost line: the answer comes at once, with the storage's numbers.
  Server().FailCommand("01", 0x08, 100);
  const TStorage before = Storage();
  const TCallResult r = Sale();
  const auto codes = Codes(TakeWire());
  Server().ClearFaults();
  ASSERT_TRUE(r.Ok) << r.Code() << " " << r.Description();
  const TStorage after = Storage();
  EXPECT_EQ(after.Receipts, before.Receipts + 1);
  EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(after.Last));
  EXPECT_EQ(r.Out(1).AsInteger(), static_cast<int32_t>(after.Last));
  EXPECT_LE(std::count(codes.begin(), codes.end(), "01"), 2);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "10"), 0);
  ExpectKeepsWorking();
}

TEST_F(FaultMatrix, MissingStorageNumberIsNoNumber) {
  // The storage answers without its last document's number. Before the close that stops the
  // receipt (cancelled, nothing booked); after a lost close reply it leaves the outcome unknown,
  // said at once. Read as 0, any number would have looked like a completed receipt.
  const struct {
    const char* Name;
    std::function<void()> Inject;
    int32_t Code;
    size_t Booked;
  } cases[] = {
      {"before the close", [this] { Server().AnswerWithoutData("78"); }, rcUnknownError, 0},
      {"after a lost close reply",
       [this] {
         At("31", 1, [this] {
           Server().CutReplies(1);
           Server().AnswerWithoutData("78");
         });
       },
       rcResultUnknown, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Inject();
    const TStorage before = Storage();
    const TCallResult r = Sale();
    FOnSend = nullptr;
    Server().ClearFaults();
    const auto codes = Codes(TakeWire());
    EXPECT_EQ(r.Code(), c.Code) << r.Description();
    EXPECT_EQ(Storage().Receipts, before.Receipts + c.Booked);
    EXPECT_FALSE(Storage().Open);
    EXPECT_LE(std::count(codes.begin(), codes.end(), "10"), 1) << "retried a failure of no line";
    ExpectKeepsWorking();
  }
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(FaultMatrix, HangUpDuringAWaitEndsItAtOnceAsALostLine) {
  // Real command waits (15 s for the reply) and real pauses: the line hangs up 200 ms into
  // the wait, as an unplugged adapter does.
  TSystemClock realClock;
  TScopedClock scoped(realClock);
  Driver().Device().SetTimeoutScale(1.0);
  Server().SetReplyDelay(std::chrono::seconds(10), "00");
  std::thread unplug([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    FRegister->PowerOff();
  });
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = CpuSeconds();
  const TCallResult r = Call("GetFPStateInfo");
  const double cpu = CpuSeconds() - cpuBefore;
  const auto wall = std::chrono::steady_clock::now() - start;
  unplug.join();
  EXPECT_EQ(r.Code(), rcUnknownError);
  EXPECT_EQ(r.Description(), "Порт недоступен");
  EXPECT_LT(wall, std::chrono::seconds(3));
  EXPECT_LT(cpu, 0.2) << "the wait spun";

  FRegister->PowerOn();
  Server().ClearFaults();
  Driver().Device().SetTimeoutScale(kTimeoutScale);
  ExpectOk(Call("GetFPStateInfo"));
}

TEST_F(FaultMatrix, ClosingTraceThatCannotBeWrittenLeavesTheResult) {
  Set("DebugLogEnabled", Variant(true));
  EnableDriver();
  const std::string logFile = DebugLogFileName(Driver().DebugLogFolder(), Clock().Now());
  // While the receipt prints, the log file turns into a folder: every later line fails.
  At("31", 1, [&] {
    std::filesystem::remove(logFile);
    std::filesystem::create_directory(logFile);
  });
  const TStorage before = Storage();
  const TCallResult r = Sale();
  FOnSend = nullptr;
  ASSERT_TRUE(r.Ok) << r.Code() << " " << r.Description();
  EXPECT_EQ(Storage().Receipts, before.Receipts + 1);
  EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(Storage().Last));
  std::filesystem::remove(logFile);
  ExpectKeepsWorking();
}

}  // namespace
}  // namespace korund::test
