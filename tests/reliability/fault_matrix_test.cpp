// Whole receipts and reports through the object while the line or the register fails in one
// way at a time. For every fault: the host's answer is the right one, nothing fiscal is printed
// twice or reported lost when it was printed, the numbers answered are the register's, no
// document stays open after the next call, and the same object goes on working.
#include <gtest/gtest.h>

#include <functional>

#include "core/result_codes.h"
#include "protocol/device_errors.h"
#include "reliability/fault_matrix.h"

namespace korund::test {
namespace {

struct TReceiptFault {
  const char* Name;
  std::function<void(FaultMatrix&, TRegisterServer&)> Inject;
  int32_t Code;
  std::string Message;  // the start of the description
};

class ReceiptFaults : public FaultMatrix, public ::testing::WithParamInterface<TReceiptFault> {};

TEST_P(ReceiptFaults, AnswerTruthfullyAndKeepWorking) {
  const TReceiptFault& fault = GetParam();
  const TStorage before = Storage();
  fault.Inject(*this, Server());
  const TCallResult r = Sale();
  ExpectTruthful(r, before, fault.Code, fault.Message);
  ExpectKeepsWorking();
}

std::string Printer(uint8_t code) {
  return PrinterErrorMessage(code);
}

const TReceiptFault kReceiptFaults[] = {
    // The line.
    {"NoAck", [](auto&, auto& s) { s.DropAcks(1); }, rcUnknownError, "Устройство не отвечает"},
    // The request before the close is the storage's number; its trace comes after its own ENQ.
    {"NoAckAtTheClose", [](auto& t, auto& s) { t.At("78", 1, [&s] { s.DropAcks(1); }); },
     rcUnknownError, "Устройство не отвечает"},
    {"NoAckJustAfterTheClose", [](auto& t, auto& s) { t.At("31", 1, [&s] { s.DropAcks(1); }); },
     rcOk, ""},
    {"Nak1", [](auto&, auto& s) { s.NakTransmissions(1); }, rcOk, ""},
    {"Nak5", [](auto&, auto& s) { s.NakTransmissions(5); }, rcOk, ""},
    {"Nak10", [](auto&, auto& s) { s.NakTransmissions(10); }, rcOk, ""},
    {"Nak11", [](auto&, auto& s) { s.NakTransmissions(11); }, rcUnknownError,
     "Ошибка протокола обмена"},
    {"NakOtherByte10", [](auto&, auto& s) { s.NakTransmissions(10, 'x'); }, rcOk, ""},
    {"CorruptChecksum", [](auto&, auto& s) { s.CorruptChecksums(1); }, rcUnknownError,
     "Ошибка контрольной суммы ответа"},
    {"WrongPacketID", [](auto&, auto& s) { s.WrongPacketIDs(1); }, rcUnknownError,
     "Ошибка протокола обмена"},
    {"WrongCommandEcho", [](auto&, auto& s) { s.WrongCommandEchoes(1); }, rcUnknownError,
     "Ошибка протокола обмена"},
    {"ReplyCutMidReceipt", [](auto& t, auto& s) { t.At("42", 1, [&s] { s.CutReplies(1); }); },
     rcUnknownError, "Устройство не отвечает"},
    // The register's refusals.
    {"Error01WithExtended", [](auto&, auto& s) { s.FailCommand("42", 0x01, 1, 8); }, rcUnknownError,
     Printer(0x01) + ". " + ExtendedErrorMessage(8)},
    {"Error08PaperOut", [](auto&, auto& s) { s.FailCommand("47", 0x08); }, rcUnknownError,
     Printer(0x08)},
    {"Error0ERefusedClose", [](auto&, auto& s) { s.FailCommand("31", 0x0E); }, rcUnknownError,
     Printer(0x0E)},
    // Timeouts: the wait for a reply and the wait for each further byte.
    {"ReplyJustUnderTimeout", [](auto&, auto& s) { s.SetReplyDelay(kUnderOrdinary, "42"); }, rcOk,
     ""},
    {"ReplyJustOverTimeout", [](auto&, auto& s) { s.SetReplyDelay(kOverOrdinary, "42"); },
     rcUnknownError, "Ошибка при чтении данных из порта"},
    {"ByteJustUnderTimeout",
     [](auto& t, auto& s) { t.At("42", 1, [&s] { s.CutReplies(1, kUnderByte); }); }, rcOk, ""},
    {"ByteJustOverTimeout",
     [](auto& t, auto& s) { t.At("42", 1, [&s] { s.CutReplies(1, kOverByte); }); }, rcUnknownError,
     "Устройство не отвечает"},
    // The close itself: its reply late, damaged or cut off. The register completed the
    // receipt, so the host hears success with its numbers.
    {"CloseReplyJustUnderTimeout", [](auto&, auto& s) { s.SetReplyDelay(kUnderOrdinary, "31"); },
     rcOk, ""},
    {"CloseReplyJustOverTimeout", [](auto&, auto& s) { s.SetReplyDelay(kOverOrdinary, "31"); },
     rcOk, ""},
    {"CloseReplyCorrupt", [](auto& t, auto& s) { t.At("31", 1, [&s] { s.CorruptChecksums(1); }); },
     rcOk, ""},
    {"CloseReplyWrongPacketID",
     [](auto& t, auto& s) { t.At("31", 1, [&s] { s.WrongPacketIDs(1); }); }, rcOk, ""},
    {"CloseReplyCutOff", [](auto& t, auto& s) { t.At("31", 1, [&s] { s.CutReplies(1); }); }, rcOk,
     ""},
    {"CloseNakEveryTransmission",
     [](auto& t, auto& s) { t.At("31", 1, [&s] { s.NakTransmissions(11); }); }, rcUnknownError,
     "Ошибка протокола обмена"},
    // The register restarting (its state kept) before, at and after the close.
    {"RestartMidReceipt", [](auto& t, auto&) { t.At("44", 1, [&t] { t.Register().Restart(); }); },
     rcUnknownError, ""},
    {"RestartJustBeforeClose",
     [](auto& t, auto&) { t.At("31", 1, [&t] { t.Register().Restart(); }); }, rcUnknownError, ""},
    {"RestartJustAfterClose",
     [](auto& t, auto&) { t.At("78", 2, [&t] { t.Register().Restart(); }); }, rcOk, ""},
    // The register out of reach for good: only then the outcome is unknown.
    {"UnreachableFromTheClose",
     [](auto& t, auto& s) { t.At("31", 1, [&s] { s.SetSilent(true); }); }, rcResultUnknown,
     kResultUnknown},
    {"UnreachableAfterTheClose",
     [](auto& t, auto& s) { t.At("78", 2, [&s] { s.SetSilent(true); }); }, rcResultUnknown,
     kResultUnknown},
    // The device file gone before the receipt: the open port hears nothing, then cannot be
    // opened again.
    {"DeviceFileGone", [](auto& t, auto&) { t.Register().PowerOff(); }, rcUnknownError, ""},
};

INSTANTIATE_TEST_SUITE_P(Receipt, ReceiptFaults, ::testing::ValuesIn(kReceiptFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FaultMatrix, UnknownOutcomeIsTheTruthEitherWay) {
  // The receipt was completed before the register fell silent: the host was told 3011, and the
  // storage shows it once; the next receipt goes on with the next number.
  const TStorage before = Storage();
  At("78", 2, [this] { Server().SetSilent(true); });
  const TCallResult lost = Sale();
  EXPECT_EQ(lost.Code(), rcResultUnknown);
  FOnSend = nullptr;
  Server().SetSilent(false);
  EXPECT_EQ(Storage().Receipts, before.Receipts + 1);
  ExpectKeepsWorking();
  EXPECT_EQ(Storage().Receipts, before.Receipts + 2);
}

TEST_F(FaultMatrix, DeviceFileVanishesBetweenCallsAndComesBack) {
  ExpectOk(Sale());
  FRegister->PowerOff();
  const TStorage before = [&] {
    FRegister->PowerOn();
    TStorage s = Storage();
    FRegister->PowerOff();
    return s;
  }();
  const TCallResult gone = Call("GetCountersInfo");
  EXPECT_EQ(gone.Code(), rcUnknownError);
  const TCallResult noReceipt = Sale();
  EXPECT_EQ(noReceipt.Code(), rcUnknownError);
  EXPECT_EQ(noReceipt.Description().rfind("Ошибка открытия порта", 0), 0u)
      << noReceipt.Description();
  FRegister->PowerOn();
  EXPECT_EQ(Storage().Receipts, before.Receipts);
  ExpectOk(Call("GetCountersInfo"));
  ExpectKeepsWorking();
}

// Reports: a long command whose reply is just under or just over its 88 s wait, and the
// register's refusal.
struct TReportFault {
  const char* Name;
  std::function<void(FaultMatrix&, TRegisterServer&)> Inject;
  int32_t Code;
};

class ReportFaults : public FaultMatrix, public ::testing::WithParamInterface<TReportFault> {};

TEST_P(ReportFaults, ZReportAnswersTruthfully) {
  const TReportFault& fault = GetParam();
  const TStorage before = Storage();
  fault.Inject(*this, Server());
  const TCallResult r = Call("PrintZReport", MakeArray({Variant(), Variant("Кассир")}));
  FOnSend = nullptr;
  Server().ClearFaults();
  const TStorage after = Storage();
  ASSERT_EQ(r.Code(), fault.Code) << r.Description();
  if (fault.Code == rcOk) {
    EXPECT_EQ(after.Documents, before.Documents + 1);
    EXPECT_EQ(r.Out(2).AsInteger(), static_cast<int32_t>(after.Last));
    ExpectOk(Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")})));
  } else {
    EXPECT_EQ(after.Documents, before.Documents);
  }
  ExpectKeepsWorking();
}

const TReportFault kReportFaults[] = {
    {"JustUnderTimeout", [](auto&, auto& s) { s.SetReplyDelay(kUnderLong, "21"); }, rcOk},
    {"JustOverTimeout", [](auto&, auto& s) { s.SetReplyDelay(kOverLong, "21"); }, rcOk},
    {"ReplyCutOff", [](auto& t, auto& s) { t.At("21", 1, [&s] { s.CutReplies(1); }); }, rcOk},
    {"RestartAfterTheReport",
     [](auto& t, auto&) { t.At("78", 2, [&t] { t.Register().Restart(); }); }, rcOk},
    {"Error01", [](auto&, auto& s) { s.FailCommand("21", 0x01, 1, 14); }, rcUnknownError},
    {"Error08", [](auto&, auto& s) { s.FailCommand("21", 0x08); }, rcUnknownError},
    {"NoAck", [](auto&, auto& s) { s.DropAcks(1); }, rcUnknownError},
};

INSTANTIATE_TEST_SUITE_P(Report, ReportFaults, ::testing::ValuesIn(kReportFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace korund::test
