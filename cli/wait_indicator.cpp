/*
 * Runs a background thread that draws a timed one-line status on a terminal while a wait is in
 * progress. Begin and End change the shared state under FLock and wake the thread. The thread
 * draws only once the delay has passed, and then once a second. When the stream is not a terminal,
 * no thread is started and Begin and End return at once.
 */
#include "cli/wait_indicator.h"

#include <unistd.h>

#include "core/clock.h"

namespace korund {
namespace {

bool IsTerminal(std::FILE* stream) {
  return stream != nullptr && isatty(fileno(stream)) == 1;
}

}  // namespace

TWaitIndicator::TWaitIndicator(std::FILE* terminal, std::chrono::milliseconds delay)
    : FTerminal(terminal), FEnabled(IsTerminal(terminal)), FDelay(delay) {
  // Started in the constructor body, after every member is initialised, so Loop never sees unset
  // fields.
  if (FEnabled) FThread = std::thread([this] { Loop(); });
}

TWaitIndicator::~TWaitIndicator() {
  // End first erases any drawn line. The thread is then stopped and joined before the members it
  // uses are destroyed.
  End();
  {
    std::lock_guard guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TWaitIndicator::Begin(const std::string& what) {
  if (!FEnabled) return;
  {
    std::lock_guard guard(FLock);
    FWhat = what;
    FStart = Clock().Monotonic();
    FWaiting = true;
  }
  FWake.notify_all();
}

void TWaitIndicator::End() {
  if (!FEnabled) return;
  std::lock_guard guard(FLock);
  FWaiting = false;
  if (FDrawn) {
    // A carriage return followed by erase-to-end-of-line clears the drawn text.
    std::fputs("\r\033[K", FTerminal);
    std::fflush(FTerminal);
    FDrawn = false;
  }
}

void TWaitIndicator::Draw(std::chrono::steady_clock::duration elapsed) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  std::fprintf(FTerminal, "\r\033[K%s… %lld с", FWhat.c_str(), static_cast<long long>(seconds));
  std::fflush(FTerminal);
  FDrawn = true;
}

void TWaitIndicator::Loop() {
  std::unique_lock guard(FLock);
  while (!FStopping) {
    if (!FWaiting) {
      FWake.wait(guard, [this] { return FStopping || FWaiting; });
      continue;
    }
    const auto elapsed = Clock().Monotonic() - FStart;
    // For example, with a 2 s delay: at 0.5 s elapsed nothing is drawn and the thread sleeps 1.5
    // s. At 3.3 s it draws "3 с" and sleeps 0.7 s.
    if (elapsed >= FDelay) Draw(elapsed);
    // Wakes at the delay, then at every whole second of the wait, so the count steps evenly.
    const auto next =
        elapsed < FDelay
            ? FDelay - elapsed
            : std::chrono::seconds(1) -
                  (elapsed % std::chrono::steady_clock::duration(std::chrono::seconds(1)));
    const auto start = FStart;
    // Wakes early on stop, on End, or on a new Begin, detected by a changed FStart. A new wait
    // therefore restarts its delay.
    FWake.wait_for(guard, next, [&] { return FStopping || !FWaiting || FStart != start; });
  }
}

}  // namespace korund
