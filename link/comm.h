// The serial port channel: one port of the machine with its line settings, queues, timeouts
// and byte, block and string transfers with their waiting rules.
//
// Never throws. Every operation answers a boolean (or a result code: 0 success, 1001 unknown
// error, 1007 no answer, 1014 exchange protocol error, 1017 read error) and leaves the text of
// a failure in `ExtResultDescription`; a later success does not clear it. A failed read or
// write leaves the port open.
//
// Waits: a plain read is bounded by `Timeouts` (interval between bytes and total); the timed
// reads and the loops wait at most the time they are given. Waits block on the line until
// bytes arrive, so an answer is taken as soon as it is there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/line_settings.h"
#include "link/port_backend.h"

namespace korund {

// The channel's text for an operation on a port that is not open.
const char* PortNotOpenText();
// Whether a failure text of the channel tells of a wait that ran out with nothing read, as
// opposed to the port failing.
bool WaitRanOut(const std::string& failureText);

class TComm {
 public:
  // A channel on the machine's serial ports (termios).
  TComm();
  // A channel on another line, for instance an in-memory one (null: the machine's ports).
  explicit TComm(std::unique_ptr<TPortBackend> backend);
  virtual ~TComm();
  TComm(const TComm&) = delete;
  TComm& operator=(const TComm&) = delete;

  // Lifecycle and control.
  bool Open();
  bool Close();
  bool Purge(bool abort);
  // Discards only what waits in the input queue (opening the port first, as `Purge` does).
  bool PurgeInput();
  bool SetCommDTR(bool value);
  bool SetCommRTS(bool value);
  void SetMask();
  void StopEventWaiting();

  // Writes.
  bool WriteByte(uint8_t value);
  bool WriteChar(char value);
  bool WriteStr(std::string_view data, int32_t sleepTime = 0);
  bool WriteBytes(const uint8_t* buff, uint32_t buffSize);
  bool WriteBytes(const std::vector<uint8_t>& buff);
  int32_t SendCmd(std::string_view data);
  // Waits until everything written has left the port, so that a later purge cannot drop it.
  bool Drain();

  // Reads.
  bool ReadByte(uint8_t& value);
  bool ReadByte(uint8_t& value, uint32_t timeout);
  bool ReadChar(char& value);
  bool ReadChar(char& value, uint32_t timeout);
  int32_t iReadByte(uint8_t& value);
  bool ReadBytes(std::vector<uint8_t>& buff, uint32_t count);
  bool ReadBytes(uint32_t count, uint8_t* buff);
  bool ReadBytes(uint8_t* buff, uint32_t buffSize, uint32_t& read, uint32_t timeout);
  bool ReadString(std::string& buff, uint32_t timeout);
  bool ReadString(uint32_t count, std::string& buff);
  int32_t ReadStr(uint32_t count, std::string& data, bool controlLength);
  int32_t ReadStr(std::string& data, char endSymb, uint32_t timeout);
  int32_t ReadStr(uint32_t count, std::string& data, const std::string& endSymb);
  // Keeps a literal terminator from choosing the boolean overload.
  int32_t ReadStr(uint32_t count, std::string& data, const char* endSymb) {
    return ReadStr(count, data, std::string(endSymb));
  }
  int32_t ReadStr(std::string& data, uint32_t timeout);
  int32_t RunCmd(std::string_view inData, std::string& outData, uint32_t maxLen, uint32_t timeout,
                 uint32_t countAfterEnd);
  int32_t RunCmd(std::string_view inData, std::string& outData, const std::string& endSymb,
                 uint32_t maxLen, uint32_t timeout, uint32_t countAfterEnd);

  // Properties.
  bool Opened() const;
  TBaudRate BaudRate() const { return FBaudRate; }
  // A different speed is stored and, on an open port, programmed at once.
  void SetBaudRate(TBaudRate value);
  uint32_t BaudRateAsInt() const { return BaudRateToInt(FBaudRate); }
  // Accepts only the 13 speeds; stores without reprogramming an open port.
  void SetBaudRateAsInt(int64_t value);
  int32_t PortNumber() const { return FPortNumber; }
  void SetPortNumber(int32_t value) { FPortNumber = value; }
  const TCommTimeouts& Timeouts() const { return FTimeouts; }
  // Stores the timeouts and applies them, opening the port first when it is closed.
  void SetTimeouts(const TCommTimeouts& value);
  const std::string& ExtResultDescription() const { return FExtResultDescription; }
  TParity Parity() const { return FParity; }
  void SetParity(TParity value) { FParity = value; }
  const TFlowControl& FlowControl() const { return FFlowControl; }
  void SetFlowControl(const TFlowControl& value) { FFlowControl = value; }
  uint8_t DataBits() const { return FDataBits; }
  void SetDataBits(uint8_t value) { FDataBits = value; }
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits value) { FStopBits = value; }
  const std::string& EndSymbol() const { return FEndSymbol; }
  void SetEndSymbol(std::string value) { FEndSymbol = std::move(value); }
  bool OverlappedMode() const { return FOverlappedMode; }
  void SetOverlappedMode(bool value) { FOverlappedMode = value; }
  char EvtChar() const { return FEvtChar; }
  void SetEvtChar(char value) { FEvtChar = value; }
  bool AbortOnError() const { return FAbortOnError; }
  void SetAbortOnError(bool value) { FAbortOnError = value; }
  uint16_t XonLimit() const { return FXonLimit; }
  void SetXonLimit(uint16_t value) { FXonLimit = value; }
  uint16_t XoffLimit() const { return FXoffLimit; }
  void SetXoffLimit(uint16_t value) { FXoffLimit = value; }

  TPortBackend& Backend() { return *FBackend; }

 protected:
  bool EnsureOpened();
  bool ApplyLineSettings();
  void SetExtResultDescription(std::string text) { FExtResultDescription = std::move(text); }
  // Stores the timeouts without opening the port (for the defaults of a subclass).
  void StoreTimeouts(const TCommTimeouts& value) { FTimeouts = value; }

 private:
  bool FailSystem();
  // Waits until some bytes arrive and takes what is there (at most one chunk); false when the
  // deadline passes, the port closes or the system fails (the text is then set).
  bool ReadSomeUntil(const TDeadline& deadline, std::string& chunk);
  bool Fail(std::string text);
  // One read of up to `count` bytes bounded by the port timeouts (and `outer`); false only
  // when the read call itself failed.
  bool TimedRead(char* buffer, size_t count, size_t& got, const TDeadline& outer);
  bool TimedRead(char* buffer, size_t count, size_t& got);
  // Writes all of `data` within the write timeouts; `written` tells how much went out.
  bool WriteAll(const char* data, size_t size, size_t& written);

  std::unique_ptr<TPortBackend> FBackend;
  char FEvtChar = 0;
  uint16_t FXonLimit = 256;
  uint16_t FXoffLimit = 256;
  bool FOverlappedMode = false;
  TBaudRate FBaudRate = br9600;
  int32_t FPortNumber = 1;
  TCommTimeouts FTimeouts;
  TParity FParity = prNone;
  TFlowControl FFlowControl;
  bool FAbortOnError = false;
  uint8_t FDataBits = 8;
  TStopBits FStopBits = sbOneStopBit;
  std::string FEndSymbol;
  std::string FExtResultDescription;
  bool FEventMaskSet = false;
};

}  // namespace korund
