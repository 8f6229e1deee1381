// The wait indicator: drawn on a terminal only, only once a wait is older than its delay, with
// what it waits for and the seconds so far, and erased when the wait ends.
#include "cli/wait_indicator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace korund {
namespace {

using namespace std::chrono_literals;

// Everything readable from `fd` now, waiting at most `timeoutMs` for the first byte.
std::string Drain(int fd, int timeoutMs = 200) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, out.empty() ? timeoutMs : 50) <= 0 || !(p.revents & POLLIN)) return out;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

// A terminal: the master end read by the test, the other end written by the indicator.
struct TTerminal {
  TTerminal() {
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(Master, 0);
    grantpt(Master);
    unlockpt(Master);
    Stream = std::fopen(ptsname(Master), "w");
    EXPECT_NE(Stream, nullptr);
  }
  ~TTerminal() {
    if (Stream) std::fclose(Stream);
    close(Master);
  }
  int Master = -1;
  std::FILE* Stream = nullptr;
};

TEST(WaitIndicatorTest, OnATerminalALongWaitShowsWhatAndHowLongThenErasesItself) {
  TTerminal terminal;
  TWaitIndicator indicator(terminal.Stream, 100ms);
  ASSERT_TRUE(indicator.Shown());

  // A wait shorter than the delay leaves the terminal alone.
  WithWaitIndicator(indicator, "Enable: ждём ответа кассы",
                    [] { std::this_thread::sleep_for(20ms); });
  EXPECT_EQ(Drain(terminal.Master, 300), "");

  indicator.Begin("PrintZReport: ждём ответа кассы");
  std::this_thread::sleep_for(1300ms);
  const std::string during = Drain(terminal.Master);
  EXPECT_NE(during.find("\r\033[KPrintZReport: ждём ответа кассы… 0 с"), std::string::npos)
      << during;
  EXPECT_NE(during.find("\r\033[KPrintZReport: ждём ответа кассы… 1 с"), std::string::npos)
      << during;
  EXPECT_EQ(during.find('\n'), std::string::npos) << "one line, redrawn in place";
  indicator.End();
  EXPECT_EQ(Drain(terminal.Master), "\r\033[K");
  // Nothing more once the wait is over.
  EXPECT_EQ(Drain(terminal.Master, 300), "");
}

TEST(WaitIndicatorTest, NotATerminalGetsNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* stream = fdopen(fds[1], "w");
  {
    TWaitIndicator indicator(stream, 10ms);
    EXPECT_FALSE(indicator.Shown());
    WithWaitIndicator(indicator, "PrintZReport: ждём ответа кассы",
                      [] { std::this_thread::sleep_for(100ms); });
  }
  std::fclose(stream);
  EXPECT_EQ(Drain(fds[0]), "");
  close(fds[0]);
}

}  // namespace
}  // namespace korund
