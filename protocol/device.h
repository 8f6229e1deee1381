// The register protocol object: framed exchanges over the serial channel and every register
// command as a typed operation.
//
// Every operation raises on failure (protocol/device_exception.h): `ELineFault` for link
// failures with the channel's text and for damaged replies ("Ошибка протокола обмена",
// "Ошибка контрольной суммы ответа", and an error code that is not one: FF or not hexadecimal),
// `ERegisterRefusal` with the message of the register's error code, and plain `EDeviceError`
// for arguments rejected before anything is sent ("Неверный параметр") and for whole replies
// that lack the fields a read needs or hold one that cannot be read ("Неверный формат ответа
// ККМ"). Each message belongs to one kind. After a failure
// the port stays open and the next command starts afresh. One command at a time per object.
//
// Text arguments and results are UTF-8; money and quantities are 64-bit fixed point (value x
// 10000); dates are TDateTime. An exchange waits at most the command's timeout for the first
// reply byte of each transmission, 200 ms between transmissions and the port's 500 ms per
// further byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "link/comm.h"
#include "protocol/commands.h"
#include "protocol/device_exception.h"
#include "protocol/frame.h"

namespace korund {

// How an exchange with the register ended on the line: lfNone for a reply that arrived whole
// (the register's refusal included), else the kind of line fault.
enum class TLineFaultKind {
  lfNone,
  lfNoAnswer,  // nothing came back within the wait
  lfDamaged,   // a reply came, cut, too long, of another packet or with a bad checksum
  lfNak,       // the register kept refusing the frame or the line check
  lfHangUp     // the port failed or went away
};

// Short lower-case name of the kind ("none", "no_answer", "damaged", "nak", "hang_up").
const char* LineFaultName(TLineFaultKind kind);

class TDevice : public TComm {
 public:
  // Sees every frame sent (`sent` true) and every reply received, as raw bytes. It only
  // watches; it never changes what the exchange does.
  using TTraceHook = std::function<void(bool sent, std::string_view bytes)>;

  // Told of every finished exchange: the command's code, the time it took from the line check to
  // the reply's last byte (or the failure) and how it ended on the line. It only watches.
  using TExchangeObserver =
      std::function<void(std::string_view command, double seconds, TLineFaultKind fault)>;

  TDevice();
  explicit TDevice(std::unique_ptr<TPortBackend> backend);
  ~TDevice() override;

  // Opens the port afresh and checks that the register answers.
  void Enable();
  void Disable();

  // One request/reply exchange; on success `Data` holds the reply's fields (none for a reply
  // without a data part).
  void ExecCommand(std::string_view command, const TFields& params, uint32_t timeout);
  // The same, keeping the storage's moment (TStorageUse): a storage read waits out what is left
  // of it, a command marked suAfter starts it anew.
  void ExecCommand(const TCommandInfo& command, const TFields& params = {});
  // Until when the storage may still be busy with a document.
  std::chrono::steady_clock::time_point StorageBusyUntil() const { return FStorageBusyUntil; }

  const TFields& Data() const { return FData; }
  // Reply fields by position from 0; past the end: "", 0, 0, and the current local date-time
  // for dates and times.
  std::string GetDataAsString(size_t index) const;
  int32_t GetDataAsInteger(size_t index) const;
  double GetDataAsFloat(size_t index) const;
  // A field that must be there: raises EDeviceError when the reply has no such field or it is
  // not a number.
  int32_t RequiredInteger(size_t index) const;
  // Raises EDeviceError when the reply has fewer fields than a positional read needs.
  void RequireFields(size_t count) const;
  // A date field (DDMMYY) that must be there and be a date; raises EDeviceError otherwise.
  TDateTime RequiredDate(size_t index) const;
  // A decimal field as money (x 10000); past the end 0. A value beyond the currency's range
  // raises EDeviceError: a damaged reply is the device layer's failure.
  int64_t GetDataAsMoney(size_t index) const;
  TDateTime GetDataAsDate(size_t index) const;
  TDateTime GetDataAsTime(size_t index) const;

  int32_t LineLenght() const { return FLineLenght; }
  void SetLineLenght(int32_t value) { FLineLenght = value; }
  // The default password ZQXW while none is set.
  std::string ConnectionPassword() const;
  // Keeps the first 4 characters; empty restores the default password.
  void SetConnectionPassword(std::string_view value);
  uint8_t ErrorCode() const { return FErrorCode; }
  uint8_t PacketID() const { return FPacketID; }
  void SetTraceHook(TTraceHook hook) { FTrace = std::move(hook); }
  void SetExchangeObserver(TExchangeObserver observer) { FObserver = std::move(observer); }
  // For tests only: every command's wait for its first reply byte is multiplied by this (1 in
  // production), so "just over the timeout" is reached without waiting 88 s.
  void SetTimeoutScale(double scale) { FTimeoutScale = scale > 0 ? scale : 1.0; }
  double TimeoutScale() const { return FTimeoutScale; }

  // Status and information.
  void GetECRStatus(uint8_t& fatalStatus, uint16_t& currentStatus, uint8_t& documentStatus);
  TFields GetCounterValue(uint8_t requestNum);
  TFields GetECRInfo(uint8_t requestNum);
  void GetLastReceiptInfo(uint8_t& recType, std::string& operCounter, uint32_t& recNumber,
                          uint32_t& docNumber, int64_t& recSum, int64_t& recDiscount,
                          int64_t& recMargin, std::string& recKPK);
  uint8_t GetPrinterState();
  std::string GetExtErrorDescription();
  uint8_t GetDayState();
  void GetDateTime(TDateTime& dateTime);
  uint8_t GetDrawerState();

  // Session, clock and setting tables.
  void StartSeans();
  void SetDateTime(TDateTime dateTime);
  uint8_t ReadSettingTableByte(uint8_t num, uint8_t ind);
  uint16_t ReadSettingTableWord(uint8_t num, uint8_t ind);
  double ReadSettingTableFloat(uint8_t num, uint8_t ind);
  std::string ReadSettingTableStr(uint8_t num, uint8_t ind);
  void WriteSettingTableByte(uint8_t num, uint8_t ind, uint8_t value);
  void WriteSettingTableWord(uint8_t num, uint8_t ind, uint16_t value);
  void WriteSettingTableFloat(uint8_t num, uint8_t ind, double value);
  void WriteSettingTableStr(uint8_t num, uint8_t ind, std::string_view value);

  // Shifts and reports.
  void XReport();
  void ZReport(std::string_view cashier);
  void OpenDay(std::string_view cashier);
  void SettlementsCurrStatusReport(std::string_view cashier);
  void PrintServiceData();

  // Documents.
  void OpenDocument(uint8_t docType, uint8_t depNum, std::string_view cashier);
  void CloseDocument(int32_t cutCode, std::string_view customerAddr);
  void CloseDocument(std::string_view customerAddr);
  void CancelDocument();
  void OpenReceiptCopy(uint8_t docType, uint8_t depNum, std::string_view cashier, uint16_t recNum,
                       uint16_t crNum, TDateTime dateTime);
  void RegisterItem(std::string_view itemName, std::string_view article, int64_t quantity,
                    int64_t price, uint8_t taxCode, int64_t amount, std::string_view discName);
  void RegisterItemEx(std::string_view itemName, std::string_view article, int64_t quantity,
                      int64_t price, uint8_t taxCode, int64_t discountSum,
                      std::string_view discName, bool fiscal);
  void SubTotal();
  void Discount(std::string_view discName, int64_t amount);
  void Margin(std::string_view marginName, int64_t amount);
  void Payment(uint8_t paymentCode, int64_t amount, std::string_view comment);
  void Encash(std::string_view comment, int64_t amount);
  void CorrectionReceipt(std::string_view cashier, int64_t cashSum, int64_t electronSum,
                         uint8_t paymentType);

  // Printing.
  void PrintString(std::string_view s);
  void PrintString(std::string_view s, uint8_t font, bool doubleHeight, bool doubleWidth);
  void PrintProps(std::string_view s, uint8_t font, bool doubleHeight, bool doubleWidth);
  void PrintOFDProps(uint32_t code, std::string_view name, std::string_view value, uint8_t font,
                     bool doubleHeight, bool doubleWidth);
  void PrintBarcode(uint8_t options, uint8_t width, uint8_t height, uint8_t type,
                    std::string_view data);
  void Cut();
  void Feed();

  // Fiscal storage.
  void RegisterCashRegister(bool newFN, uint8_t taxSystem, uint8_t workMode,
                            std::string_view regNum, std::string_view vatIn,
                            std::string_view cashier);
  void TechnologicalReset();
  void FNClose(std::string_view cashier);
  void FNDocumentCopy(uint32_t docNum);
  void FNRegistrationReport();
  TFields FNGetInfo(uint8_t request, uint32_t docOffset, uint32_t blockSize);
  void FNGetLastDocInfo(TDateTime& date, uint32_t& num, uint32_t& fiscalSign);
  // The time, number and fiscal sign of stored document `docNum`.
  void FNGetDocumentInfo(uint32_t docNum, TDateTime& date, uint32_t& num, uint32_t& fiscalSign);

  // Devices around the register.
  void OpenDrawer();
  void Beep(uint16_t duration);
  // Tells the register to change its speed (4800, 9600, 19200, 38400, 57600 or 115200 only);
  // the port's own speed stays.
  void SetDevBaudRate(TBaudRate newBaudRate);
  // Sets the port's own speed from a number (9600 for any number that is not a speed); sends
  // nothing.
  void SetDevBaudRate(int32_t newBaudRate);

 protected:
  void CheckConnection();
  uint8_t NextPacketID();
  std::string BuildPacket(std::string_view command, const TFields& params);
  void CheckError(std::string_view code);
  // For tests that need the identifier near its wrap.
  void SetPacketID(uint8_t value) { FPacketID = value; }

 private:
  // Raises the channel's failure; `replyStarted`: part of the reply had come already.
  [[noreturn]] void RaiseLink(bool replyStarted = false);
  [[noreturn]] void RaiseFault(TLineFaultKind kind, const char* message);
  // The exchange itself; ExecCommand wraps it for the observer.
  void Exchange(std::string_view command, const TFields& params, uint32_t timeout);
  // Reads one setting-table value. A register answers an empty value with a reply that has no
  // data part; that reads as one empty field here, never as the previous reply's fields.
  void ExecTableRead(uint8_t num, uint8_t ind);
  void Trace(bool sent, std::string_view bytes) const;
  // All reply fields converted to UTF-8.
  TFields DataAsText() const;

  std::string FConnectPwd;
  std::string FCommand;
  TFields FData;
  bool FReplyHadData = false;
  uint8_t FPacketID = kFirstPacketID;
  int32_t FLineLenght = 40;
  uint8_t FErrorCode = 0;
  bool FInExtendedErrorRequest = false;
  double FTimeoutScale = 1.0;
  TTraceHook FTrace;
  TExchangeObserver FObserver;
  std::chrono::steady_clock::time_point FStorageBusyUntil{};
  TLineFaultKind FLastFault = TLineFaultKind::lfNone;
};

// The fields of a sale position ("42") with the amount given: the sign field says whether the
// amount lies below quantity x price (a discount, "2") or above it (a markup, "4"), the last
// field by how much. Quantities and money are in ten-thousandths; the sum is exact. Throws
// EDeviceError "Неверный параметр" for a tax code above 5 or a sum beyond the currency's range.
TFields RegisterItemFields(std::string_view itemName, std::string_view article, int64_t quantity,
                           int64_t price, uint8_t taxCode, int64_t amount,
                           std::string_view discName);

}  // namespace korund
