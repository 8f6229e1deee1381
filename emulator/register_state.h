// Everything the virtual register keeps across a restart: fiscal storage, shift, counters,
// setting tables, registration data and the clock offset.
//
// Plain data only; TVirtualRegister owns the rules, TStateStore the file. Money is held like the
// driver's currency: a 64-bit integer of the amount times 10000.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/date_time.h"

namespace korund {

using TMoney = int64_t;  // amount x 10000

// Document types of the register's "30" and "53" commands.
enum TRegisterDocType : int {
  rdtNone = 0,
  rdtService = 1,       // non-fiscal text document
  rdtSale = 2,          // receipt: sale
  rdtSaleReturn = 3,    // receipt: return of a sale
  rdtCashIn = 4,        // cash deposit
  rdtCashOut = 5,       // cash withdrawal
  rdtExpense = 6,       // receipt: expense
  rdtExpenseReturn = 7  // receipt: return of an expense
};

// Kinds of the documents written to the fiscal storage.
enum TFiscalDocKind : int {
  fdkRegistration = 1,
  fdkShiftOpen = 2,
  fdkReceipt = 3,
  fdkCorrection = 4,
  fdkShiftClose = 5,
  fdkStorageClose = 6,
  fdkSettlementsReport = 21
};

struct TFiscalDocument {
  uint32_t Number = 0;
  int Kind = fdkReceipt;
  int ReceiptType = rdtNone;  // for receipts: the register document type 2, 3, 6 or 7
  TDateTime Date = 0;
  uint32_t FiscalSign = 0;
  uint32_t Shift = 0;
  uint32_t ReceiptNumber = 0;  // number of the receipt within its shift (receipts only)
  TMoney Total = 0;
  bool Sent = false;  // passed to the fiscal data operator
};

struct TPosition {
  std::string Name;
  TMoney Quantity = 0;  // x 10000
  TMoney Price = 0;
  int TaxCode = 0;
  TMoney Amount = 0;
};

// The document the register has open. State: 1 positions may be added, 2 after the subtotal,
// 3 payments started, 4 the payments cover the total.
struct TOpenDocument {
  int Type = rdtNone;
  bool Copy = false;  // opened by "53": printed, never fiscal
  int State = 0;
  int Department = 0;
  std::string Cashier;
  std::vector<TPosition> Positions;
  TMoney Discount = 0;  // on the whole receipt
  TMoney Margin = 0;
  std::array<TMoney, 16> Payments{};
  TMoney CashMoved = 0;  // deposit or withdrawal of a cash document

  TMoney Total() const;
  TMoney Paid() const;
};

// Shift counters by payment kind (0 to 15), reset when a new shift opens.
struct TShiftCounters {
  std::array<TMoney, 16> SalesSum{};
  std::array<uint32_t, 16> SalesCount{};
  std::array<TMoney, 16> ReturnsSum{};
  std::array<uint32_t, 16> ReturnsCount{};
  // Documents of the shift by register document type 2 to 7 (index = type).
  std::array<uint32_t, 8> DocCount{};
  std::array<TMoney, 8> DocSum{};
  TMoney CashAtOpen = 0;
};

struct TRegisterState {
  // Identity and registration.
  std::string SerialNumber = "0000000000012345";
  std::string FirmwareId = "417";
  std::string FirmwareType = "ФН-1.2";
  std::string StorageNumber = "9999078900012345";
  std::string Inn = "7700000001";
  std::string RegNumber = "0000000001012345";
  TDateTime RegDate = 0;  // 0 until the first start: then the day the register was first used
  int TaxSystem = 1;
  int WorkMode = 0;
  bool Registered = true;
  bool ArchiveClosed = false;

  std::string Password = "ZQXW";  // connection password the register accepts
  int BaudCode = 4;               // speed code last set by "93" (4: 57600)

  // Register clock = host clock + offset (days).
  double ClockOffset = 0;

  // Shift.
  bool ShiftOpen = false;
  uint32_t ShiftNumber = 0;  // current or last closed shift
  TDateTime ShiftOpenedAt = 0;
  uint32_t ReceiptsInShift = 0;
  TShiftCounters Shift;

  // Money in the cash drawer and the totals that are never reset.
  TMoney Cash = 0;
  TMoney GrandSales = 0;
  TMoney GrandReturns = 0;

  bool DrawerOpen = false;

  TOpenDocument Document;  // Type rdtNone when no document is open

  // Fiscal storage.
  std::vector<TFiscalDocument> Documents;
  uint32_t LastReceiptDoc = 0;  // FN number of the last receipt, 0 when none

  // Setting tables: table number -> values by index (text).
  std::map<int, std::vector<std::string>> Tables;
};

// The setting tables of a register fresh from the factory.
std::map<int, std::vector<std::string>> DefaultSettingTables();

}  // namespace korund
