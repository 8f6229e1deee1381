#include "link/win32_port.h"

#include <algorithm>
#include <string>

#include "core/win32_text.h"
#include "link/system_port.h"

namespace korund {
namespace {

// Longest single wait for the character-received event before the queue is looked at again.
constexpr DWORD kWaitSliceMs = 50;
// Polling step when the port offers no event waits.
constexpr DWORD kPollMs = 5;

// A write ends after the bytes' time on the line plus this margin, with what went out.
constexpr DWORD kWriteMarginMs = 500;

HANDLE NewEvent() {
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void CloseEvent(OVERLAPPED& overlapped) {
  if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  overlapped = OVERLAPPED{};
}

// Finishes an overlapped transfer that the system reported as started; the read and write
// timeouts bound how long that takes.
bool Finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD& count) {
  if (started) return GetOverlappedResult(handle, &overlapped, &count, FALSE) != 0;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  return GetOverlappedResult(handle, &overlapped, &count, TRUE) != 0;
}

}  // namespace

std::unique_ptr<TPortBackend> NewSystemPortBackend() {
  return std::make_unique<TWin32Port>();
}

TWin32Port::TWin32Port() = default;

TWin32Port::~TWin32Port() {
  Close();
}

bool TWin32Port::Fail(DWORD error) {
  FLastError = Win32ErrorText(error);
  return false;
}

bool TWin32Port::Open(int portNumber) {
  Close();
  const std::wstring name = L"\\\\.\\COM" + std::to_wstring(portNumber);
  // Not shared: the system refuses a second open of the same port.
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  FHandle = handle;
  FReadOverlapped.hEvent = NewEvent();
  FWriteOverlapped.hEvent = NewEvent();
  FWaitOverlapped.hEvent = NewEvent();
  if (!FReadOverlapped.hEvent || !FWriteOverlapped.hEvent || !FWaitOverlapped.hEvent) {
    const DWORD error = GetLastError();
    Close();
    return Fail(error);
  }
  // Queue sizes are a recommendation the driver of the port may ignore.
  SetupComm(FHandle, 4096, 4096);
  if (!ApplyTimeouts(9600)) {
    const std::string text = FLastError;
    Close();
    FLastError = text;
    return false;
  }
  FEventsWork = SetCommMask(FHandle, EV_RXCHAR) != 0;
  FWaitPending = false;
  return true;
}

void TWin32Port::StopWaiting() {
  if (!FWaitPending) return;
  // Clearing the mask completes the pending wait; cancelling covers a port that does not.
  SetCommMask(FHandle, 0);
  if (WaitForSingleObject(FWaitOverlapped.hEvent, 200) != WAIT_OBJECT_0) {
    CancelIo(FHandle);
    WaitForSingleObject(FWaitOverlapped.hEvent, 1000);
  }
  FWaitPending = false;
}

void TWin32Port::Close() {
  if (FHandle != INVALID_HANDLE_VALUE) {
    StopWaiting();
    CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }
  CloseEvent(FReadOverlapped);
  CloseEvent(FWriteOverlapped);
  CloseEvent(FWaitOverlapped);
  FWaitPending = false;
}

bool TWin32Port::ApplyTimeouts(uint32_t baudRate) {
  COMMTIMEOUTS t{};
  // Reads return at once with what is waiting; waiting is done with events.
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  // A character is ten bits on the line (start, eight data, stop) in the common format.
  const uint32_t rate = baudRate == 0 ? 9600 : baudRate;
  t.WriteTotalTimeoutMultiplier = static_cast<DWORD>((10000 + rate - 1) / rate + 1);
  t.WriteTotalTimeoutConstant = kWriteMarginMs;
  return SetCommTimeouts(FHandle, &t) || Fail(GetLastError());
}

bool TWin32Port::ConfigureLine(const TLineSettings& s) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(FHandle, &dcb)) return Fail(GetLastError());
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = s.BaudRate;
  // Every flag is set from the settings; the ones they do not name are cleared.
  dcb.fBinary = TRUE;
  dcb.fParity = s.Parity != prNone;
  dcb.fOutxCtsFlow = s.FlowControl.FOutCtsFlow;
  dcb.fOutxDsrFlow = s.FlowControl.FOutDsrFlow;
  switch (s.FlowControl.FControlDtr) {
    case dtrEnable:
      dcb.fDtrControl = DTR_CONTROL_ENABLE;
      break;
    case dtrHandshake:
      dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
      break;
    default:
      dcb.fDtrControl = DTR_CONTROL_DISABLE;
      break;
  }
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = FALSE;
  dcb.fOutX = s.FlowControl.FXonXoffOut;
  dcb.fInX = s.FlowControl.FXonXoffIn;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  switch (s.FlowControl.FControlRts) {
    case rtsEnable:
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      break;
    case rtsHandshake:
      dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
      break;
    case rtsToggle:
      dcb.fRtsControl = RTS_CONTROL_TOGGLE;
      break;
    default:
      dcb.fRtsControl = RTS_CONTROL_DISABLE;
      break;
  }
  dcb.fAbortOnError = s.AbortOnError;
  dcb.XonLim = s.XonLimit;
  dcb.XoffLim = s.XoffLimit;
  dcb.ByteSize = s.DataBits;
  dcb.Parity = static_cast<BYTE>(s.Parity);
  dcb.StopBits = static_cast<BYTE>(s.StopBits);
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  dcb.EvtChar = s.EvtChar;
  if (!SetCommState(FHandle, &dcb)) return Fail(GetLastError());
  return ApplyTimeouts(s.BaudRate);
}

bool TWin32Port::Purge(bool input, bool output) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  DWORD flags = 0;
  if (input) flags |= PURGE_RXCLEAR | PURGE_RXABORT;
  if (output) flags |= PURGE_TXCLEAR | PURGE_TXABORT;
  if (flags == 0) return true;
  return PurgeComm(FHandle, flags) || Fail(GetLastError());
}

bool TWin32Port::BytesWaiting(size_t& count) {
  count = 0;
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  DWORD errors = 0;
  COMSTAT status{};
  // Asking also clears a line error, which would otherwise stop further transfers.
  if (!ClearCommError(FHandle, &errors, &status)) return Fail(GetLastError());
  count = status.cbInQue;
  return true;
}

TWaitResult TWin32Port::WaitReadable(const TDeadline& deadline) {
  for (;;) {
    size_t waiting = 0;
    if (!BytesWaiting(waiting)) return wrError;
    if (waiting > 0) return wrReady;
    if (deadline.Expired()) return wrTimeout;
    const int left = deadline.RemainingMs();
    if (!FEventsWork) {
      Sleep(left < 0 ? kPollMs : std::min<DWORD>(kPollMs, static_cast<DWORD>(left)));
      continue;
    }
    if (!FWaitPending) {
      ResetEvent(FWaitOverlapped.hEvent);
      FEventMask = 0;
      if (WaitCommEvent(FHandle, &FEventMask, &FWaitOverlapped)) continue;  // event already in
      if (GetLastError() != ERROR_IO_PENDING) {
        FEventsWork = false;  // from now on the queue is polled
        continue;
      }
      FWaitPending = true;
    }
    const DWORD slice =
        left < 0 ? kWaitSliceMs : std::min<DWORD>(kWaitSliceMs, static_cast<DWORD>(left));
    const DWORD result = WaitForSingleObject(FWaitOverlapped.hEvent, slice);
    if (result == WAIT_OBJECT_0) {
      DWORD ignored = 0;
      GetOverlappedResult(FHandle, &FWaitOverlapped, &ignored, FALSE);
      FWaitPending = false;
    } else if (result == WAIT_FAILED) {
      Fail(GetLastError());
      return wrError;
    }
  }
}

TWaitResult TWin32Port::WaitWritable(const TDeadline& deadline) {
  // Every write already waits for the line within its write timeouts.
  return deadline.Expired() ? wrTimeout : wrReady;
}

bool TWin32Port::ReadAvailable(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (capacity == 0) return true;
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  ResetEvent(FReadOverlapped.hEvent);
  DWORD count = 0;
  const DWORD size = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 20));
  const BOOL started = ReadFile(FHandle, buffer, size, &count, &FReadOverlapped);
  if (!Finish(FHandle, FReadOverlapped, started, count)) {
    const DWORD error = GetLastError();
    if (error == ERROR_OPERATION_ABORTED) return true;  // a purge cut the read short
    return Fail(error);
  }
  got = count;
  return true;
}

bool TWin32Port::WriteSome(const char* data, size_t size, size_t& written) {
  written = 0;
  if (size == 0) return true;
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  ResetEvent(FWriteOverlapped.hEvent);
  DWORD count = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
  const BOOL started = WriteFile(FHandle, data, chunk, &count, &FWriteOverlapped);
  if (!Finish(FHandle, FWriteOverlapped, started, count)) {
    const DWORD error = GetLastError();
    // The write timeout ended the transfer: what went out counts, the caller decides.
    if (error != ERROR_SEM_TIMEOUT && error != WAIT_TIMEOUT) return Fail(error);
  }
  written = count;
  return true;
}

bool TWin32Port::SetModemLine(TModemLine line, bool raised) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  const DWORD function = line == mlDtr ? (raised ? SETDTR : CLRDTR) : (raised ? SETRTS : CLRRTS);
  // A port without modem lines refuses; the link works without them.
  EscapeCommFunction(FHandle, function);
  return true;
}

bool TWin32Port::Drain() {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  return FlushFileBuffers(FHandle) || Fail(GetLastError());
}

}  // namespace korund
