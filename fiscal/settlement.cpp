/*
 * Decides whether a document the driver asked for was booked. It compares a note taken before the
 * document with evidence read after it. SettleDocument picks the method by the kind's Proof.
 * Storage and shift kinds compare the storage's document count and last receipt. Cash kinds
 * compare the shift's cash-document count and sum. Open-document kinds look only at whether an
 * open document was cancelled. Every outcome carries a text view of what was seen, and a booked
 * one also carries the numbers for the answer.
 */
#include "fiscal/settlement.h"

#include "core/money.h"

namespace korund {
namespace {

// The kind whose receipts the register reports with this document type.
std::string ReceiptTypeName(uint8_t type) {
  // Only the four receipt kinds are searched; any other type yields a generic text with its
  // number.
  for (TDocumentKind kind : {TDocumentKind::dkSale, TDocumentKind::dkSaleReturn,
                             TDocumentKind::dkPurchase, TDocumentKind::dkPurchaseReturn})
    if (DocumentKindInfo(kind).RegisterType == type) return DocumentKindInfo(kind).Name;
  return "чек типа " + std::to_string(type);
}

std::string ReceiptText(const TLastReceipt& receipt) {
  // A document number of 0 is taken to mean the register holds no receipts.
  if (receipt.DocumentNumber == 0) return "чеков нет";
  const std::string name = ReceiptTypeName(receipt.Type);
  return "последний чек № " + std::to_string(receipt.DocumentNumber) + ", " + name + " на " +
         FormatAmount(receipt.Sum);
}

// What the storage and the shift show, with the note's number beside it.
std::string StorageView(const TDocumentNote& note, const TDocumentEvidence& evidence) {
  std::string view = "ФН: последний документ № " + std::to_string(evidence.StorageCount) +
                     ", до документа № " + std::to_string(note.StorageCount);
  if (evidence.LastReceipt) view += "; " + ReceiptText(*evidence.LastReceipt);
  // The shift part is added only when its open state or its number is known.
  if (evidence.ShiftOpen || evidence.ShiftNumber) {
    view += "; смена";
    if (evidence.ShiftNumber) view += " " + std::to_string(*evidence.ShiftNumber);
    // A negative shift number in the note means it was not recorded, so it is left out of the
    // text.
    if (note.ShiftNumber >= 0) view += " (до документа " + std::to_string(note.ShiftNumber) + ")";
    if (evidence.ShiftOpen) view += *evidence.ShiftOpen ? " открыта" : " закрыта";
  }
  return view;
}

std::string CashView(const TDocumentKindInfo& info, const TDocumentNote& note,
                     const TDocumentEvidence& evidence) {
  // Every kind other than dkDeposit is worded as a withdrawal.
  const std::string plural = info.Kind == TDocumentKind::dkDeposit ? "внесений" : "выплат";
  return "В смене " + plural + " " + std::to_string(evidence.CashCount) + " на " +
         FormatAmount(evidence.CashSum) + ", до документа " + std::to_string(note.CashCount) +
         " на " + FormatAmount(note.CashSum);
}

// Whether the one new document of the storage is the one asked for.
bool IsOurs(const TDocumentKindInfo& info, const TDocumentAsked& asked, const TDocumentNote& note,
            const TDocumentEvidence& evidence) {
  // The newest storage document is a receipt only when the last receipt's number equals the
  // storage count.
  const bool newIsReceipt =
      evidence.LastReceipt && evidence.LastReceipt->DocumentNumber == evidence.StorageCount;
  // A nonzero RegisterType marks a receipt kind. The new document must then be a receipt of that
  // type, and with HasSum its sum must equal the asked sum exactly.
  if (info.RegisterType != 0) {
    if (!newIsReceipt || evidence.LastReceipt->Type != info.RegisterType) return false;
    if (info.HasSum && (!asked.Sum || evidence.LastReceipt->Sum != *asked.Sum)) return false;
  } else if (!evidence.LastReceipt || newIsReceipt) {
    // Not a receipt: the register must say which receipt is its last, and that it is older.
    return false;
  }
  if (info.Shift != TShiftAfter::saAny) {
    // saOpen requires the shift to be open afterwards; any other value except saAny requires it
    // closed.
    if (!evidence.ShiftOpen || *evidence.ShiftOpen != (info.Shift == TShiftAfter::saOpen))
      return false;
  }
  // The shift's number, where the note holds it, moves on with the shift's opening only.
  if (info.Proof == TProof::pfShift && note.ShiftNumber >= 0) {
    if (!evidence.ShiftNumber) return false;
    // With a noted shift of 41, a NextShift kind expects 42; any other kind expects 41.
    if (*evidence.ShiftNumber != note.ShiftNumber + (info.NextShift ? 1 : 0)) return false;
  }
  return true;
}

TSettlement Unknown(std::string view) {
  TSettlement s;
  s.Outcome = TSettled::stUnknown;
  s.View = std::move(view);
  return s;
}

TSettlement NotBooked(std::string view) {
  TSettlement s;
  s.Outcome = TSettled::stNotBooked;
  s.View = std::move(view);
  return s;
}

TSettlement Booked(const TDocumentKindInfo& info, const TDocumentEvidence& evidence) {
  TSettlement s;
  s.Outcome = TSettled::stBooked;
  s.Numbers.RecDate = evidence.ReadAt;
  // With anNone, only the time of reading is returned.
  if (info.Numbers == TAnswerNumbers::anNone) return s;
  if (evidence.ShiftNumber) s.Numbers.DayNum = *evidence.ShiftNumber;
  if (info.Numbers == TAnswerNumbers::anStorage) {
    // RecNum repeats the storage number. The date is the last document's, when known, and
    // otherwise the time of reading.
    s.Numbers.DocumentNum = static_cast<int32_t>(evidence.StorageCount);
    s.Numbers.RecNum = s.Numbers.DocumentNum;
    if (evidence.LastDocumentDate) s.Numbers.RecDate = *evidence.LastDocumentDate;
  }
  return s;
}

constexpr char kCancelledText[] = "Документ оставался открытым и аннулирован";

TSettlement SettleStorage(const TDocumentKindInfo& info, const TDocumentAsked& asked,
                          const TDocumentNote& note, const TDocumentEvidence& evidence,
                          bool closeAnswered) {
  const std::string view = StorageView(note, evidence);
  // A cancelled open document settles the call first, whatever the counts show.
  if (evidence.OpenDocumentCancelled) return NotBooked(std::string(kCancelledText) + "; " + view);
  if (evidence.StorageCount == note.StorageCount) {
    // An unchanged count after a confirmed close is a contradiction, so the outcome stays unknown
    // rather than not booked.
    if (closeAnswered)
      return Unknown("Регистратор подтвердил документ, но ФН его не показывает; " + view);
    return NotBooked("ФН не показывает нового документа; " + view);
  }
  if (evidence.StorageCount < note.StorageCount)
    return Unknown("Номер последнего документа ФН меньше записанного; " + view);
  // With two or more new documents, it cannot be told which one is the asked document.
  if (evidence.StorageCount - note.StorageCount > 1)
    return Unknown("В ФН больше одного нового документа (" +
                   std::to_string(evidence.StorageCount - note.StorageCount) + "); " + view);
  if (!IsOurs(info, asked, note, evidence))
    return Unknown(std::string("Новый документ ФН не тот, что запрошен (") + info.Name +
                   (asked.Sum ? " на " + FormatAmount(*asked.Sum) : std::string()) + "); " + view);
  return Booked(info, evidence);
}

TSettlement SettleCash(const TDocumentKindInfo& info, const TDocumentAsked& asked,
                       const TDocumentNote& note, const TDocumentEvidence& evidence,
                       bool closeAnswered) {
  const std::string view = CashView(info, note, evidence);
  if (evidence.OpenDocumentCancelled) return NotBooked(std::string(kCancelledText) + "; " + view);
  // Both the count and the sum unchanged means no cash document was made.
  if (evidence.CashCount == note.CashCount && evidence.CashSum == note.CashSum) {
    if (closeAnswered)
      return Unknown("Регистратор подтвердил документ, но счётчики его не показывают; " + view);
    return NotBooked("Счётчики не показывают нового документа; " + view);
  }
  // For example, a note of 2 documents on 1000000 with 500000 asked is booked only for evidence of
  // 3 documents on 1500000.
  if (asked.Sum && evidence.CashCount == note.CashCount + 1 &&
      evidence.CashSum - note.CashSum == *asked.Sum)
    return Booked(info, evidence);
  return Unknown("Счётчики кассовых документов не сходятся с суммой " +
                 (asked.Sum ? FormatAmount(*asked.Sum) : std::string("?")) + "; " + view);
}

}  // namespace

TSettlement SettleDocument(const TDocumentAsked& asked, const TDocumentNote& note,
                           const TDocumentEvidence& evidence, bool closeAnswered) {
  const TDocumentKindInfo& info = DocumentKindInfo(asked.Kind);
  switch (info.Proof) {
    case TProof::pfStorage:
    case TProof::pfShift:
      return SettleStorage(info, asked, note, evidence, closeAnswered);
    case TProof::pfCash:
      return SettleCash(info, asked, note, evidence, closeAnswered);
    case TProof::pfOpenDocument:
      // No counter shows this kind, so it counts as booked unless the open document was cancelled.
      if (evidence.OpenDocumentCancelled) return NotBooked(kCancelledText);
      return Booked(info, evidence);
    case TProof::pfNothing:
      break;
  }
  // Reached for pfNothing, and for any Proof value not handled above.
  return Unknown("Регистратор не хранит следов этого вызова");
}

}  // namespace korund
