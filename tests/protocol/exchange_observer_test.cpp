// The exchange observer: one report per finished exchange with the command, its time and how it
// ended on the line, told apart for no answer, a damaged or cut reply, NAK and a hang-up.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/clock.h"
#include "protocol/device.h"
#include "scripted_peer.h"
#include "support/pty_port.h"

namespace korund {
namespace {

using namespace std::string_literals;
using korund::testing::TPtyPort;
using korund::testing::TScriptedPeer;
using Answer = TScriptedPeer;

// Real time for the waits, but the pauses between transmissions pass at once.
class TSkippingClock : public TSystemClock {
 public:
  // Real steady time plus the total of all skipped sleeps, so a pause the device asked for counts
  // as elapsed while waits on the port still take real time.
  std::chrono::steady_clock::time_point Monotonic() override {
    return TSystemClock::Monotonic() + FSkipped;
  }
  // Returns at once and only adds the requested duration to FSkipped.
  void Sleep(std::chrono::milliseconds d) override { FSkipped += d; }

 private:
  std::chrono::milliseconds FSkipped{0};
};

// One captured observer call; the command is copied into a std::string so the report does not
// depend on the view's storage after the callback returns.
struct TReport {
  std::string Command;
  double Seconds;
  TLineFaultKind Fault;
};

class ExchangeObserverTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so FClock exists before FScopedClock is given it, and
  // FPty exists before FPeer is built on its master end; reordering the fields would break both.
  ExchangeObserverTest()
      : FScopedClock(FClock),
        FPty(std::make_unique<TPtyPort>()),
        FPeer(std::make_unique<TScriptedPeer>(FPty->Master())) {
    FDevice.SetPortNumber(FPty->PortNumber());
    FDevice.Enable();
    // Every exchange appends one report; RunOne clears the list first so only the current
    // command's reports are counted.
    FDevice.SetExchangeObserver(
        [this](std::string_view command, double seconds, TLineFaultKind fault) {
          FReports.push_back({std::string(command), seconds, fault});
        });
  }
  // The one report of a command that is expected to fail or succeed; its error is not asked.
  TReport RunOne(const std::string& command, uint32_t timeout) {
    FReports.clear();
    try {
      // Any EDeviceError is swallowed here; the outcome is read from the fault kind in the report
      // instead.
      FDevice.ExecCommand(command, {}, timeout);
    } catch (const EDeviceError&) {
    }
    EXPECT_EQ(FReports.size(), 1u);
    // A default report is returned when nothing was reported, so the later expectations fail
    // instead of reading an empty vector.
    return FReports.empty() ? TReport{} : FReports.back();
  }

  TSkippingClock FClock;
  TScopedClock FScopedClock;
  std::unique_ptr<TPtyPort> FPty;
  std::unique_ptr<TScriptedPeer> FPeer;
  TDevice FDevice;
  std::vector<TReport> FReports;
};

// The cases run one after another on the same device and peer; each Prepare scripts only the
// answers for its own exchange.
TEST_F(ExchangeObserverTest, EveryExchangeEndsWithItsKind) {
  const struct {
    const char* Name;
    std::function<void(TScriptedPeer&)> Prepare;
    uint32_t Timeout;
    TLineFaultKind Fault;
  } cases[] = {
      {"a whole reply", [](TScriptedPeer& p) { p.Answer(Answer::Reply({"1"})); }, 1000,
       TLineFaultKind::lfNone},
      {"the register's refusal is a whole reply",
       [](TScriptedPeer& p) { p.Answer(Answer::Reply({}, 0x08)); }, 1000, TLineFaultKind::lfNone},
      {"nothing within the wait", [](TScriptedPeer&) {}, 50, TLineFaultKind::lfNoAnswer},
      {"ENQ unanswered", [](TScriptedPeer& p) { p.AnswerEnq(""); }, 1000,
       TLineFaultKind::lfNoAnswer},
      {"bad checksum",
       [](TScriptedPeer& p) {
         // The literal is split so the hex escape stops at the ETX and the following characters
         // stay separate bytes.
         p.Answer(
             Answer::Raw("\x02\"0000\x03"
                         "00"s));
       },
       1000, TLineFaultKind::lfDamaged},
      {"reply of another packet",
       [](TScriptedPeer& p) {
         // The reply is built with correct framing for the request's identifier plus one, so the
         // identifier mismatch alone must make it lfDamaged.
         p.Answer(
             [](const TRequestFrame& r) { return BuildReply(r.PacketID + 1, r.Command, 0, {}); });
       },
       1000, TLineFaultKind::lfDamaged},
      {"reply cut in the middle", [](TScriptedPeer& p) { p.Answer(Answer::Raw("\x02$00")); }, 1000,
       TLineFaultKind::lfDamaged},
      {"frame refused eleven times",
       [](TScriptedPeer& p) {
         // Eleven separate NAK answers are queued; the case expects the exchange to end as lfNak
         // rather than lfNoAnswer.
         for (int i = 0; i < 11; ++i) p.Answer(Answer::Raw("\x15"));
       },
       1000, TLineFaultKind::lfNak},
      {"ENQ answered with NAK", [](TScriptedPeer& p) { p.AnswerEnq("\x15"); }, 1000,
       TLineFaultKind::lfNak},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Prepare(*FPeer);
    const TReport report = RunOne("00", c.Timeout);
    EXPECT_EQ(report.Command, "00");
    // Compared by name so a failure prints readable kinds instead of raw enum values.
    EXPECT_EQ(LineFaultName(report.Fault), std::string(LineFaultName(c.Fault)));
    EXPECT_GE(report.Seconds, 0);
  }
}

TEST_F(ExchangeObserverTest, TheTimeCoversTheWaitForTheReply) {
  // Nothing is scripted, so the 300 ms wait runs out; the report must include at least that wait,
  // and the 5 s bound keeps the check loose.
  const TReport report = RunOne("21", 300);  // the register stays silent
  EXPECT_EQ(report.Command, "21");
  EXPECT_GE(report.Seconds, 0.3);
  EXPECT_LT(report.Seconds, 5.0);
}

TEST_F(ExchangeObserverTest, ALineThatGoesAwayIsAHangUp) {
  // The peer is dropped before the pty because it was built on the pty's master end.
  FPeer.reset();
  FPty.reset();  // the far end of the line closes
  const TReport report = RunOne("00", 1000);
  EXPECT_STREQ(LineFaultName(report.Fault), "hang_up");
}

TEST_F(ExchangeObserverTest, AFailingObserverChangesNothing) {
  // An observer that throws on every call; the test shows the reply is still stored and
  // ExecCommand does not throw.
  FDevice.SetExchangeObserver([](std::string_view, double, TLineFaultKind) {
    throw std::runtime_error("observer failed");
  });
  FPeer->Answer(Answer::Reply({"5"}));
  FDevice.ExecCommand("00", {}, 1000);
  EXPECT_EQ(FDevice.Data(), TFields{"5"});
}

}  // namespace
}  // namespace korund
