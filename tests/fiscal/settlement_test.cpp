// Settling a document by its identity: kind x what the register showed before and shows after
// -> booked with the document's own numbers, not booked, or unknown naming what it shows.
#include <gtest/gtest.h>

#include "fiscal/document_kinds.h"
#include "fiscal/settlement.h"

namespace korund {
namespace {

using K = TDocumentKind;
using O = TSettled;

// Amounts are in ten-thousandths, so 150 * kRub is 1500000 and shows in a view as 150.00.
constexpr int64_t kRub = 10000;
constexpr TDateTime kNow = 46000.5;
// Differs from kNow, so a RecDate shows whether it came from the document's own date or from the
// time of the reading.
constexpr TDateTime kDocDate = 46000.25;

// A shift number of 0 or more makes the proof pfShift, as the shift documents use. Otherwise the
// proof is pfStorage and ShiftNumber stays -1.
TDocumentNote StorageNote(uint32_t count, int32_t shift = -1) {
  TDocumentNote n;
  n.Proof = shift >= 0 ? TProof::pfShift : TProof::pfStorage;
  n.StorageCount = count;
  n.ShiftNumber = shift;
  return n;
}

// The count and sum of the kind's closed cash documents, as noted before the document.
TDocumentNote CashNote(uint32_t count, int64_t sum) {
  TDocumentNote n;
  n.Proof = TProof::pfCash;
  n.CashCount = count;
  n.CashSum = sum;
  return n;
}

// After a document: the storage's last number, the last receipt the register reports (type,
// its storage number, sum) and the shift.
TDocumentEvidence Storage(uint32_t count, uint8_t receiptType, uint32_t receiptDoc,
                          int64_t receiptSum, bool shiftOpen = true, int32_t shift = 7) {
  // Every storage evidence carries kDocDate as the last document's date and kNow as the reading
  // time. By default the shift is open with number 7.
  TDocumentEvidence e;
  e.StorageCount = count;
  e.LastReceipt = TLastReceipt{receiptType, receiptDoc, receiptSum};
  e.ShiftOpen = shiftOpen;
  e.ShiftNumber = shift;
  e.LastDocumentDate = kDocDate;
  e.ReadAt = kNow;
  return e;
}

// Cash evidence has no storage count and no last receipt; its shift 7 is what a booked deposit
// answers as DayNum.
TDocumentEvidence Cash(uint32_t count, int64_t sum) {
  TDocumentEvidence e;
  e.CashCount = count;
  e.CashSum = sum;
  e.ShiftNumber = 7;
  e.ReadAt = kNow;
  return e;
}

// Marks the document as found still open and cancelled. In the cases below this gives stNotBooked,
// even where the counts moved as they would for a booked document.
TDocumentEvidence Cancelled(TDocumentEvidence e) {
  e.OpenDocumentCancelled = true;
  return e;
}

// One row of the table: what was asked, what was noted before, what the register shows after, and
// whether the close got an answer.
struct TCase {
  const char* Name;
  TDocumentAsked Asked;
  TDocumentNote Note;
  TDocumentEvidence Evidence;
  bool CloseAnswered;
  O Outcome;
  int32_t DocumentNum;   // booked: the number answered (-1: none)
  const char* ViewPart;  // not booked and unknown: a part of what the description shows
};

// A receipt is booked when the storage count is one higher than noted and the last receipt carries
// that number, the asked sum and the kind's type. These cases give the types as 2 for a sale, 3
// for a sale return and 7 for a purchase return. For "sale booked", 10 becomes 11 and receipt 11
// is type 2 for 1500000, so 11 is answered. An unchanged count is stNotBooked unless the close was
// answered, in which case it is stUnknown. Two new documents, a lower count, another sum, type or
// number, or an unknown asked sum are stUnknown.
const TCase kCases[] = {
    // Receipts: exactly one new document, and the register's last receipt is it.
    {"sale booked",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(11, 2, 11, 150 * kRub),
     false,
     O::stBooked,
     11,
     ""},
    {"sale booked, its close answered",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(11, 2, 11, 150 * kRub),
     true,
     O::stBooked,
     11,
     ""},
    {"return booked",
     {K::dkSaleReturn, 5 * kRub},
     StorageNote(10),
     Storage(11, 3, 11, 5 * kRub),
     false,
     O::stBooked,
     11,
     ""},
    {"purchase return booked",
     {K::dkPurchaseReturn, 5 * kRub},
     StorageNote(10),
     Storage(11, 7, 11, 5 * kRub),
     false,
     O::stBooked,
     11,
     ""},
    {"first document of a new storage",
     {K::dkSale, 1 * kRub},
     StorageNote(0),
     Storage(1, 2, 1, 1 * kRub),
     false,
     O::stBooked,
     1,
     ""},
    {"sale: nothing new, close lost",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(10, 2, 9, 20 * kRub),
     false,
     O::stNotBooked,
     -1,
     "№ 10"},
    {"sale: nothing new, yet the close was answered",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(10, 2, 9, 20 * kRub),
     true,
     O::stUnknown,
     -1,
     "подтвердил"},
    {"sale: two new documents",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(12, 2, 12, 150 * kRub),
     false,
     O::stUnknown,
     -1,
     "последний документ № 12"},
    {"sale: the new receipt has another sum",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(11, 2, 11, 100 * kRub),
     false,
     O::stUnknown,
     -1,
     "чек прихода на 100.00"},
    {"sale: the new receipt is a return",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(11, 3, 11, 150 * kRub),
     false,
     O::stUnknown,
     -1,
     "чек возврата прихода"},
    // A correction counted late by the storage: the one new document is no receipt at all.
    {"sale: the new document is not a receipt",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(11, 2, 9, 150 * kRub),
     false,
     O::stUnknown,
     -1,
     "последний чек № 9"},
    {"sale: still open and cancelled",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Cancelled(Storage(11, 2, 9, 150 * kRub)),
     false,
     O::stNotBooked,
     -1,
     "аннулирован"},
    {"sale: the storage went back",
     {K::dkSale, 150 * kRub},
     StorageNote(10),
     Storage(3, 2, 3, 150 * kRub),
     false,
     O::stUnknown,
     -1,
     "меньше"},
    {"sale without a known sum",
     {K::dkSale, std::nullopt},
     StorageNote(10),
     Storage(11, 2, 11, 150 * kRub),
     false,
     O::stUnknown,
     -1,
     "150.00"},

    // Storage documents that are no receipts, in an open shift.
    {"correction booked",
     {K::dkCorrection, std::nullopt},
     StorageNote(10),
     Storage(11, 2, 9, 20 * kRub),
     false,
     O::stBooked,
     -1,
     ""},
    {"correction: the new document is a receipt",
     {K::dkCorrection, std::nullopt},
     StorageNote(10),
     Storage(11, 2, 11, 20 * kRub),
     false,
     O::stUnknown,
     -1,
     "№ 11"},
    {"settlements report booked",
     {K::dkSettlementsReport, std::nullopt},
     StorageNote(10),
     Storage(11, 0, 0, 0, false),
     false,
     O::stBooked,
     -1,
     ""},

    // The shift's documents: its state and number.
    {"shift opening booked",
     {K::dkShiftOpening, std::nullopt},
     StorageNote(5, 3),
     Storage(6, 2, 4, kRub, true, 4),
     false,
     O::stBooked,
     6,
     ""},
    {"shift opening: the shift number did not move",
     {K::dkShiftOpening, std::nullopt},
     StorageNote(5, 3),
     Storage(6, 2, 4, kRub, true, 3),
     false,
     O::stUnknown,
     -1,
     "смена 3"},
    {"shift opening: the shift is closed",
     {K::dkShiftOpening, std::nullopt},
     StorageNote(5, 3),
     Storage(6, 2, 4, kRub, false, 4),
     false,
     O::stUnknown,
     -1,
     "закрыта"},
    {"Z report booked",
     {K::dkZReport, std::nullopt},
     StorageNote(5, 3),
     Storage(6, 2, 4, kRub, false, 3),
     false,
     O::stBooked,
     6,
     ""},
    {"Z report noted without its shift number",
     {K::dkZReport, std::nullopt},
     StorageNote(5),
     Storage(6, 0, 0, 0, false, 3),
     false,
     O::stBooked,
     6,
     ""},
    {"Z report: the shift is still open",
     {K::dkZReport, std::nullopt},
     StorageNote(5, 3),
     Storage(6, 2, 4, kRub, true, 3),
     false,
     O::stUnknown,
     -1,
     "открыта"},
    {"Z report: nothing new",
     {K::dkZReport, std::nullopt},
     StorageNote(5, 3),
     Storage(5, 2, 4, kRub, true, 3),
     false,
     O::stNotBooked,
     -1,
     ""},

    // Cash: the count and the sum of the kind's closed documents agree.
    {"deposit booked",
     {K::dkDeposit, 500 * kRub},
     CashNote(2, 1000 * kRub),
     Cash(3, 1500 * kRub),
     false,
     O::stBooked,
     -1,
     ""},
    {"withdrawal booked",
     {K::dkWithdrawal, 1 * kRub},
     CashNote(0, 0),
     Cash(1, 1 * kRub),
     true,
     O::stBooked,
     -1,
     ""},
    {"deposit: the count rose, the sum by another amount",
     {K::dkDeposit, 500 * kRub},
     CashNote(2, 1000 * kRub),
     Cash(3, 1400 * kRub),
     false,
     O::stUnknown,
     -1,
     "внесений 3 на 1400.00, до документа 2 на 1000.00"},
    {"deposit: the sum rose by the amount, the count by two",
     {K::dkDeposit, 500 * kRub},
     CashNote(2, 1000 * kRub),
     Cash(4, 1500 * kRub),
     false,
     O::stUnknown,
     -1,
     "внесений 4"},
    {"deposit: the sum moved, the count did not",
     {K::dkDeposit, 500 * kRub},
     CashNote(2, 1000 * kRub),
     Cash(2, 1500 * kRub),
     false,
     O::stUnknown,
     -1,
     "1500.00"},
    {"withdrawal: nothing moved, close lost",
     {K::dkWithdrawal, 500 * kRub},
     CashNote(2, 1000 * kRub),
     Cash(2, 1000 * kRub),
     false,
     O::stNotBooked,
     -1,
     "выплат 2"},
    {"withdrawal: nothing moved, yet the close was answered",
     {K::dkWithdrawal, 500 * kRub},
     CashNote(2, 1000 * kRub),
     Cash(2, 1000 * kRub),
     true,
     O::stUnknown,
     -1,
     "подтвердил"},
    {"deposit: still open and cancelled",
     {K::dkDeposit, 500 * kRub},
     CashNote(2, 1000 * kRub),
     Cancelled(Cash(3, 1500 * kRub)),
     false,
     O::stNotBooked,
     -1,
     "аннулирован"},

    // Free text: done unless it was still open.
    {"free text closed",
     {K::dkFreeText, std::nullopt},
     TDocumentNote{},
     TDocumentEvidence{},
     false,
     O::stBooked,
     -1,
     ""},
    {"free text still open",
     {K::dkFreeText, std::nullopt},
     TDocumentNote{},
     Cancelled(TDocumentEvidence{}),
     false,
     O::stNotBooked,
     -1,
     "аннулирован"},
    {"an X report leaves no trace",
     {K::dkPrintOut, std::nullopt},
     TDocumentNote{},
     TDocumentEvidence{},
     false,
     O::stUnknown,
     -1,
     "не хранит"},
};

// Beyond receipts, the table fixes these outcomes. A correction is booked only when the one new
// document is not the last receipt. A shift opening is booked when the shift is open and its
// number moved, from 3 to 4 here. A Z report is booked when the shift is closed with the same
// number, even without a noted shift number. Both shift documents answer the new storage count. A
// cash kind needs the count one higher and the sum raised by the asked amount; a withdrawal's sum
// rises too. Free text is booked unless cancelled, and a print-out is always stUnknown.
TEST(SettlementTest, KindTimesEvidenceGivesTheOutcome) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Receives what was asked, the note taken before and the evidence read after; the last
    // argument tells whether the register answered the close.
    const TSettlement s = SettleDocument(c.Asked, c.Note, c.Evidence, c.CloseAnswered);
    EXPECT_EQ(s.Outcome, c.Outcome);
    EXPECT_EQ(s.Numbers.DocumentNum, c.DocumentNum);
    // Booked cases skip the view check. An empty ViewPart in a not-booked case, as for a Z report
    // with nothing new, matches any view.
    if (c.Outcome == O::stBooked) continue;
    EXPECT_NE(s.View.find(c.ViewPart), std::string::npos) << s.View;
  }
}

// A booked sale answers the evidence's shift 7 as DayNum, the storage count 11 as RecNum and the
// last document's date as RecDate.
TEST(SettlementTest, ABookedDocumentAnswersItsOwnNumbers) {
  const TSettlement sale = SettleDocument({K::dkSale, 150 * kRub}, StorageNote(10),
                                          Storage(11, 2, 11, 150 * kRub, true, 7), false);
  ASSERT_EQ(sale.Outcome, O::stBooked);
  EXPECT_EQ(sale.Numbers.DayNum, 7);
  EXPECT_EQ(sale.Numbers.RecNum, 11);
  EXPECT_EQ(sale.Numbers.RecDate, kDocDate);

  // A date that could not be read keeps the time of the reading.
  TDocumentEvidence noDate = Storage(11, 2, 11, 150 * kRub);
  // Without the last document's date, RecDate takes ReadAt, which is kNow.
  noDate.LastDocumentDate.reset();
  EXPECT_EQ(SettleDocument({K::dkSale, 150 * kRub}, StorageNote(10), noDate, false).Numbers.RecDate,
            kNow);

  // A booked deposit answers the evidence's shift number, while RecNum stays -1.
  const TSettlement deposit =
      SettleDocument({K::dkDeposit, kRub}, CashNote(0, 0), Cash(1, kRub), false);
  EXPECT_EQ(deposit.Numbers.DayNum, 7);
  EXPECT_EQ(deposit.Numbers.RecNum, -1);

  // A correction answers no numbers, even when booked.
  const TSettlement correction = SettleDocument({K::dkCorrection, std::nullopt}, StorageNote(10),
                                                Storage(11, 2, 9, kRub), false);
  EXPECT_EQ(correction.Numbers.DayNum, -1);
}

}  // namespace
}  // namespace korund
