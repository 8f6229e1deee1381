// `TDriver`: the creatable driver object, a fiscal register that drives one Korund register
// through its protocol object: the connection sequence, the driver's settings and every fiscal
// hook as its exact sequence of register commands.
//
// Sessions. Every hook that needs the register passes one entry step (`Hook`, then
// `EnterSession`): a driver the host has not enabled (never enabled, disabled, or whose Enable
// failed) opens no port, sends nothing and answers the closed port's error; an enabled driver
// whose session was lost on the line starts it again with the connection of its last Enable and
// first cancels a document the register still holds open, as it does when the driver's last
// document may have been left open (a cancel or a close that failed).
//
// Failures come in three kinds, told apart by type (protocol/device_exception.h): the
// register's refusal, a lost or damaged line, and the driver's own checks. Every hook answers
// 0 or 1001 with the error's message, or 3011 when a document's outcome cannot be told; the
// kind of the failure that decided it stays readable (`LastFailureKind`). Only a lost line marks
// the session lost and starts a settlement.
//
// Documents live through one state machine (fiscal/document_life.h): note, open, lines, close,
// numbers, and after a lost line from the close on, the settlement by the document's identity
// (fiscal/settlement.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/line_layout.h"
#include "core/money.h"
#include "fiscal/base_fr.h"
#include "fiscal/document_kinds.h"
#include "fiscal/document_life.h"
#include "fiscal/receipt_plan.h"
#include "fiscal/settlement.h"
#include "protocol/device.h"

namespace korund {

// A model the driver knows: its code (the "Model" setting), name and characters per line.
struct TModelInfo {
  int32_t Code;
  const char* Name;
  int32_t LineLength;
};

inline constexpr TModelInfo kModelTable[] = {
    {0, "Корунд 2Ф", 44},
    {1, "Корунд 1Ф", 40},
};

// Characters per line of a model code; 40 for a code not in the table.
int32_t ModelLineLength(int32_t modelCode);

class TDriver : public TBaseFR {
 public:
  TDriver() = default;

  // Checks port, speed and password by reading the register's identity; the port is closed
  // afterwards in every case. The text starts with CR LF, one line per value.
  int32_t TestConnection(int32_t port, int32_t baud, const std::string& password,
                         std::string& resultDescription);
  // Opens the register's service window on this driver's protocol object.
  void ShowDeviceSettings(int32_t port, int32_t baud, const std::string& password);

  TDevice& Device() { return *FDevice; }
  const std::string& CutMarker() const { return FCutMarker; }

  // Lets tests run the driver over another line (an in-memory one, for instance).
  void ReplaceDevice(std::unique_ptr<TDevice> device) { FDevice = std::move(device); }

  // --- Settlement for a host that holds this object in-process (the service) ---
  // Both enter the session as a hook does (a driver not enabled raises the closed port's
  // error), wait out the storage's moment and raise the device layer's errors (a lost line
  // also marks the session lost, so the next call starts it again).
  // What the register shows before a document of `kind` (see TDocumentNote). The very next
  // hook, when it prints a document of that kind on the same session, takes this note as its
  // own instead of reading the register again (nothing can book a document in between).
  TDocumentNote TakeNote(TDocumentKind kind);
  // What it shows now, for settling a document of `kind`. A document the register still holds
  // open is cancelled first and reported, as is one the session's start (Enable) cancelled
  // when no hook has run since.
  TDocumentEvidence ReadEvidence(TDocumentKind kind);
  // The kind of the failure that decided the last hook's result; fkNone after a success.
  TFailureKind LastFailureKind() const { return FLastFailure; }

 protected:
  ~TDriver() override = default;

  // Device framework hooks.
  void OnCreate() override;
  void OnDestroy() override;
  void OnSetDeviceInfo() override;
  void RegisterSettings() override;
  int32_t OnEnable(std::string& resultDescription) override;
  int32_t OnDisable(std::string& resultDescription) override;
  bool DoShowSettings() override;
  // A driver the host has not enabled answers as its closed port does.
  std::string NotEnabledText() const override;

  // Fiscal hooks.
  int32_t OpenDay(const std::string& cashierID, const std::string& cashierName,
                  TDocumentResult& doc, std::string& resultDescription) override;
  int32_t PrintReceipt(Variant& itemTable, Variant& paymentTable, Variant& commonParameters,
                       TDocumentResult& doc, std::string& resultDescription) override;
  int32_t Encash(int32_t encashmentType, TCurrency sum, TDocumentResult& doc,
                 std::string& resultDescription) override;
  int32_t PrintXReport(TDocumentResult& doc, const std::string& cashierName,
                       std::string& resultDescription) override;
  int32_t PrintZReport(TDocumentResult& doc, const std::string& cashierName,
                       std::string& resultDescription) override;
  int32_t GetCountersInfo(Variant& countersTable, Variant& paymentTable,
                          std::string& resultDescription) override;
  int32_t GetLastDocInfo(TDocumentResult& doc, int32_t& recType, TCurrency& recSum,
                         std::string& resultDescription) override;
  int32_t OpenDrawer(std::string& resultDescription) override;
  int32_t GetFPStateInfo(TFPStateInfo& state, std::string& resultDescription) override;
  int32_t GetDateTime(TDateTime& fpDate, std::string& resultDescription) override;
  int32_t SetDateTime(TDateTime fpDate, std::string& resultDescription) override;
  int32_t PrintText(const std::string& text, bool noCut, int32_t printDestination,
                    std::string& resultDescription) override;
  int32_t PrintEGAISSubReport(const std::string& inn, const std::string& kpp,
                              const std::string& qrCodeData, const std::string& footprint,
                              TDocumentResult& doc, std::string& resultDescription) override;
  int32_t PrintSettlementsCurrentStatus(TDocumentResult& doc,
                                        std::string& resultDescription) override;
  int32_t PrintDocumentCopy(int32_t num, std::string& resultDescription) override;
  int32_t CheckUnsentDocuments(int32_t& docQuantity, TDateTime& docDate,
                               std::string& resultDescription) override;
  int32_t PrintCorrectionReceipt(int32_t recType, TCurrency summ, int32_t paymentType,
                                 TDocumentResult& doc, std::string& resultDescription) override;

 private:
  friend class TDocumentLife;

  // --- Session ---
  // The connection of the last Enable; a lost session starts again with it, whatever a
  // connection test set meanwhile.
  struct TSessionLink {
    int32_t Port = 1;
    int32_t Baud = 57600;
    std::string Password;
    int32_t LineLength = 40;
  };
  // The entry step of every hook that needs the register (see the header): a lost session is
  // started again; a document the driver may have left open is cancelled first.
  void EnterSession();
  // The session without the hook's bookkeeping: started again when it was lost.
  void EnsureSession();
  // Opens the port with the session's connection, checks the register, starts the session,
  // cancels a document left open and sets the line width. True when it cancelled one. Raises
  // (with the port closed) when the register cannot be reached.
  bool StartSession();
  // The port is closed and the next hook starts the session again: a register that was
  // switched off and on, or a device file that vanished and came back, is reached again by the
  // same object.
  void LoseSession();

  // --- Hooks ---
  // Every hook that needs the register: the description cleared, `prepare` (checks of the
  // input that must not touch the register), the entry step, then `body`; an escaping error
  // gives 1001 with its message (`HookFailure`).
  template <class TPrepare, class TBody>
  int32_t Hook(std::string& resultDescription, TPrepare&& prepare, TBody&& body) {
    resultDescription.clear();
    FLastFailure = TFailureKind::fkNone;
    FHookNote = std::exchange(FHostNote, std::nullopt);
    try {
      prepare();
      EnterSession();
      return body();
    } catch (const std::exception& e) {
      return HookFailure(e, resultDescription);
    }
  }
  template <class TBody>
  int32_t Hook(std::string& resultDescription, TBody&& body) {
    return Hook(
        resultDescription, [] {}, std::forward<TBody>(body));
  }
  // 1001 and the error's message; the failure's kind is kept and a lost line marks the session
  // lost.
  int32_t HookFailure(const std::exception& error, std::string& resultDescription);

  // --- Documents (fiscal/document_life.cpp) ---
  // Runs a document through its life (fiscal/document_life.h); never throws.
  int32_t RunDocument(const TDocumentPlan& plan, TDocumentResult& doc,
                      std::string& resultDescription);
  // Cancels a document the register still has open; true when there was one.
  bool CancelOpenDocument();
  // Reads the shift number and, from the fiscal storage, the last document's number and time.
  void FillDocumentNumbers(TDocumentResult& doc, bool fromStorage);
  // The number of the fiscal storage's last document; raises when the reply has none.
  uint32_t LastFiscalDocument();
  // The shift's count of closed deposits (deposit true) or withdrawals and their sum
  // (counters 7 and 8).
  void ReadCashCounters(bool deposit, uint32_t& count, int64_t& sum);
  // The current (or last closed) shift's number.
  int32_t ShiftNumber();
  // What the register shows before a document of this kind (one exchange for the storage's
  // kinds, two for cash).
  TDocumentNote ReadNote(const TDocumentKindInfo& info);
  // The note of this hook's document: the host's (TakeNote just before the hook) when it is of
  // the same kind, else read now.
  TDocumentNote DocumentNote(const TDocumentKindInfo& info);
  // The evidence a kind's proof needs; raises when a reading the decision needs fails.
  void ReadEvidenceInto(const TDocumentKindInfo& info, TDocumentEvidence& evidence);
  // Runs a read whose value only fills an answer: a refusal or a bad field leaves it unread,
  // a lost line escapes.
  static void QuietRead(const std::function<void()>& read);

  // One position of a receipt, its discount already folded into the price: registering it and
  // printing the discount line.
  void PrintItem(const TPlannedItem& item, bool fiscal);
  // A text line of the receipt: fiscal receipts print with the requisite command.
  void PrintLine(const std::string& text, bool fiscal);
  void FeedLines(int count);

  std::unique_ptr<TDevice> FDevice;
  std::string FCutMarker;
  TSessionLink FSessionLink;
  bool FSessionLost = false;
  // The driver's last document may still be open on the register (its cancel or close
  // failed): the next hook's entry step cancels it first.
  bool FDocumentMayBeOpen = false;
  TFailureKind FLastFailure = TFailureKind::fkNone;
  // The session's start cancelled a document left open, and no hook has run since.
  bool FStartCancelled = false;
  // A note the host took (TakeNote), kept for the next hook only; a new session drops it.
  struct THeldNote {
    TDocumentKind Kind;
    TDocumentNote Note;
  };
  std::optional<THeldNote> FHostNote;
  std::optional<THeldNote> FHookNote;
};

// The driver behind an automation object created in this process; null when it is none.
TDriver* DriverOf(IDispatchObj* object);

// The register's identity as the connection test shows it: six lines, each starting with CR LF
// ("Заводской номер: ...", firmware, INN, registration date, registration number, firmware
// type). Throws EDeviceError when the register cannot be read.
std::string RegisterIdentityText(TDevice& device);

// 1001 and the message of the error being handled.
int32_t ExceptionToResult(const std::exception& error, std::string& resultDescription);

}  // namespace korund
