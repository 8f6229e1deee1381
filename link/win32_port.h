// The serial port backend for Windows: "\\.\COMn" through the communications API.
//
// The port is opened for overlapped I/O. Reads never block (the read timeouts say "return at
// once with what is waiting"); a wait for input is a character-received event wait, taken in
// short slices so a missed event costs at most one slice. Writes are bounded by write
// timeouts that follow the line speed. Modem-line requests that a port refuses (a
// pseudo-terminal under an emulation layer, some adapters) are not errors.
#pragma once

#include <windows.h>

#include "link/port_backend.h"

namespace korund {

class TWin32Port : public TPortBackend {
 public:
  TWin32Port();
  ~TWin32Port() override;
  TWin32Port(const TWin32Port&) = delete;
  TWin32Port& operator=(const TWin32Port&) = delete;

  bool Open(int portNumber) override;
  void Close() override;
  bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }
  bool ConfigureLine(const TLineSettings& settings) override;
  bool Purge(bool input, bool output) override;
  bool BytesWaiting(size_t& count) override;
  TWaitResult WaitReadable(const TDeadline& deadline) override;
  TWaitResult WaitWritable(const TDeadline& deadline) override;
  bool ReadAvailable(char* buffer, size_t capacity, size_t& got) override;
  bool WriteSome(const char* data, size_t size, size_t& written) override;
  bool SetModemLine(TModemLine line, bool raised) override;
  bool Drain() override;
  std::string LastError() const override { return FLastError; }

 private:
  bool Fail(DWORD error);
  bool ApplyTimeouts(uint32_t baudRate);
  void StopWaiting();

  HANDLE FHandle = INVALID_HANDLE_VALUE;
  OVERLAPPED FReadOverlapped{};
  OVERLAPPED FWriteOverlapped{};
  OVERLAPPED FWaitOverlapped{};
  DWORD FEventMask = 0;
  bool FWaitPending = false;
  // False when the port refuses event waits; waits then poll the input queue.
  bool FEventsWork = true;
  std::string FLastError;
};

}  // namespace korund
