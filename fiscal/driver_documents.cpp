// Shifts, reports, cash deposits and withdrawals, free text and the other service documents.
#include <sstream>

#include "core/clock.h"
#include "core/exception.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "core/value_text.h"
#include "fiscal/driver.h"

namespace korund {
namespace {

// The printer's code for "not enough cash in the drawer".
constexpr int kNotEnoughCash = 14;

// Splits text into lines at CR LF, LF or CR.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty() || text.empty() || (text.back() != '\n' && text.back() != '\r'))
    lines.push_back(line);
  return lines;
}

// Pieces of `width` characters, the last one shorter.
std::vector<std::string> CutIntoPieces(const std::string& text, int width) {
  std::vector<std::string> pieces;
  const size_t length = Utf8Length(text);
  for (size_t start = 0; start < length && width > 0; start += static_cast<size_t>(width))
    pieces.push_back(Utf8Substr(text, start, static_cast<size_t>(width)));
  return pieces;
}

}  // namespace

void TDriver::FeedLines(int count) {
  for (int i = 0; i < count; ++i) FDevice->PrintString("");
}

int32_t TDriver::OpenDay(const std::string& /*cashierID*/, const std::string& cashierName,
                         TDocumentResult& doc, std::string& resultDescription) {
  resultDescription.clear();
  try {
    EnterSession();
    if (FDevice->GetDayState() != 1) throw Exception("Смена открыта");
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  TDocumentClose close;
  close.Close = [&] { FDevice->OpenDay(cashierName); };
  close.BookCount = [this] { return LastFiscalDocument(); };
  return CompleteDocument(close, doc, resultDescription);
}

int32_t TDriver::PrintXReport(TDocumentResult& doc, const std::string& /*cashierName*/,
                              std::string& resultDescription) {
  resultDescription.clear();
  try {
    EnterSession();
    FDevice->XReport();
    FillDocumentNumbers(doc, false);
    return rcOk;
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
}

int32_t TDriver::PrintZReport(TDocumentResult& doc, const std::string& cashierName,
                              std::string& resultDescription) {
  resultDescription.clear();
  try {
    EnterSession();
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  TDocumentClose close;
  close.Close = [&] { FDevice->ZReport(cashierName); };
  close.BookCount = [this] { return LastFiscalDocument(); };
  close.Timeout = kLongTimeout;
  return CompleteDocument(close, doc, resultDescription);
}

int32_t TDriver::Encash(int32_t encashmentType, TCurrency sum, TDocumentResult& doc,
                        std::string& resultDescription) {
  resultDescription.clear();
  try {
    CheckCashSum(sum);
    EnterSession();
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  const bool deposit = encashmentType != 0;
  FRefusalCode = 0;
  int32_t code = rcOk;
  try {
    CancelOpenDocument();
    FDevice->OpenDocument(deposit ? 4 : 5, 1, " ");
    FDevice->Encash("", sum.Value);
  } catch (const std::exception& e) {
    code = FailDocument(e, resultDescription);
  }
  if (code == rcOk) {
    // The register's count of closed deposits or withdrawals tells whether a close whose
    // answer was lost booked the cash.
    TDocumentClose close;
    close.Close = [this] { FDevice->CloseDocument(""); };
    close.BookCount = [this, deposit] { return CashDocumentCount(deposit); };
    close.Numbers = dnShift;
    code = CompleteDocument(close, doc, resultDescription);
  }
  if (code == rcUnknownError && !deposit && FRefusalCode == kNotEnoughCash)
    resultDescription = "Недостаточно средств в кассе";
  return code;
}

int32_t TDriver::OpenDrawer(std::string& resultDescription) {
  resultDescription.clear();
  try {
    EnterSession();
    FDevice->OpenDrawer();
    return rcOk;
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
}

int32_t TDriver::PrintFreeDocument(const std::function<void()>& body,
                                   const std::function<void()>& close,
                                   std::string& resultDescription) {
  try {
    EnterSession();
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  try {
    FDevice->OpenDocument(1, 1, "");
  } catch (const std::exception& e) {
    // Refused: nothing is open. Lost on the line: the open may have arrived.
    if (IsLineFault(e)) return FailDocument(e, resultDescription);
    return ExceptionToResult(e, resultDescription);
  }
  int32_t code = rcOk;
  try {
    body();
  } catch (const std::exception& e) {
    // A close on a lost line would only hide the cause: the document is cancelled instead.
    if (IsLineFault(e)) return FailDocument(e, resultDescription);
    code = ExceptionToResult(e, resultDescription);
  }
  // The document is closed whatever the body did; an error of the close replaces an earlier
  // one, and a document the close left open is cancelled.
  TDocumentClose completion;
  completion.Close = close;
  completion.Numbers = dnNone;
  TDocumentResult unused;
  std::string closeDescription;
  const int32_t closed = CompleteDocument(completion, unused, closeDescription);
  if (closed != rcOk) {
    resultDescription = closeDescription;
    return closed;
  }
  return code;
}

int32_t TDriver::PrintText(const std::string& text, bool noCut, int32_t /*printDestination*/,
                           std::string& resultDescription) {
  resultDescription.clear();
  const auto body = [&] {
    for (const std::string& line : SplitLines(text)) {
      if (!FCutMarker.empty() && line.find(FCutMarker) != std::string::npos) {
        FeedLines(4);
        FDevice->Cut();
      } else {
        FDevice->PrintString(line);
      }
    }
  };
  const auto close = [&] {
    if (noCut) {
      FDevice->CloseDocument(1, "");
    } else {
      FDevice->CloseDocument("");
    }
  };
  return PrintFreeDocument(body, close, resultDescription);
}

int32_t TDriver::PrintDocumentCopy(int32_t num, std::string& resultDescription) {
  resultDescription.clear();
  try {
    CheckDocumentNumber(num);
    EnterSession();
    FDevice->FNDocumentCopy(static_cast<uint32_t>(num));
    return rcOk;
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
}

int32_t TDriver::PrintSettlementsCurrentStatus(TDocumentResult& doc,
                                               std::string& resultDescription) {
  resultDescription.clear();
  try {
    EnterSession();
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  TDocumentClose close;
  close.Close = [&] { FDevice->SettlementsCurrStatusReport(""); };
  close.BookCount = [this] { return LastFiscalDocument(); };
  close.Timeout = kLongTimeout;
  close.Numbers = dnNone;  // the method answers no numbers for this report
  return CompleteDocument(close, doc, resultDescription);
}

int32_t TDriver::CheckUnsentDocuments(int32_t& docQuantity, TDateTime& docDate,
                                      std::string& resultDescription) {
  resultDescription.clear();
  try {
    EnterSession();
    FDevice->FNGetInfo(7, 0, 0);
    docQuantity = FDevice->RequiredInteger(2);
    if (docQuantity > 0) docDate = FDevice->GetDataAsDate(4);
    return rcOk;
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
}

int32_t TDriver::PrintEGAISSubReport(const std::string& inn, const std::string& kpp,
                                     const std::string& qrCodeData, const std::string& footprint,
                                     TDocumentResult& doc, std::string& resultDescription) {
  resultDescription.clear();
  const int width = FLineLen;
  const auto body = [&] {
    FDevice->GetECRInfo(1);
    const std::string serial = FDevice->GetDataAsString(1);
    // The shift the document belongs to: the register's current shift number.
    FDevice->GetCounterValue(1);
    const int32_t shift = FDevice->RequiredInteger(1);
    FDevice->PrintString(TwoColumnLine("ИНН:" + inn, "КПП:" + kpp, width));
    FDevice->PrintString(
        TwoColumnLine("КАССА:" + serial, "СМЕНА:" + FormatFourDigits(shift), width));
    FDevice->PrintString(TwoColumnLine("ЧЕК:" + FormatFourDigits(doc.RecNum),
                                       "ДАТА:" + FormatDateTime("dd.mm.yy hh:nn", Clock().Now()),
                                       width));
    FDevice->PrintString(" ");
    FDevice->PrintBarcode(0, 6, 0, 8, qrCodeData);
    FDevice->PrintString(" ");
    for (const std::string& piece : CutIntoPieces(qrCodeData, width)) FDevice->PrintString(piece);
    FDevice->PrintString(" ");
    for (const std::string& piece : CutIntoPieces(footprint, width)) FDevice->PrintString(piece);
    FDevice->PrintString(" ");
  };
  return PrintFreeDocument(
      body, [this] { FDevice->CloseDocument(""); }, resultDescription);
}

}  // namespace korund
