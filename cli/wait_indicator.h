// A one-line indicator on a terminal while a wait runs long: what the program waits for and the
// seconds elapsed, redrawn every second and erased when the wait ends. Nothing at all is written
// when the stream is not a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace korund {

class TWaitIndicator {
 public:
  // Shows on `terminal` once a wait is older than `delay`.
  explicit TWaitIndicator(std::FILE* terminal,
                          std::chrono::milliseconds delay = std::chrono::seconds(2));
  ~TWaitIndicator();
  TWaitIndicator(const TWaitIndicator&) = delete;
  TWaitIndicator& operator=(const TWaitIndicator&) = delete;

  bool Shown() const { return FEnabled; }

  // A wait starts; `what` says what for ("PrintZReport: ждём ответа кассы").
  void Begin(const std::string& what);
  // The wait is over: the line is erased if it was drawn.
  void End();

 private:
  void Loop();
  void Draw(std::chrono::steady_clock::duration elapsed);  // the lock held

  std::FILE* FTerminal;
  const bool FEnabled;
  const std::chrono::milliseconds FDelay;

  std::mutex FLock;  // guards everything below
  std::condition_variable FWake;
  bool FStopping = false;
  bool FWaiting = false;
  bool FDrawn = false;
  std::string FWhat;
  std::chrono::steady_clock::time_point FStart;
  std::thread FThread;
};

// Runs `call` with the indicator on for its duration.
template <class F>
auto WithWaitIndicator(TWaitIndicator& indicator, const std::string& what, F&& call) {
  struct TEnd {
    TWaitIndicator& I;
    ~TEnd() { I.End(); }
  } end{indicator};
  indicator.Begin(what);
  return call();
}

}  // namespace korund
