// `TDriver`: the creatable driver object, a fiscal register that drives one Korund register
// through its protocol object: the connection sequence, the driver's settings and every fiscal
// hook as its exact sequence of register commands.
//
// Every hook answers 0 or 1001 with the error's message. A fiscal document whose close (or
// anything after it) fails on the line is settled before the hook answers: the driver reaches
// the register again and compares the fiscal storage's last document number with the one noted
// before the close, so a completed document answers success with its numbers and one that was
// not completed is cancelled and answers 1001. Only when the register cannot be reached within
// the close command's own timeout does the hook answer 3011, never a plain failure, so the host
// neither prints a document twice nor takes a printed one for lost.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/line_layout.h"
#include "core/money.h"
#include "fiscal/base_fr.h"
#include "fiscal/receipt_plan.h"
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
  // Cancels a document the register still has open.
  void CancelOpenDocument();
  // Reads the shift number and, from the fiscal storage, the last document's number and time.
  void FillDocumentNumbers(TDocumentResult& doc, bool fromStorage);
  // After a document was completed: the numbers, or 3011 with the reason when they cannot be
  // read.
  int32_t FillCompletedDocument(TDocumentResult& doc, bool fromStorage,
                                std::string& resultDescription);
  // The number of the fiscal storage's last document.
  uint32_t LastFiscalDocument();
  // What a fiscal document needs to be completed and settled.
  struct TFiscalClose {
    std::function<void()> Close;          // the command that completes the document
    bool ReadNumbers = true;              // answer the new document's numbers
    bool CancelWhenNotDone = false;       // a document the register still has open is cancelled
    uint32_t Timeout = kOrdinaryTimeout;  // the close command's own wait, bounds the settling
  };
  // Cancels a document a failed receipt left open. After a failure on the line the register is
  // sought again for an ordinary command's wait (a late reply may still be on its way); the
  // error of the last attempt escapes.
  void CancelAfterFailure();
  // Notes the storage's last document, runs the close and reads the numbers; a failure on the
  // line from the close on is settled (see the header).
  int32_t CompleteFiscalDocument(const TFiscalClose& close, TDocumentResult& doc,
                                 std::string& resultDescription);
  int32_t SettleOutcome(const TFiscalClose& close, uint32_t lastBefore, bool closeAnswered,
                        const std::string& failure, TDocumentResult& doc,
                        std::string& resultDescription);
  // 1001 and the error's message (hides the free function inside the driver's hooks). After a
  // failure that did not come from the register's own answer the session counts as lost.
  int32_t ExceptionToResult(const std::exception& error, std::string& resultDescription);
  // The port is closed and the next hook starts the session again: a register that was
  // switched off and on, or a device file that vanished and came back, is reached again by the
  // same object.
  void LoseSession();
  // After a lost session: the port opened afresh, the connection checked and the session
  // started, as `Enable` does. Raises when the register cannot be reached.
  void ResumeSession();
  // One position of a receipt, its discount already folded into the price: registering it and
  // printing the discount line.
  void PrintItem(const TPlannedItem& item, bool fiscal);
  // A text line of the receipt: fiscal receipts print with the requisite command.
  void PrintLine(const std::string& text, bool fiscal);
  void FeedLines(int count);

  std::unique_ptr<TDevice> FDevice;
  std::string FCutMarker;
  bool FSessionLost = false;
};

// The register's identity as the connection test shows it: six lines, each starting with CR LF
// ("Заводской номер: ...", firmware, INN, registration date, registration number, firmware
// type). Throws EDeviceError when the register cannot be read.
std::string RegisterIdentityText(TDevice& device);

// 1001 and the message of the error being handled.
int32_t ExceptionToResult(const std::exception& error, std::string& resultDescription);

}  // namespace korund
