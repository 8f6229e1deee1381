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
  // Each CR, LF or CR LF pair ends one line, and a terminator at the very end adds no empty line
  // after it: "a\r\nb\n" gives {"a","b"}, "a\n\n" gives {"a",""}, and "" gives one empty line.
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // A CR followed by LF counts as one break; without the skip, "a\r\nb" would yield an extra
      // empty line between "a" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // The last line is kept when it has text or the input was empty; after a final terminator the
  // pending line is empty and is dropped.
  if (!line.empty() || text.empty() || (text.back() != '\n' && text.back() != '\r'))
    lines.push_back(line);
  return lines;
}

// Pieces of `width` characters, the last one shorter.
std::vector<std::string> CutIntoPieces(const std::string& text, int width) {
  std::vector<std::string> pieces;
  // Lengths and offsets go through Utf8Length and Utf8Substr rather than bytes: with a length of
  // 10 and width 4 the starts are 0, 4 and 8, giving pieces of 4, 4 and 2 characters. Empty text,
  // or a width of zero or less, yields no pieces.
  const size_t length = Utf8Length(text);
  for (size_t start = 0; start < length && width > 0; start += static_cast<size_t>(width))
    pieces.push_back(Utf8Substr(text, start, static_cast<size_t>(width)));
  return pieces;
}

}  // namespace

// Prints `count` empty strings as paper feed; a count of zero or less prints nothing.
void TDriver::FeedLines(int count) {
  for (int i = 0; i < count; ++i) FDevice->PrintString("");
}

int32_t TDriver::OpenDay(const std::string& /*cashierID*/, const std::string& cashierName,
                         TDocumentResult& doc, std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    // Any day state other than 1 is refused before a plan exists, so the register gets no opening
    // command; cashierID plays no part.
    if (FDevice->GetDayState() != 1) throw Exception("Смена открыта");
    TDocumentPlan plan;
    plan.Asked = {TDocumentKind::dkShiftOpening, std::nullopt};
    // The plan has no Open or Lines step: the whole shift opening is this one Close call, which
    // takes the cashier name.
    plan.Close = [&] { FDevice->OpenDay(cashierName); };
    return RunDocument(plan, doc, resultDescription);
  });
}

int32_t TDriver::PrintXReport(TDocumentResult& doc, const std::string& /*cashierName*/,
                              std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    // The X-report goes straight to the device without a plan, and the document numbers are read
    // into doc afterwards with the false flag.
    FDevice->XReport();
    FillDocumentNumbers(doc, false);
    return rcOk;
  });
}

int32_t TDriver::PrintZReport(TDocumentResult& doc, const std::string& cashierName,
                              std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    TDocumentPlan plan;
    plan.Asked = {TDocumentKind::dkZReport, std::nullopt};
    plan.Close = [&] { FDevice->ZReport(cashierName); };
    // The Z-report's close step is given kLongTimeout, as is the settlements report below.
    plan.CloseTimeout = kLongTimeout;
    return RunDocument(plan, doc, resultDescription);
  });
}

int32_t TDriver::Encash(int32_t encashmentType, TCurrency sum, TDocumentResult& doc,
                        std::string& resultDescription) {
  // The asked document is derived outside Hook from the type and the raw sum; only a dkDeposit
  // kind counts as a deposit, and every other kind is handled as a withdrawal.
  const TDocumentAsked asked = EncashAsked(encashmentType, sum.Value);
  const bool deposit = asked.Kind == TDocumentKind::dkDeposit;
  return Hook(
      resultDescription, [&] { CheckCashSum(sum); },
      [&] {
        TDocumentPlan plan;
        plan.Asked = asked;
        plan.Open = [&] {
          // Any open document is cancelled before the new one opens: type 4 for a deposit, 5 for a
          // withdrawal.
          CancelOpenDocument();
          FDevice->OpenDocument(deposit ? 4 : 5, 1, " ");
        };
        plan.Lines = [&] { FDevice->Encash("", sum.Value); };
        plan.Close = [this] { FDevice->CloseDocument(""); };
        // Only a withdrawal refused with code 14 gets its own text; every other refusal gets an
        // empty string here.
        plan.RefusalText = [deposit](int code) {
          return !deposit && code == kNotEnoughCash ? "Недостаточно средств в кассе"
                                                    : std::string();
        };
        return RunDocument(plan, doc, resultDescription);
      });
}

int32_t TDriver::OpenDrawer(std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    FDevice->OpenDrawer();
    return rcOk;
  });
}

namespace {

// A non-fiscal document: opened, `lines` printed and closed with `close`; closed or cancelled
// whatever happens.
TDocumentPlan FreeTextPlan(TDevice& device, std::function<void()> lines,
                           std::function<void()> close) {
  TDocumentPlan plan;
  plan.Asked = {TDocumentKind::dkFreeText, std::nullopt};
  // The lambda holds device by reference, so the plan must not outlive the device it was built
  // for.
  plan.Open = [&device] { device.OpenDocument(1, 1, ""); };
  plan.Lines = std::move(lines);
  plan.Close = std::move(close);
  plan.FreeText = true;
  return plan;
}

}  // namespace

int32_t TDriver::PrintText(const std::string& text, bool noCut, int32_t /*printDestination*/,
                           std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    const TDocumentPlan plan = FreeTextPlan(
        *FDevice,
        [&] {
          for (const std::string& line : SplitLines(text)) {
            // A line containing the cut marker is not printed: it becomes four empty lines and a
            // cut. An empty marker turns this off, so every line prints.
            if (!FCutMarker.empty() && line.find(FCutMarker) != std::string::npos) {
              FeedLines(4);
              FDevice->Cut();
            } else {
              FDevice->PrintString(line);
            }
          }
        },
        [&] {
          // noCut picks the CloseDocument overload with the extra 1; otherwise the one-argument
          // form is used. printDestination is never read.
          if (noCut) {
            FDevice->CloseDocument(1, "");
          } else {
            FDevice->CloseDocument("");
          }
        });
    // A free-text run gives the caller no document record, so the result is collected and dropped.
    TDocumentResult unused;
    return RunDocument(plan, unused, resultDescription);
  });
}

int32_t TDriver::PrintDocumentCopy(int32_t num, std::string& resultDescription) {
  return Hook(
      resultDescription, [&] { CheckDocumentNumber(num); },
      [&] {
        // The cast runs only after CheckDocumentNumber has passed in Hook's first step.
        FDevice->FNDocumentCopy(static_cast<uint32_t>(num));
        return rcOk;
      });
}

int32_t TDriver::PrintSettlementsCurrentStatus(TDocumentResult& doc,
                                               std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    TDocumentPlan plan;
    plan.Asked = {TDocumentKind::dkSettlementsReport, std::nullopt};
    plan.Close = [&] { FDevice->SettlementsCurrStatusReport(""); };
    plan.CloseTimeout = kLongTimeout;
    return RunDocument(plan, doc, resultDescription);
  });
}

int32_t TDriver::CheckUnsentDocuments(int32_t& docQuantity, TDateTime& docDate,
                                      std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    FDevice->FNGetInfo(7, 0, 0);
    const int32_t quantity = FDevice->RequiredInteger(2);
    // The oldest unsent document's date must be there: a missing one is no "now".
    if (quantity > 0) docDate = FDevice->RequiredDate(4);
    // docQuantity is written only after the date read, so a failed date read leaves both outputs
    // untouched; with no unsent documents, docDate keeps the caller's value.
    docQuantity = quantity;
    return rcOk;
  });
}

int32_t TDriver::PrintEGAISSubReport(const std::string& inn, const std::string& kpp,
                                     const std::string& qrCodeData, const std::string& footprint,
                                     TDocumentResult& doc, std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    // Every row below is laid out to the register's line length; the serial is field 1 of the
    // GetECRInfo(1) reply.
    const int width = FLineLen;
    const TDocumentPlan plan = FreeTextPlan(
        *FDevice,
        [&] {
          FDevice->GetECRInfo(1);
          const std::string serial = FDevice->GetDataAsString(1);
          // The shift the document belongs to: the register's current shift number.
          const int32_t shift = ShiftNumber();
          FDevice->PrintString(TwoColumnLine("ИНН:" + inn, "КПП:" + kpp, width));
          FDevice->PrintString(
              TwoColumnLine("КАССА:" + serial, "СМЕНА:" + FormatFourDigits(shift), width));
          // The check number is doc.RecNum as the caller passed it, because this run's own result
          // goes to a local and doc is never written; the date comes from the computer clock, not
          // from the register.
          FDevice->PrintString(
              TwoColumnLine("ЧЕК:" + FormatFourDigits(doc.RecNum),
                            "ДАТА:" + FormatDateTime("dd.mm.yy hh:nn", Clock().Now()), width));
          FDevice->PrintString(" ");
          // The QR data is printed twice, first as a barcode and then as plain text in pieces one
          // line wide, followed by the footprint cut the same way.
          FDevice->PrintBarcode(0, 6, 0, 8, qrCodeData);
          FDevice->PrintString(" ");
          for (const std::string& piece : CutIntoPieces(qrCodeData, width))
            FDevice->PrintString(piece);
          FDevice->PrintString(" ");
          for (const std::string& piece : CutIntoPieces(footprint, width))
            FDevice->PrintString(piece);
          FDevice->PrintString(" ");
        },
        [this] { FDevice->CloseDocument(""); });
    TDocumentResult unused;
    return RunDocument(plan, unused, resultDescription);
  });
}

}  // namespace korund
