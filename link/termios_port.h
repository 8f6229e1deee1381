// The serial port backend for POSIX systems: a device file programmed through termios.
//
// Pseudo-terminals work as ports: modem-line and exclusivity requests a pty refuses are not
// errors. The descriptor is non-blocking; every wait is a `poll()` bounded by a deadline.
#pragma once

#include "link/port_backend.h"

namespace korund {

class TTermiosPort : public TPortBackend {
 public:
  TTermiosPort() = default;
  ~TTermiosPort() override;
  TTermiosPort(const TTermiosPort&) = delete;
  TTermiosPort& operator=(const TTermiosPort&) = delete;

  bool Open(int portNumber) override;
  void Close() override;
  bool IsOpen() const override { return FHandle >= 0; }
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
  bool Fail(int error);
  // The far end hung up: fails with the lost line's text.
  bool HangUp();
  TWaitResult Wait(short events, const TDeadline& deadline);

  int FHandle = -1;
  std::string FLastError;
};

// The system's text for an error number, trimmed as the channel reports it.
std::string SystemErrorText(int error);

}  // namespace korund
