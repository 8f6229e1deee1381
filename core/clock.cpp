/*
 * Implements the system clock and holds a process-wide pointer to the current clock, which starts
 * at the system clock. TScopedClock swaps that pointer and restores the one it replaced, so nested
 * scopes must end in reverse order. Now builds local time from whole seconds through LocalTimeOf
 * and adds the millisecond remainder.
 */
#include "core/clock.h"

#include <ctime>
#include <thread>

#include "core/platform.h"

namespace korund {
namespace {

TSystemClock gSystemClock;
TClock* gCurrentClock = &gSystemClock;

}  // namespace

TDateTime TSystemClock::Now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  // Integer division truncates, so 1234 ms since the epoch gives 1 second here and 234
  // milliseconds below.
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  std::tm local{};
  LocalTimeOf(seconds, local);
  TDateParts p;
  p.Year = local.tm_year + 1900;
  p.Month = local.tm_mon + 1;
  p.Day = local.tm_mday;
  p.Hour = local.tm_hour;
  p.Minute = local.tm_min;
  p.Second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second folds into :59
  p.Millisecond = static_cast<int>(ms.count() % 1000);
  return EncodeDateTime(p);
}

std::chrono::steady_clock::time_point TSystemClock::Monotonic() {
  return std::chrono::steady_clock::now();
}

void TSystemClock::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

TClock& Clock() {
  return *gCurrentClock;
}

TScopedClock::TScopedClock(TClock& clock) : FPrevious(gCurrentClock) {
  gCurrentClock = &clock;
}

TScopedClock::~TScopedClock() {
  gCurrentClock = FPrevious;
}

// Reads Clock(), so a test clock's Monotonic drives tick counts as well.
int64_t TickCountMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             Clock().Monotonic().time_since_epoch())
      .count();
}

}  // namespace korund
