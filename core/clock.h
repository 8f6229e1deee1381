// The one seam through which the driver reads the local clock and sleeps, so tests can fix time.
//
// `Clock()` is the process's current clock; `TScopedClock` installs another one for the life of
// a scope (tests only). Deadlines of the serial line use `Monotonic`, which a test clock may
// advance in `Sleep`.
#pragma once

#include <chrono>

#include "core/date_time.h"

namespace korund {

class TClock {
 public:
  virtual ~TClock() = default;
  // Local date and time, with milliseconds.
  virtual TDateTime Now() = 0;
  // A steady time point for deadlines and tick counts.
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

class TSystemClock : public TClock {
 public:
  TDateTime Now() override;
  std::chrono::steady_clock::time_point Monotonic() override;
  void Sleep(std::chrono::milliseconds duration) override;
};

// The clock every part of the driver uses.
TClock& Clock();

// Installs a clock for the lifetime of this object and restores the previous one afterwards.
class TScopedClock {
 public:
  explicit TScopedClock(TClock& clock);
  ~TScopedClock();
  TScopedClock(const TScopedClock&) = delete;
  TScopedClock& operator=(const TScopedClock&) = delete;

 private:
  TClock* FPrevious;
};

// Milliseconds of the monotonic clock, for tick-count style arithmetic.
int64_t TickCountMs();

}  // namespace korund
