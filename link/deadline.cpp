/*
 * Deadlines hold an end point on a TClock's monotonic time, or a flag meaning never. Earlier
 * compares end points, and RemainingMs turns the gap into poll-style milliseconds.
 */
#include "link/deadline.h"

#include <limits>

namespace korund {

TDeadline::TDeadline(int64_t budgetMs, TClock& clock)
    : FClock(&clock),
      FEnd(clock.Monotonic() + std::chrono::milliseconds(budgetMs < 0 ? 0 : budgetMs)),
      FInfinite(false) {}

TDeadline TDeadline::Never(TClock& clock) {
  return TDeadline(clock, {}, true);
}

TDeadline TDeadline::Earlier(const TDeadline& a, const TDeadline& b) {
  if (a.FInfinite) return b;
  if (b.FInfinite) return a;
  return a.FEnd <= b.FEnd ? a : b;
}

bool TDeadline::Expired() const {
  return !FInfinite && FClock->Monotonic() >= FEnd;
}

int TDeadline::RemainingMs() const {
  if (FInfinite) return -1;
  const auto left = FEnd - FClock->Monotonic();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounding up means 1.2 ms left gives 2, so a wait on it does not wake early.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

}  // namespace korund
