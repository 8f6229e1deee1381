// The few operating-system operations a serial port channel needs, as one small interface.
//
// `TComm` owns one backend, chosen at construction: the termios port for real devices and
// pseudo-terminals, or the in-memory port (two byte queues) for in-process tests. Backends
// never throw; a failing call returns false and leaves the system's text in `LastError`.
#pragma once

#include <cstddef>
#include <string>

#include "link/deadline.h"
#include "link/line_settings.h"

namespace korund {

enum TWaitResult { wrReady, wrTimeout, wrError };
enum TModemLine { mlDtr, mlRts };

class TPortBackend {
 public:
  virtual ~TPortBackend() = default;

  // Opens serial port number `portNumber` (1 for the first port) exclusively.
  virtual bool Open(int portNumber) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  virtual bool ConfigureLine(const TLineSettings& settings) = 0;
  // Discards the input queue, the output queue or both.
  virtual bool Purge(bool input, bool output) = 0;
  virtual bool BytesWaiting(size_t& count) = 0;
  // Waits until input is waiting or the deadline passes.
  virtual TWaitResult WaitReadable(const TDeadline& deadline) = 0;
  virtual TWaitResult WaitWritable(const TDeadline& deadline) = 0;
  // Never blocks: reads what is waiting, up to `capacity` bytes (possibly none).
  virtual bool ReadAvailable(char* buffer, size_t capacity, size_t& got) = 0;
  // Never blocks: writes what the line takes now (possibly nothing).
  virtual bool WriteSome(const char* data, size_t size, size_t& written) = 0;
  virtual bool SetModemLine(TModemLine line, bool raised) = 0;
  // Waits until the bytes written so far have left the port.
  virtual bool Drain() = 0;

  // The system's text for the last failure, trailing blanks, control characters and dots cut.
  virtual std::string LastError() const = 0;
};

}  // namespace korund
