// A device's register status, read on the device's queue and kept for a short while, so that
// any number of open status pages cost the register one read every few seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "serve/status_view.h"

namespace korund {

class TDeviceWorker;

// The last read as the scrape shows it: the status with the times a dashboard needs.
struct TStatusReading {
  TRegisterStatus Status;    // Link lsUnknown: never read
  double ReadAtSeconds = 0;  // seconds since the epoch when the read ended; 0: never read
  // Since when (seconds since the epoch) the reads have shown the shift open; 0: not open. The
  // register does not tell when it opened the shift: this is the first read that saw it open.
  double ShiftOpenSince = 0;
};

class TStatusCache {
 public:
  // A read is reused for `fresh`; a caller waits up to `wait` for the device to take a new one.
  // `shiftOpenedAt`, when given, tells when the open shift was opened as far as the service knows
  // (seconds since the epoch, 0: not known); it is asked once, when a read first sees the shift
  // open.
  TStatusCache(TDeviceWorker& worker, std::chrono::milliseconds fresh,
               std::chrono::milliseconds wait, std::function<double()> shiftOpenedAt = {});

  // The status, read anew when the last read is older than `fresh` or `mark` (what the journal
  // shows of the device's newest job) changed since. While the device is busy longer than the
  // wait, the last read comes back marked busy. One read at a time, shared by all callers.
  TRegisterStatus Get(const std::string& mark);

  // The last read at once, never waiting for the device; when it is older than `refreshAfter`
  // a new read is queued behind the device's jobs for the next caller.
  TStatusReading Latest(std::chrono::milliseconds refreshAfter);

 private:
  // Queues a read on the device (the lock held, no read running).
  void StartRead(const std::string& mark);

  TDeviceWorker& FWorker;
  const std::chrono::milliseconds FFresh;
  const std::chrono::milliseconds FWait;
  const std::function<double()> FShiftOpenedAt;

  std::mutex FLock;  // guards everything below
  std::condition_variable FRead;
  bool FReading = false;
  uint64_t FReads = 0;  // reads finished so far
  TRegisterStatus FLast;
  std::chrono::steady_clock::time_point FLastAt;
  double FLastAtSeconds = 0;
  double FShiftOpenSince = 0;
  std::string FLastMark;
};

}  // namespace korund
