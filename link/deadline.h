// A point in time by which a wait must end, read from the driver's clock seam.
//
// Every wait of the serial link is a deadline: the remaining time is handed to `poll()` (or a
// condition variable), so no fixed quantum is added to an exchange. Tests give a deadline
// their own clock to check the arithmetic without sleeping.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/clock.h"

namespace korund {

class TDeadline {
 public:
  // Ends `budget` milliseconds from now on `clock`.
  explicit TDeadline(int64_t budgetMs, TClock& clock = Clock());
  // Never ends.
  static TDeadline Never(TClock& clock = Clock());
  // The earlier of two deadlines.
  static TDeadline Earlier(const TDeadline& a, const TDeadline& b);

  bool Infinite() const { return FInfinite; }
  bool Expired() const;
  // Milliseconds left, rounded up so a wait never ends before the deadline; 0 when expired,
  // -1 when infinite (the convention of `poll()`).
  int RemainingMs() const;

 private:
  TDeadline(TClock& clock, std::chrono::steady_clock::time_point end, bool infinite)
      : FClock(&clock), FEnd(end), FInfinite(infinite) {}
  TClock* FClock;
  std::chrono::steady_clock::time_point FEnd;
  bool FInfinite;
};

}  // namespace korund
