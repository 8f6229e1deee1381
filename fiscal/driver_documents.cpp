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
    ResumeSession();
    if (FDevice->GetDayState() != 1) throw Exception("Смена открыта");
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  TFiscalClose close;
  close.Close = [&] { FDevice->OpenDay(cashierName); };
  return CompleteFiscalDocument(close, doc, resultDescription);
}

int32_t TDriver::PrintXReport(TDocumentResult& doc, const std::string& /*cashierName*/,
                              std::string& resultDescription) {
  resultDescription.clear();
  try {
    ResumeSession();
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
  TFiscalClose close;
  close.Close = [&] { FDevice->ZReport(cashierName); };
  close.Timeout = kLongTimeout;
  return CompleteFiscalDocument(close, doc, resultDescription);
}

int32_t TDriver::Encash(int32_t encashmentType, TCurrency sum, TDocumentResult& doc,
                        std::string& resultDescription) {
  resultDescription.clear();
  try {
    CheckCashSum(sum);
  } catch (const std::exception& e) {
    return korund::ExceptionToResult(e, resultDescription);
  }
  try {
    ResumeSession();
    CancelOpenDocument();
    FDevice->OpenDocument(encashmentType == 0 ? 5 : 4, 1, " ");
    FDevice->Encash("", sum.Value);
    FDevice->CloseDocument("");
  } catch (const std::exception& e) {
    const int32_t code = ExceptionToResult(e, resultDescription);
    const auto* device = dynamic_cast<const EDeviceError*>(&e);
    if (encashmentType == 0 && device && device->DeviceCode() == kNotEnoughCash)
      resultDescription = "Недостаточно средств в кассе";
    // A refused cash document must not block the next free text or report: cancel it now.
    // The register's own refusal is what the host needs to see, so a failing cancel stays
    // silent; the next receipt or cash operation tries again.
    try {
      CancelOpenDocument();
    } catch (const std::exception&) {
    }
    return code;
  }
  return FillCompletedDocument(doc, false, resultDescription);
}

int32_t TDriver::OpenDrawer(std::string& resultDescription) {
  resultDescription.clear();
  try {
    ResumeSession();
    FDevice->OpenDrawer();
    return rcOk;
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
}

int32_t TDriver::PrintText(const std::string& text, bool noCut, int32_t /*printDestination*/,
                           std::string& resultDescription) {
  resultDescription.clear();
  try {
    ResumeSession();
    FDevice->OpenDocument(1, 1, "");
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  int32_t code = rcOk;
  try {
    for (const std::string& line : SplitLines(text)) {
      if (!FCutMarker.empty() && line.find(FCutMarker) != std::string::npos) {
        FeedLines(4);
        FDevice->Cut();
      } else {
        FDevice->PrintString(line);
      }
    }
  } catch (const std::exception& e) {
    code = ExceptionToResult(e, resultDescription);
  }
  // The document is closed whatever happened; an error of the close replaces an earlier one.
  try {
    if (noCut) {
      FDevice->CloseDocument(1, "");
    } else {
      FDevice->CloseDocument("");
    }
  } catch (const std::exception& e) {
    code = ExceptionToResult(e, resultDescription);
  }
  return code;
}

int32_t TDriver::PrintDocumentCopy(int32_t num, std::string& resultDescription) {
  resultDescription.clear();
  try {
    CheckDocumentNumber(num);
    ResumeSession();
    FDevice->FNDocumentCopy(static_cast<uint32_t>(num));
    return rcOk;
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
}

int32_t TDriver::PrintSettlementsCurrentStatus(TDocumentResult& doc,
                                               std::string& resultDescription) {
  resultDescription.clear();
  TFiscalClose close;
  close.Close = [&] { FDevice->SettlementsCurrStatusReport(""); };
  close.Timeout = kLongTimeout;
  close.ReadNumbers = false;  // the method answers no numbers for this report
  return CompleteFiscalDocument(close, doc, resultDescription);
}

int32_t TDriver::CheckUnsentDocuments(int32_t& docQuantity, TDateTime& docDate,
                                      std::string& resultDescription) {
  resultDescription.clear();
  try {
    ResumeSession();
    FDevice->FNGetInfo(7, 0, 0);
    docQuantity = FDevice->GetDataAsInteger(2);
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
  try {
    ResumeSession();
    FDevice->OpenDocument(1, 1, "");
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  int32_t code = rcOk;
  try {
    FDevice->GetECRInfo(1);
    const std::string serial = FDevice->GetDataAsString(1);
    // The shift the document belongs to: the register's current shift number.
    FDevice->GetCounterValue(1);
    const int32_t shift = FDevice->GetDataAsInteger(1);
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
  } catch (const std::exception& e) {
    code = ExceptionToResult(e, resultDescription);
  }
  try {
    FDevice->CloseDocument("");
  } catch (const std::exception& e) {
    code = ExceptionToResult(e, resultDescription);
  }
  return code;
}

}  // namespace korund
