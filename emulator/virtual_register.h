// The virtual Korund register: the rules of its commands on a model of shift, documents, fiscal
// storage, counters, setting tables, clock and drawer.
//
// Pure: no I/O and no thread of its own. `Execute` takes one command with its fields (text
// already in UTF-8) and answers the register's error code and reply fields; it never throws.
// A command that fails changes nothing. Printed lines collect until `TakePrintedLines`.
// Not thread-safe: the serving loop guards it with its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "emulator/register_state.h"

namespace korund {

struct TRegisterReply {
  uint8_t Error = 0;                // the register's error code, 0 for success
  std::vector<std::string> Fields;  // UTF-8
};

// Error codes the register answers.
enum TRegisterErrorCode : uint8_t {
  recOk = 0x00,
  recBadState = 0x01,  // with an extended error number
  recUnknownCommand = 0x02,
  recBadField = 0x03,
  recWrongPassword = 0x06,
  recBadChecksum = 0x07,
  recPaperOut = 0x08,
  recPrinterNotReady = 0x09,
  recShiftOver24h = 0x0A,
  recClockDiffers = 0x0B,
  recDateEarlier = 0x0C,
  recNegativeResult = 0x0E,
  recCloseShiftFirst = 0x0F,
  recNoData = 0x48
};

// Extended error numbers answered by "06" after a code 01.
enum TExtendedError : int {
  eeNone = 0,
  eeNoSession = 1,
  eeArchiveClosed = 3,
  eeNotRegistered = 4,
  eeNoChanges = 7,
  eeNoDocument = 8,
  eeDocumentOpen = 9,
  eeStateNot1 = 11,
  eeStateNot12 = 12,
  eeStateNot123 = 13,
  eeStateNot4 = 14,
  eeNotReceipt = 16,
  eeNotCashDocument = 17,
  eeShiftClosed = 20
};

class TVirtualRegister {
 public:
  // Characters per printed line of the virtual model.
  static constexpr int kLineWidth = 44;

  // A register fresh from the factory: registered, shift closed, the registration report as
  // fiscal document 1. The clock is read through `clock` (kept by reference).
  explicit TVirtualRegister(TClock& clock = Clock());

  TRegisterReply Execute(std::string_view command, const std::vector<std::string>& fields);

  // Whether a command may change what is kept across a restart (the store saves after it).
  static bool Mutates(std::string_view command);
  static bool IsKnownCommand(std::string_view command);

  // Lines printed since the last call, oldest first.
  std::vector<std::string> TakePrintedLines();

  const TRegisterState& State() const { return FState; }
  // Replaces the whole state (a loaded state file, or a test's setup).
  void SetState(TRegisterState state) { FState = std::move(state); }
  TRegisterState& MutableState() { return FState; }

  // The register's own clock: the host clock moved by the register's offset.
  TDateTime Now() const;
  // Moves the register clock (tests: a shift older than 24 hours).
  void AdvanceClock(double days) { FState.ClockOffset += days; }

  bool SessionStarted() const { return FSessionStarted; }
  int ExtendedError() const { return FExtendedError; }
  // What "06" answers next (a fault switch that fails a command with code 01 sets it).
  void SetExtendedError(int number) { FExtendedError = number; }
  int BeepCount() const { return FBeeps; }

  // The fiscal data operator confirms every document up to `number` (all when 0).
  void MarkDocumentsSent(uint32_t number = 0);
  uint32_t UnsentCount() const;
  // The operator has confirmed nothing for `days`: the first unsent document (the last document
  // when all were sent) is dated that long ago, earlier documents no later than it.
  void HoldUnsentDocuments(double days);

  // The storage counts a document `delay` after it was made: until then the storage's queries
  // ("78": the last number, a document's data) and the last receipt ("03") answer as before it.
  // A real storage needs such a moment; 0 (the default) counts at once.
  void SetStorageDelay(std::chrono::milliseconds delay) { FStorageDelay = delay; }
  std::chrono::milliseconds StorageDelay() const { return FStorageDelay; }
  // A register whose storage holds no document yet (a new storage before any document).
  void EmptyStorage();

  // Hardware the host cannot set through the protocol.
  void CloseDrawer() { FState.DrawerOpen = false; }
  void SetPaperOut(bool value) { FPaperOut = value; }
  void SetCoverOpen(bool value) { FCoverOpen = value; }

 private:
  using TFields = std::vector<std::string>;
  using THandler = TRegisterReply (TVirtualRegister::*)(const TFields&);
  struct TCommand {
    std::string_view Code;
    THandler Handler;
    bool Mutates;
  };
  static const TCommand* FindCommand(std::string_view code);
  static const std::vector<TCommand>& CommandTable();

  // Handlers, one per command code.
  TRegisterReply CmdStatus(const TFields& f);              // 00
  TRegisterReply CmdCounter(const TFields& f);             // 01
  TRegisterReply CmdInfo(const TFields& f);                // 02
  TRegisterReply CmdLastReceipt(const TFields& f);         // 03
  TRegisterReply CmdPrinterState(const TFields& f);        // 04
  TRegisterReply CmdExtendedError(const TFields& f);       // 06
  TRegisterReply CmdStartSession(const TFields& f);        // 10
  TRegisterReply CmdReadTable(const TFields& f);           // 11
  TRegisterReply CmdWriteTable(const TFields& f);          // 12
  TRegisterReply CmdGetDateTime(const TFields& f);         // 13
  TRegisterReply CmdSetDateTime(const TFields& f);         // 14
  TRegisterReply CmdXReport(const TFields& f);             // 20
  TRegisterReply CmdZReport(const TFields& f);             // 21
  TRegisterReply CmdOpenShift(const TFields& f);           // 23
  TRegisterReply CmdOpenDocument(const TFields& f);        // 30
  TRegisterReply CmdCloseDocument(const TFields& f);       // 31
  TRegisterReply CmdCancelDocument(const TFields& f);      // 32
  TRegisterReply CmdCut(const TFields& f);                 // 34
  TRegisterReply CmdPrintString(const TFields& f);         // 40
  TRegisterReply CmdBarcode(const TFields& f);             // 41
  TRegisterReply CmdRegisterItem(const TFields& f);        // 42
  TRegisterReply CmdSubTotal(const TFields& f);            // 44
  TRegisterReply CmdDiscount(const TFields& f);            // 45
  TRegisterReply CmdMargin(const TFields& f);              // 46
  TRegisterReply CmdPayment(const TFields& f);             // 47
  TRegisterReply CmdEncash(const TFields& f);              // 48
  TRegisterReply CmdPrintProps(const TFields& f);          // 49
  TRegisterReply CmdOpenReceiptCopy(const TFields& f);     // 53
  TRegisterReply CmdPrintOfdProps(const TFields& f);       // 57
  TRegisterReply CmdCorrection(const TFields& f);          // 58
  TRegisterReply CmdSettlements(const TFields& f);         // 59
  TRegisterReply CmdRegister(const TFields& f);            // 60
  TRegisterReply CmdTechReset(const TFields& f);           // 63
  TRegisterReply CmdCloseStorage(const TFields& f);        // 71
  TRegisterReply CmdDocumentCopy(const TFields& f);        // 73
  TRegisterReply CmdRegistrationReport(const TFields& f);  // 76
  TRegisterReply CmdStorageInfo(const TFields& f);         // 78
  TRegisterReply CmdOpenDrawer(const TFields& f);          // 80
  TRegisterReply CmdDrawerState(const TFields& f);         // 81
  TRegisterReply CmdBeep(const TFields& f);                // 82
  TRegisterReply CmdSetBaudRate(const TFields& f);         // 93
  TRegisterReply CmdServiceData(const TFields& f);         // 94

  // Checks shared by the handlers; each throws the register's error.
  void RequireSession() const;
  void RequireFiscalMode() const;
  void RequireShiftOpen() const;
  void RequireShiftNotExpired() const;
  void RequireNoDocument() const;
  void RequireDocument() const;
  void RequireReceipt() const;
  void RequirePrinter() const;
  bool ShiftExpired() const;

  TFiscalDocument& AddFiscalDocument(int kind, TMoney total);
  // The number of the last document the storage counts by now (0: none).
  uint32_t CountedLastDocument();
  void PrintFiscalFooter(const TFiscalDocument& doc);
  void CloseReceipt(const std::string& customer);
  void CloseCashDocument();

  // Tape output.
  void Print(const std::string& line);
  void PrintTwoColumns(const std::string& left, const std::string& right);
  void PrintCentered(const std::string& text);
  void PrintCut();
  std::string TableValue(int table, int index) const;

  TClock& FClock;
  TRegisterState FState;
  bool FSessionStarted = false;
  int FExtendedError = eeNone;
  int FBeeps = 0;
  bool FPaperOut = false;
  bool FCoverOpen = false;
  std::vector<std::string> FPrinted;
  std::chrono::milliseconds FStorageDelay{0};
  // Documents not counted yet: number and when the storage counts it, oldest first.
  std::deque<std::pair<uint32_t, std::chrono::steady_clock::time_point>> FUncounted;
};

// Money as the register writes it in reply fields and on paper: two decimals and a full stop.
std::string FormatMoney(TMoney value);

}  // namespace korund
