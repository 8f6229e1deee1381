/*
 * Implements the serial channel on top of a TPortBackend. Operations check or lazily open the
 * port, call the backend, and on failure store a text through Fail or FailSystem before answering
 * false or a result code. Writes go through WriteAll and bounded reads through TimedRead, both of
 * which turn FTimeouts into TDeadline values and alternate non-blocking backend calls with waits
 * on the line. The string loops (ReadStr with a terminator or timeout, RunCmd) build on
 * ReadSomeUntil and TimedRead and decide completion from FEndSymbol or a given terminator. Line
 * settings reach the backend at Open and when the baud rate changes on an open port.
 */
#include "link/comm.h"

#include <algorithm>

#include "core/clock.h"
#include "link/system_port.h"

namespace korund {
namespace {

constexpr char kWriteFailed[] = "Не удалось записать данные в порт";
constexpr char kNotOpen[] = "Порт не открыт";
constexpr char kNoAnswer[] = "Устройство не отвечает";
constexpr char kReadError[] = "Ошибка при чтении данных из порта";
constexpr char kProtocolError[] = "Ошибка протокола обмена";
constexpr char kNoData[] = "Данные в буфере отсутствуют";
constexpr char kOpenError[] = "Ошибка открытия порта";

constexpr int32_t kResultOk = 0;
constexpr int32_t kResultUnknown = 1001;
constexpr int32_t kResultNoAnswer = 1007;
constexpr int32_t kResultProtocol = 1014;
constexpr int32_t kResultReadError = 1017;

// Reads inside the loops take at most this many bytes per call.
constexpr size_t kChunk = 255;

}  // namespace

const char* PortNotOpenText() {
  return kNotOpen;
}

// The comparison is exact, so the text iReadByte builds by prefixing kReadError to another text
// does not match.
bool WaitRanOut(const std::string& failureText) {
  return failureText == kNoAnswer || failureText == kReadError;
}

TComm::TComm() : FBackend(NewSystemPortBackend()) {}

TComm::TComm(std::unique_ptr<TPortBackend> backend)
    : FBackend(backend ? std::move(backend) : NewSystemPortBackend()) {}

// Closing here means the backend sees the same shutdown order as an explicit Close: DTR dropped
// and both queues discarded before the handle is released.
TComm::~TComm() {
  Close();
}

// Returns false so callers can write `return Fail(...)` or `ok || Fail(...)`. Nothing ever clears
// the stored text, so it describes the latest failure, not the latest call.
bool TComm::Fail(std::string text) {
  FExtResultDescription = std::move(text);
  return false;
}

bool TComm::FailSystem() {
  return Fail(FBackend->LastError());
}

bool TComm::Opened() const {
  return FBackend->IsOpen();
}

// Lets writes and line control work on a closed port by opening it with the stored settings first.
bool TComm::EnsureOpened() {
  return Opened() || Open();
}

bool TComm::Open() {
  if (Opened()) return true;
  if (!FBackend->Open(FPortNumber))
    return Fail(std::string(kOpenError) + ". " + FBackend->LastError());
  // Queue sizes are the system's business here; timeouts live in this object. What can fail
  // is the purge and the line settings; then the port is closed again, so that a later Open
  // starts afresh instead of reporting a half-configured port as open.
  if (!Purge(true) || !ApplyLineSettings()) {
    const std::string text = FExtResultDescription;
    FBackend->Close();
    return Fail(text);
  }
  SetMask();
  return true;
}

// Closing a port that is not open counts as success. Results of the DTR and purge calls are
// ignored, so Close never fails.
bool TComm::Close() {
  if (!Opened()) return true;
  StopEventWaiting();
  FBackend->SetModemLine(mlDtr, false);
  FBackend->Purge(true, true);
  FBackend->Close();
  return true;
}

bool TComm::Purge(bool /*abort*/) {
  // Transfers are never left pending here, so aborting them is the same as discarding queues.
  if (!EnsureOpened()) return false;
  // The `call || FailSystem()` form leaves the backend's own error text only when the call failed.
  return FBackend->Purge(true, true) || FailSystem();
}

bool TComm::PurgeInput() {
  if (!EnsureOpened()) return false;
  return FBackend->Purge(true, false) || FailSystem();
}

bool TComm::SetCommDTR(bool value) {
  if (!EnsureOpened()) return false;
  return FBackend->SetModemLine(mlDtr, value) || FailSystem();
}

bool TComm::SetCommRTS(bool value) {
  if (!EnsureOpened()) return false;
  return FBackend->SetModemLine(mlRts, value) || FailSystem();
}

// Port events are waited for with poll(); the mask only records that waiting is allowed.
void TComm::SetMask() {
  FEventMaskSet = true;
}

void TComm::StopEventWaiting() {
  // Outside overlapped mode the flag stays set.
  if (FOverlappedMode) FEventMaskSet = false;
}

bool TComm::ApplyLineSettings() {
  // On a closed port nothing is sent; Open applies the stored settings later.
  if (!Opened()) return true;
  TLineSettings s;
  s.BaudRate = BaudRateToInt(FBaudRate);
  s.DataBits = FDataBits;
  s.Parity = FParity;
  s.StopBits = FStopBits;
  s.FlowControl = FFlowControl;
  s.AbortOnError = FAbortOnError;
  s.XonLimit = FXonLimit;
  s.XoffLimit = FXoffLimit;
  s.EvtChar = FEvtChar;
  return FBackend->ConfigureLine(s) || FailSystem();
}

void TComm::SetBaudRate(TBaudRate value) {
  if (value == FBaudRate) return;
  FBaudRate = value;
  // A failure here is not reported to the caller; only its text is stored.
  ApplyLineSettings();
}

void TComm::SetBaudRateAsInt(int64_t value) {
  TBaudRate rate;
  // A value that is not one of the known speeds leaves the stored rate unchanged. For example,
  // 9601 is ignored, while 19200 is stored.
  if (BaudRateFromIntExact(value, rate)) FBaudRate = rate;
}

void TComm::SetTimeouts(const TCommTimeouts& value) {
  FTimeouts = value;
  // The timeouts are applied by every read and write of this object; opening the port is the
  // only effect on the line.
  EnsureOpened();
}

// Returns false only when the backend fails. Running out of time returns true, with `written`
// short of `size`, and callers compare it themselves.
bool TComm::WriteAll(const char* data, size_t size, size_t& written) {
  written = 0;
  // The budget is multiplier × size + constant. For example, with multiplier 2, constant 100 and
  // 50 bytes, the budget is 200 ms, shared by every partial write. When both are zero there is no
  // limit.
  const uint64_t budget =
      uint64_t{FTimeouts.WriteTotalTimeoutMultiplier} * size + FTimeouts.WriteTotalTimeoutConstant;
  const TDeadline deadline =
      (FTimeouts.WriteTotalTimeoutMultiplier == 0 && FTimeouts.WriteTotalTimeoutConstant == 0)
          ? TDeadline::Never()
          : TDeadline(static_cast<int64_t>(budget));
  while (written < size) {
    size_t n = 0;
    if (!FBackend->WriteSome(data + written, size - written, n)) return FailSystem();
    written += n;
    // Stops before waiting once everything has gone, so a finished write never blocks on
    // writability.
    if (written == size) break;
    const TWaitResult w = FBackend->WaitWritable(deadline);
    if (w == wrError) return FailSystem();
    if (w == wrTimeout) break;
  }
  return true;
}

bool TComm::WriteByte(uint8_t value) {
  if (!EnsureOpened()) return false;
  const char c = static_cast<char>(value);
  size_t written = 0;
  if (!WriteAll(&c, 1, written)) return false;
  // A write that timed out with nothing sent becomes kWriteFailed.
  return written == 1 || Fail(kWriteFailed);
}

bool TComm::WriteChar(char value) {
  return WriteByte(static_cast<uint8_t>(value));
}

bool TComm::WriteStr(std::string_view data, int32_t sleepTime) {
  // Empty data succeeds without touching or opening the port.
  if (data.empty()) return true;
  if (!EnsureOpened()) return false;
  size_t written = 0;
  if (!WriteAll(data.data(), data.size(), written)) return false;
  if (written < data.size()) return Fail(kWriteFailed);
  // The pause follows only a complete write; zero or a negative value skips it.
  if (sleepTime > 0) Clock().Sleep(std::chrono::milliseconds(sleepTime));
  return true;
}

bool TComm::WriteBytes(const uint8_t* buff, uint32_t buffSize) {
  // Unlike WriteStr, this does not open the port, and it reports backend failures only, not how
  // many bytes went out.
  if (!Opened()) return Fail(kNotOpen);
  size_t written = 0;
  return WriteAll(reinterpret_cast<const char*>(buff), buffSize, written);
}

bool TComm::WriteBytes(const std::vector<uint8_t>& buff) {
  return WriteBytes(buff.data(), static_cast<uint32_t>(buff.size()));
}

bool TComm::Drain() {
  if (!Opened()) return Fail(kNotOpen);
  return FBackend->Drain() || FailSystem();
}

int32_t TComm::SendCmd(std::string_view data) {
  return WriteStr(data, 0) ? kResultOk : kResultUnknown;
}

bool TComm::TimedRead(char* buffer, size_t count, size_t& got) {
  return TimedRead(buffer, count, got, TDeadline::Never());
}

// Returns true even when fewer than `count` bytes arrived; `got` tells how many did.
bool TComm::TimedRead(char* buffer, size_t count, size_t& got, const TDeadline& outer) {
  got = 0;
  if (count == 0) return true;
  // Prefers the backend's own error text when it has one.
  if (!Opened()) return Fail(FBackend->LastError().empty() ? kNotOpen : FBackend->LastError());
  const TCommTimeouts& t = FTimeouts;
  // All-bits-set interval with zero totals: take what is waiting and return at once.
  if (t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == 0 &&
      t.ReadTotalTimeoutConstant == 0)
    return FBackend->ReadAvailable(buffer, count, got) || FailSystem();
  // All-bits-set interval and multiplier with a constant: return as soon as anything arrived.
  const bool anyByteEnds =
      t.ReadIntervalTimeout == kMaxDword && t.ReadTotalTimeoutMultiplier == kMaxDword &&
      t.ReadTotalTimeoutConstant != 0 && t.ReadTotalTimeoutConstant != kMaxDword;
  TDeadline total = TDeadline::Never();
  if (anyByteEnds)
    total = TDeadline(t.ReadTotalTimeoutConstant);
  else if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0)
    total = TDeadline(static_cast<int64_t>(uint64_t{t.ReadTotalTimeoutMultiplier} * count +
                                           t.ReadTotalTimeoutConstant));
  // Bounding by `outer` lets RunCmd's deadline cut a read short.
  total = TDeadline::Earlier(total, outer);
  const bool useInterval =
      !anyByteEnds && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != kMaxDword;
  // The interval deadline stays infinite until the first bytes arrive, so before then only the
  // total bounds the wait.
  TDeadline interval = TDeadline::Never();
  while (got < count) {
    size_t n = 0;
    if (!FBackend->ReadAvailable(buffer + got, count - got, n)) return FailSystem();
    if (n > 0) {
      got += n;
      if (anyByteEnds) break;
      // The gap between bytes is measured from the last byte that arrived.
      if (useInterval) interval = TDeadline(t.ReadIntervalTimeout);
      continue;
    }
    const TWaitResult w = FBackend->WaitReadable(TDeadline::Earlier(total, interval));
    if (w == wrError) return FailSystem();
    // A timeout ends the read with success and whatever was gathered so far.
    if (w == wrTimeout) break;
  }
  return true;
}

bool TComm::ReadByte(uint8_t& value) {
  char c = 0;
  size_t got = 0;
  if (!TimedRead(&c, 1, got)) return false;
  // A read that ran out of time with nothing becomes kNoAnswer.
  if (got < 1) return Fail(kNoAnswer);
  value = static_cast<uint8_t>(c);
  return true;
}

// Polls until bytes are queued, then hands over to the plain ReadByte, which is bounded by the
// port timeouts. If the deadline passes or the port closes first, the result is kReadError. A wait
// that times out is not an error; the loop rechecks the deadline instead.
bool TComm::ReadByte(uint8_t& value, uint32_t timeout) {
  const TDeadline deadline(timeout);
  for (;;) {
    size_t waiting = 0;
    if (Opened() && FBackend->BytesWaiting(waiting) && waiting > 0) return ReadByte(value);
    if (deadline.Expired() || !Opened()) return Fail(kReadError);
    if (FBackend->WaitReadable(deadline) == wrError) return FailSystem();
  }
}

bool TComm::ReadChar(char& value) {
  uint8_t b = 0;
  if (!ReadByte(b)) return false;
  value = static_cast<char>(b);
  return true;
}

bool TComm::ReadChar(char& value, uint32_t timeout) {
  uint8_t b = 0;
  if (!ReadByte(b, timeout)) return false;
  value = static_cast<char>(b);
  return true;
}

int32_t TComm::iReadByte(uint8_t& value) {
  if (ReadByte(value)) return kResultOk;
  // For example, a stored text "X" becomes kReadError + ". X".
  FExtResultDescription = std::string(kReadError) + ". " + FExtResultDescription;
  return kResultReadError;
}

bool TComm::ReadBytes(std::vector<uint8_t>& buff, uint32_t count) {
  // The vector has `count` elements whether or not the read fills them.
  buff.resize(count);
  if (count == 0) return true;
  size_t got = 0;
  if (!TimedRead(reinterpret_cast<char*>(buff.data()), count, got)) return false;
  // A partial answer is a protocol error; no bytes at all means no answer.
  if (got < count) return Fail(got > 0 ? kProtocolError : kNoAnswer);
  return true;
}

bool TComm::ReadBytes(uint32_t count, uint8_t* buff) {
  size_t got = 0;
  if (!TimedRead(reinterpret_cast<char*>(buff), count, got)) return false;
  // Here any shortfall, including zero bytes, is a protocol error; `buff` must hold `count` bytes.
  return got == count || Fail(kProtocolError);
}

bool TComm::ReadBytes(uint8_t* buff, uint32_t buffSize, uint32_t& read, uint32_t timeout) {
  read = 0;
  if (!Opened()) return Fail(kNotOpen);
  // Only overlapped mode waits first. Otherwise, and after a wait that ran out, the call takes
  // only what is already queued, and an empty queue gives kNoData.
  if (FOverlappedMode) {
    // The port event of overlapped mode: input arrived, or the wait ran out (0: no limit).
    const TDeadline deadline = timeout == 0 ? TDeadline::Never() : TDeadline(timeout);
    if (FBackend->WaitReadable(deadline) == wrError) return FailSystem();
  }
  size_t waiting = 0;
  if (!FBackend->BytesWaiting(waiting)) return FailSystem();
  if (waiting == 0) return Fail(kNoData);
  size_t got = 0;
  // Reads no more than the buffer holds, even when more is queued.
  if (!FBackend->ReadAvailable(reinterpret_cast<char*>(buff), std::min<size_t>(waiting, buffSize),
                               got))
    return FailSystem();
  read = static_cast<uint32_t>(got);
  return true;
}

bool TComm::ReadString(std::string& buff, uint32_t timeout) {
  buff.clear();
  if (!Opened()) return Fail(kNotOpen);
  if (FOverlappedMode) {
    const TDeadline deadline = timeout == 0 ? TDeadline::Never() : TDeadline(timeout);
    if (FBackend->WaitReadable(deadline) == wrError) return FailSystem();
  }
  size_t waiting = 0;
  if (!FBackend->BytesWaiting(waiting)) return FailSystem();
  if (waiting == 0) return Fail(kNoData);
  buff.resize(waiting);
  size_t got = 0;
  if (!FBackend->ReadAvailable(buff.data(), waiting, got)) {
    buff.clear();
    return FailSystem();
  }
  buff.resize(got);
  return true;
}

bool TComm::ReadString(uint32_t count, std::string& buff) {
  // The result is cut to the bytes that arrived; a short read still succeeds.
  buff.assign(count, '\0');
  size_t got = 0;
  const bool ok = TimedRead(buff.data(), count, got);
  buff.resize(got);
  return ok;
}

int32_t TComm::ReadStr(uint32_t count, std::string& data, bool controlLength) {
  data.assign(count, '\0');
  size_t got = 0;
  const bool ok = TimedRead(data.data(), count, got);
  data.resize(got);
  // With controlLength set, a short read gives kResultUnknown.
  return ok && (!controlLength || got == count) ? kResultOk : kResultUnknown;
}

bool TComm::ReadSomeUntil(const TDeadline& deadline, std::string& chunk) {
  char buffer[kChunk + 1];
  // Ends with false and no new text when the deadline passes or the port closes. Success replaces
  // `chunk` rather than appending to it.
  while (!deadline.Expired() && Opened()) {
    size_t got = 0;
    if (!FBackend->ReadAvailable(buffer, kChunk, got)) return FailSystem();
    if (got > 0) {
      chunk.assign(buffer, got);
      return true;
    }
    if (FBackend->WaitReadable(deadline) == wrError) return FailSystem();
  }
  return false;
}

int32_t TComm::ReadStr(std::string& data, char endSymb, uint32_t timeout) {
  data.clear();
  // One deadline covers every chunk, not each one separately.
  const TDeadline deadline(timeout);
  std::string chunk;
  while (ReadSomeUntil(deadline, chunk)) {
    data += chunk;
    // Done only when the first terminator is the last byte; one in the middle is not an end.
    if (data.find(endSymb) == data.size() - 1) return kResultOk;
  }
  // Some bytes but no proper ending is a protocol error, distinct from silence.
  return data.empty() ? kResultNoAnswer : kResultProtocol;
}

int32_t TComm::ReadStr(uint32_t count, std::string& data, const std::string& endSymb) {
  // The terminator is stored in FEndSymbol and stays in effect for later RunCmd calls.
  FEndSymbol = endSymb;
  int32_t result = ReadStr(count, data, false);
  if (result == kResultOk && data.find(endSymb) == std::string::npos) result = kResultProtocol;
  return result;
}

int32_t TComm::ReadStr(std::string& data, uint32_t timeout) {
  data.clear();
  const TDeadline deadline(timeout);
  // Takes one chunk only, whatever its length.
  return ReadSomeUntil(deadline, data) ? kResultOk : kResultNoAnswer;
}

int32_t TComm::RunCmd(std::string_view inData, std::string& outData, uint32_t maxLen,
                      uint32_t timeout, uint32_t countAfterEnd) {
  outData.clear();
  // The deadline starts before the write, so the time spent writing counts against the answer
  // time.
  const TDeadline deadline(timeout);
  if (!WriteStr(inData, 0)) return kResultNoAnswer;
  if (maxLen == 0) {
    // Nothing may be read: the answer time passes unused, as the command expects.
    const int left = deadline.RemainingMs();
    if (left > 0) Clock().Sleep(std::chrono::milliseconds(left));
    return kResultOk;
  }
  std::string chunk(maxLen, '\0');
  while (!deadline.Expired()) {
    size_t got = 0;
    // A failed read ends the loop, but whatever was gathered still makes the result OK.
    if (!TimedRead(chunk.data(), maxLen, got, deadline)) break;
    // Without a terminator, and with nothing arriving, the loop keeps reading until the deadline.
    if (got == 0) continue;
    const std::string_view piece(chunk.data(), got);
    outData.append(piece);
    if (!FEndSymbol.empty()) {
      if (countAfterEnd == 0 && piece.find(FEndSymbol) != std::string_view::npos) break;
      // Stop once `countAfterEnd` bytes follow the terminator's first byte; an absent
      // terminator never ends the answer.
      const size_t pos = outData.find(FEndSymbol);
      // For example, with FEndSymbol "\r" and countAfterEnd 2, "OK\rAB" gives pos 2, and 2 + 1 + 2
      // = 5 equals the size, so reading stops.
      if (pos != std::string::npos && pos + 1 + countAfterEnd == outData.size()) break;
    }
  }
  return outData.empty() ? kResultNoAnswer : kResultOk;
}

int32_t TComm::RunCmd(std::string_view inData, std::string& outData, const std::string& endSymb,
                      uint32_t maxLen, uint32_t timeout, uint32_t countAfterEnd) {
  // Stored persistently, as in the count-based ReadStr.
  FEndSymbol = endSymb;
  int32_t result = RunCmd(inData, outData, maxLen, timeout, countAfterEnd);
  if (result == kResultOk && outData.find(endSymb) == std::string::npos) result = kResultProtocol;
  return result;
}

}  // namespace korund
