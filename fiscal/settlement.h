// Settling a document whose outcome a lost line or a crash hid: what the register showed before
// the document (the note), what it shows now (the evidence) and the document asked for give
// "booked, with its own numbers", "not booked", or "unknown, with what the register shows".
// Pure: no register, no clock. The driver settles with it after a lost line, the service after
// a crash; `TDriver::TakeNote` and `TDriver::ReadEvidence` read the register for it.
//
// A document counts as booked only when it is the one new document and it is ours: exactly one
// new document in the storage since the note, and that document is of the kind asked for (a
// receipt by the type and sum the register reports of its last receipt; a shift's document by
// the shift's state and number; the other storage documents by not being a receipt). Cash
// documents count as booked when the count of the shift's closed documents of their type rose
// by one and their sum by exactly the amount. Anything else is unknown, never someone else's
// document claimed as ours.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/date_time.h"
#include "fiscal/document_kinds.h"
#include "fiscal/fiscal_params.h"

namespace korund {

// What the register shows before a document, read after the storage's moment has passed. Its
// proof says which fields were read: the storage's count always (one exchange); the shift number
// for the shift's documents; the count and sum of the kind's closed cash documents for cash
// (instead of the storage count). Zero documents is a valid note: a new storage holds none.
struct TDocumentNote {
  TProof Proof = TProof::pfNothing;
  uint32_t StorageCount = 0;  // the number of the storage's last document, 0 when none
  int32_t ShiftNumber = -1;   // pfShift: the current (or last closed) shift's number
  uint32_t CashCount = 0;     // pfCash: closed documents of the kind in the shift
  int64_t CashSum = 0;        // pfCash: their sum, money x 10000
};

// What the register reports of its last receipt (command "03").
struct TLastReceipt {
  uint8_t Type = 0;             // the register's document type (2, 3, 6, 7; 0 when none)
  uint32_t DocumentNumber = 0;  // its number in the storage
  int64_t Sum = 0;              // money x 10000
};

// What the register shows after the document, as far as its proof needs.
struct TDocumentEvidence {
  uint32_t StorageCount = 0;
  std::optional<TLastReceipt> LastReceipt;  // storage and shift proofs
  std::optional<bool> ShiftOpen;            // storage and shift proofs
  uint32_t CashCount = 0;                   // cash
  int64_t CashSum = 0;                      // cash
  // The register still held a document open and it has been cancelled (its close never took
  // effect): the document was not booked, whatever the counts say.
  bool OpenDocumentCancelled = false;
  // Numbers for the answer; a value that could not be read stays empty.
  std::optional<int32_t> ShiftNumber;         // the current shift's number
  std::optional<TDateTime> LastDocumentDate;  // the time of the storage's last document
  TDateTime ReadAt = 0;                       // when the evidence was read (local time)
};

enum class TSettled : uint8_t {
  stBooked,     // the register booked the document asked for
  stNotBooked,  // it did not
  stUnknown     // it cannot be told: `View` says what the register shows
};

struct TSettlement {
  TSettled Outcome = TSettled::stUnknown;
  // Booked: the document's own numbers, as far as the evidence holds them (the rest keep the
  // values of `NewDocumentResult`).
  TDocumentResult Numbers;
  // Not booked and unknown: what the register shows, one line for a description.
  std::string View;
};

// `closeAnswered`: the register answered the document's completing command. A close that was
// answered while the storage shows no new document is unknown; an unanswered one is not booked.
TSettlement SettleDocument(const TDocumentAsked& asked, const TDocumentNote& note,
                           const TDocumentEvidence& evidence, bool closeAnswered);

}  // namespace korund
