// An in-process serial line: two byte queues between a `TComm` and a peer in the same process.
//
// Tests and the in-process register run the protocol over it without a device file. Waits
// block on a condition variable until bytes arrive or the deadline passes.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "link/port_backend.h"

namespace korund {

// One direction of the line. Thread-safe.
class TByteQueue {
 public:
  void Push(std::string_view bytes);
  // Takes up to `capacity` bytes without waiting.
  size_t Pop(char* buffer, size_t capacity);
  // Waits up to the deadline for at least one byte, then takes what is there.
  std::string PopWait(size_t capacity, const TDeadline& deadline);
  size_t Size() const;
  void Clear();
  bool WaitNotEmpty(const TDeadline& deadline);

 private:
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<char> FBytes;
};

// Both directions of one line.
struct TMemoryLine {
  std::shared_ptr<TByteQueue> ToPort = std::make_shared<TByteQueue>();    // the peer writes here
  std::shared_ptr<TByteQueue> FromPort = std::make_shared<TByteQueue>();  // the peer reads here
};

class TMemoryPort : public TPortBackend {
 public:
  explicit TMemoryPort(TMemoryLine line) : FLine(std::move(line)) {}

  // Makes `Open` fail with this text (empty: opening succeeds).
  void SetOpenError(std::string text) { FOpenError = std::move(text); }

  bool Open(int portNumber) override;
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  bool ConfigureLine(const TLineSettings& settings) override;
  bool Purge(bool input, bool output) override;
  bool BytesWaiting(size_t& count) override;
  TWaitResult WaitReadable(const TDeadline& deadline) override;
  TWaitResult WaitWritable(const TDeadline&) override { return wrReady; }
  bool ReadAvailable(char* buffer, size_t capacity, size_t& got) override;
  bool WriteSome(const char* data, size_t size, size_t& written) override;
  bool SetModemLine(TModemLine line, bool raised) override;
  bool Drain() override { return true; }
  std::string LastError() const override { return FLastError; }

  const TLineSettings& Line() const { return FSettings; }
  bool Dtr() const { return FDtr; }
  bool Rts() const { return FRts; }
  int PortNumber() const { return FPortNumber; }

 private:
  TMemoryLine FLine;
  bool FOpen = false;
  int FPortNumber = 0;
  bool FDtr = false, FRts = false;
  TLineSettings FSettings;
  std::string FOpenError, FLastError;
};

}  // namespace korund
