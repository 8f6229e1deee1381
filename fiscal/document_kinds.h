// The documents the driver's methods make, in one table: for each method by name its kind of
// document, how the register shows afterwards that it booked one, what identifies it and which
// numbers the method answers. The driver's hooks, the service and the tests all read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/variant.h"

namespace korund {

enum class TDocumentKind : uint8_t {
  dkNone,            // no document: a query, the drawer, the clock, templates kept in the store
  dkPrintOut,        // prints without a document the register keeps (X report, a stored copy)
  dkFreeText,        // a non-fiscal document opened and closed (free text, alcohol sales)
  dkReceiptCopy,     // a non-fiscal copy of a receipt: opened and closed like free text
  dkSale,            // receipts by the register's document type: 2
  dkSaleReturn,      // 3
  dkPurchase,        // 6
  dkPurchaseReturn,  // 7
  dkCorrection,
  dkSettlementsReport,
  dkShiftOpening,
  dkZReport,
  dkDeposit,     // register document type 4
  dkWithdrawal,  // 5
};

// How the register shows afterwards whether it booked a document.
enum class TProof : uint8_t {
  pfNothing,       // it keeps no trace
  pfOpenDocument,  // no count: done when the register holds no document of ours open
  pfStorage,       // one new document in the fiscal storage, identified by the last receipt
  pfShift,         // one new document in the fiscal storage and the shift's state and number
  pfCash,          // the shift's closed deposits or withdrawals: their count and their sum
};

// Which numbers a completed document answers.
enum class TAnswerNumbers : uint8_t {
  anNone,     // the initial values (-1, -1, -1, the current date-time)
  anShift,    // the shift number; the rest -1 and the current date-time
  anStorage,  // the shift number and the storage's number and time of the document
};

// The shift a document leaves behind.
enum class TShiftAfter : uint8_t { saAny, saOpen, saClosed };

struct TDocumentKindInfo {
  TDocumentKind Kind;
  const char* Name;  // as descriptions name it
  TProof Proof;
  // The register's document type: the receipt's type that the register reports of its last
  // receipt, or the cash document's type; 0 for a document that is no receipt.
  uint8_t RegisterType;
  bool HasSum;  // identified by its sum as well
  TShiftAfter Shift;
  // Whether the shift number moves on with it (the shift's opening); otherwise it stays.
  bool NextShift;
  TAnswerNumbers Numbers;
};

const TDocumentKindInfo& DocumentKindInfo(TDocumentKind kind);

// The kind of document a method makes, by the method's name (ASCII case ignored); dkNone for a
// name the table does not hold. PrintReceipt answers dkSale and Encash dkDeposit: their InData
// choose the kind (DocumentAskedFor).
TDocumentKind MethodDocumentKind(std::string_view method);

// The document a call asks for: its kind and, where the kind is identified by it, its sum
// (money x 10000).
struct TDocumentAsked {
  TDocumentKind Kind = TDocumentKind::dkNone;
  std::optional<int64_t> Sum;
};

// A receipt of the host's kind (0 sale, 1 sale return, 2 purchase, 3 purchase return) for
// `total`; a non-fiscal receipt is a copy, free text to the register. A kind outside 0..3 asks
// for no document (the driver refuses it before anything is sent).
TDocumentAsked ReceiptAsked(int32_t receiptKind, bool fiscal, int64_t total);
// EncashmentType 0 is a withdrawal, any other value a deposit.
TDocumentAsked EncashAsked(int32_t encashmentType, int64_t sum);

// The document of a call by its method name and InData as a host passes them. InData the
// method could not use gives the method's kind without a sum.
TDocumentAsked DocumentAskedFor(std::string_view method, const Variant& inData,
                                int32_t defaultTaxCode = 0);

}  // namespace korund
