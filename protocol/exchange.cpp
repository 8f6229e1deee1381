// TDevice: framing, connection check and the request/reply exchange with its checks.
#include "core/clock.h"
#include "core/text.h"
#include "protocol/device.h"
#include "protocol/device_errors.h"

namespace korund {
namespace {

constexpr char kProtocolError[] = "Ошибка протокола обмена";
constexpr char kChecksumError[] = "Ошибка контрольной суммы ответа";
constexpr int kMaxTransmissions = 11;
constexpr auto kRetransmitPause = std::chrono::milliseconds(200);
// The fiscal storage answers for a new document only this long after its close.
constexpr auto kStorageMoment = std::chrono::milliseconds(500);

TCommTimeouts DeviceTimeouts() {
  TCommTimeouts t;
  t.ReadIntervalTimeout = 100;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 500;  // so every single-byte read waits at most 500 ms
  return t;
}

}  // namespace

const char* LineFaultName(TLineFaultKind kind) {
  switch (kind) {
    case TLineFaultKind::lfNoAnswer:
      return "no_answer";
    case TLineFaultKind::lfDamaged:
      return "damaged";
    case TLineFaultKind::lfNak:
      return "nak";
    case TLineFaultKind::lfHangUp:
      return "hang_up";
    case TLineFaultKind::lfNone:
      break;
  }
  return "none";
}

TDevice::TDevice() : TDevice(nullptr) {}

TDevice::TDevice(std::unique_ptr<TPortBackend> backend) : TComm(std::move(backend)) {
  SetBaudRate(br57600);
  SetDataBits(8);
  SetStopBits(sbOneStopBit);
  SetParity(prNone);
  StoreTimeouts(DeviceTimeouts());
}

TDevice::~TDevice() {
  Disable();
}

void TDevice::Enable() {
  Close();
  if (!Open()) RaiseLink();
  CheckConnection();
}

void TDevice::Disable() {
  Close();
}

void TDevice::RaiseLink(bool replyStarted) {
  // A wait that ran out on an open port is no answer, or a cut reply once part of it came; a
  // short read is a damaged reply; every other failure is the line going away.
  const std::string& text = ExtResultDescription();
  if (WaitRanOut(text) && Opened())
    FLastFault = replyStarted ? TLineFaultKind::lfDamaged : TLineFaultKind::lfNoAnswer;
  else if (text == kProtocolError)
    FLastFault = TLineFaultKind::lfDamaged;
  else
    FLastFault = TLineFaultKind::lfHangUp;
  throw ELineFault(text);
}

void TDevice::RaiseFault(TLineFaultKind kind, const char* message) {
  FLastFault = kind;
  throw ELineFault(message);
}

void TDevice::Trace(bool sent, std::string_view bytes) const {
  if (!FTrace) return;
  try {
    FTrace(sent, bytes);
  } catch (...) {
    // A failing trace must not change the exchange.
  }
}

std::string TDevice::ConnectionPassword() const {
  return FConnectPwd.empty() ? std::string(kDefaultPassword) : FConnectPwd;
}

void TDevice::SetConnectionPassword(std::string_view value) {
  FConnectPwd = Utf8Substr(value, 0, 4);
}

void TDevice::CheckConnection() {
  char answer = 0;
  if (!WriteChar(kENQ) || !ReadChar(answer)) RaiseLink();
  if (answer != kACK) RaiseFault(TLineFaultKind::lfNak, kProtocolError);
}

uint8_t TDevice::NextPacketID() {
  FPacketID = korund::NextPacketID(FPacketID);
  return FPacketID;
}

std::string TDevice::BuildPacket(std::string_view command, const TFields& params) {
  // The password goes out in the register's code page, byte for character.
  const std::string password = Utf8ToCp866(ConnectionPassword());
  if (password.size() != 4) throw EDeviceError("Некорректный пароль связи с ФР");
  return BuildRequest(password, NextPacketID(), command, params);
}

void TDevice::ExecCommand(const TCommandInfo& command, const TFields& params) {
  if (command.Storage == TStorageUse::suRead) {
    const auto now = Clock().Monotonic();
    if (now < FStorageBusyUntil)
      Clock().Sleep(std::chrono::ceil<std::chrono::milliseconds>(FStorageBusyUntil - now));
  }
  if (command.Storage != TStorageUse::suAfter)
    return ExecCommand(command.Code, params, command.Timeout);
  try {
    ExecCommand(command.Code, params, command.Timeout);
  } catch (...) {
    FStorageBusyUntil = Clock().Monotonic() + kStorageMoment;
    throw;
  }
  FStorageBusyUntil = Clock().Monotonic() + kStorageMoment;
}

void TDevice::ExecCommand(std::string_view command, const TFields& params, uint32_t timeout) {
  if (!FObserver) return Exchange(command, params, timeout);
  const auto start = Clock().Monotonic();
  const auto tell = [&](TLineFaultKind fault) {
    const std::chrono::duration<double> took = Clock().Monotonic() - start;
    try {
      FObserver(command.substr(0, 2), took.count(), fault);
    } catch (...) {
      // A failing observer must not change the exchange.
    }
  };
  FLastFault = TLineFaultKind::lfNone;
  try {
    Exchange(command, params, timeout);
  } catch (const ELineFault&) {
    tell(FLastFault == TLineFaultKind::lfNone ? TLineFaultKind::lfDamaged : FLastFault);
    throw;
  } catch (...) {
    tell(TLineFaultKind::lfNone);
    throw;
  }
  tell(TLineFaultKind::lfNone);
}

void TDevice::Exchange(std::string_view command, const TFields& params, uint32_t timeout) {
  FCommand = std::string(command.substr(0, 2));

  // Stale input is dropped. Output is left alone: everything written earlier went out with a
  // synchronous write, and flushing the output of a line (a pty above all) would drop bytes
  // the register has not taken yet, such as a paper feed sent just before.
  if (!PurgeInput()) RaiseLink();
  CheckConnection();
  const std::string packet = BuildPacket(FCommand, params);
  if (FTimeoutScale != 1.0) timeout = static_cast<uint32_t>(timeout * FTimeoutScale);

  char first = 0;
  for (int transmission = 0; transmission < kMaxTransmissions; ++transmission) {
    if (transmission > 0) Clock().Sleep(kRetransmitPause);
    Trace(true, packet);
    if (!WriteStr(packet, 0)) RaiseLink();
    if (!ReadChar(first, timeout)) RaiseLink();
    if (first == kSTX) break;
  }
  if (first != kSTX) RaiseFault(TLineFaultKind::lfNak, kProtocolError);

  // The reply up to its ETX a byte at a time, each byte waited for; the scanner says when ETX
  // has come and drops a reply longer than any frame.
  std::string frame(1, kSTX);
  TScanResult scan = ScanReply(frame);
  for (; scan.Status == ssNeedMore && scan.Wanted == 1; scan = ScanReply(frame)) {
    char c = 0;
    if (!ReadChar(c)) RaiseLink(true);
    frame += c;
  }
  if (scan.Status == ssSkip) throw ELineFault(kProtocolError);
  // Then the checksum digits in one read, which may come short: the decoder refuses that.
  const std::string_view text = std::string_view(frame).substr(1);
  std::string checksum;
  if (!ReadString(static_cast<uint32_t>(scan.Wanted), checksum)) RaiseLink(true);
  Trace(false, frame + checksum);

  TReplyFrame reply;
  switch (DecodeReplyText(text, checksum, reply)) {
    case fsOk:
      break;
    case fsTooShort:
      throw ELineFault(kProtocolError);
    default:
      throw ELineFault(kChecksumError);
  }
  if (reply.PacketID != FPacketID || reply.Command != FCommand) throw ELineFault(kProtocolError);
  // A reply without a data part has no fields: the previous reply's must not be read as its.
  FData.clear();
  CheckError(reply.ErrorText);
  FReplyHadData = reply.HasDataPart;
  if (reply.HasDataPart) FData = std::move(reply.Fields);
}

void TDevice::CheckError(std::string_view code) {
  const uint8_t value = ParseErrorCode(code);
  FErrorCode = value;
  if (value == 0) return;
  std::string message = PrinterErrorMessage(value);
  if (value == 1) {
    std::string extended;
    // Asked at most one level deep: a register that answers the question itself with code 1
    // gets no further question.
    if (!FInExtendedErrorRequest) {
      FInExtendedErrorRequest = true;
      try {
        extended = GetExtErrorDescription();
      } catch (...) {
        extended.clear();
      }
      FInExtendedErrorRequest = false;
    }
    message += ". " + extended;
  }
  // An error code that is none (FF, or not hexadecimal) says the exchange itself went wrong:
  // whether the command ran is not known.
  if (value == 0xFF) throw ELineFault(message);
  throw ERegisterRefusal(message, value);
}

std::string TDevice::GetExtErrorDescription() {
  ExecCommand(cmd::GetExtErrorDescription, {"1"});
  int32_t number = -1;
  if (FData.size() <= 1 || !FieldToInt(FData[1], number)) number = -1;
  return ExtendedErrorMessage(number);
}

std::string TDevice::GetDataAsString(size_t index) const {
  return index < FData.size() ? FromDeviceText(FData[index]) : std::string();
}

int32_t TDevice::GetDataAsInteger(size_t index) const {
  return index < FData.size() ? FieldToIntDef(FData[index]) : 0;
}

double TDevice::GetDataAsFloat(size_t index) const {
  return index < FData.size() ? FieldToFloat(FData[index]) : 0;
}

TDateTime TDevice::GetDataAsDate(size_t index) const {
  return index < FData.size() ? FieldToDate(FData[index]) : Clock().Now();
}

TDateTime TDevice::GetDataAsTime(size_t index) const {
  return index < FData.size() ? FieldToTime(FData[index]) : Clock().Now();
}

TFields TDevice::DataAsText() const {
  TFields out;
  out.reserve(FData.size());
  for (const auto& field : FData) out.push_back(FromDeviceText(field));
  return out;
}

}  // namespace korund
