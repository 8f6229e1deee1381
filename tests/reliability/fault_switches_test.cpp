// The register's fault switches that damage a reply on its way: the command still runs, and
// the protocol object sees exactly the fault it was given.
#include <gtest/gtest.h>

#include <functional>

#include "emulator/test_register.h"
#include "protocol/device.h"

namespace korund::test {
namespace {

using namespace std::chrono_literals;

class FaultSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    FDevice.SetPortNumber(FRegister.PortNumber());
    FDevice.Enable();
  }
  uint64_t Executed() { return FRegister.Server().Statistics().Executed; }
  // The message of a failed status query, or "" when it succeeded.
  std::string StatusFailure() {
    try {
      FDevice.GetPrinterState();
      return "";
    } catch (const EDeviceError& e) {
      return e.what();
    }
  }

  TTestRegister FRegister;
  TDevice FDevice;
};

TEST_F(FaultSwitches, DamagedRepliesStillRunTheCommandAndWearOff) {
  struct Case {
    const char* name;
    std::function<void(TRegisterServer&)> inject;
    std::string message;
  } cases[] = {
      {"wrong packet identifier", [](auto& s) { s.WrongPacketIDs(1); }, "Ошибка протокола обмена"},
      {"wrong command echo", [](auto& s) { s.WrongCommandEchoes(1); }, "Ошибка протокола обмена"},
      {"cut off", [](auto& s) { s.CutReplies(1); }, "Устройство не отвечает"},
      {"cut, the rest 300 ms later", [](auto& s) { s.CutReplies(1, 300ms); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = Executed();
    c.inject(FRegister.Server());
    EXPECT_EQ(StatusFailure(), c.message);
    EXPECT_EQ(Executed(), before + 1);
    EXPECT_EQ(StatusFailure(), "");  // used up
  }
}

TEST_F(FaultSwitches, ADelayForOneCommandLeavesTheOthersAlone) {
  FDevice.SetTimeoutScale(0.01);  // 150 ms for an ordinary command
  FRegister.Server().SetReplyDelay(400ms, "00");
  EXPECT_EQ(StatusFailure(), "");  // "04" is not delayed
  uint8_t fatal = 0, document = 0;
  uint16_t current = 0;
  EXPECT_THROW(FDevice.GetECRStatus(fatal, current, document), EDeviceError);
}

}  // namespace
}  // namespace korund::test
