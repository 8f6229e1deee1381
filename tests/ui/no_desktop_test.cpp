// A host without a desktop (no display, no platform chosen) gets a clear error from the
// windows instead of a toolkit that ends the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/dispatch.h"
#include "core/exception.h"
#include "fiscal/driver.h"
#include "host/driver_class.h"
#include "support/host_call.h"

namespace korund::test {
namespace {

constexpr const char* kNoDesktop =
    "Окно не может быть показано: нет графического рабочего стола (не заданы DISPLAY и "
    "WAYLAND_DISPLAY)";

TEST(NoDesktopTest, WindowsAnswerWithTheReasonAndTheHostLivesOn) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  TDispatchPtr object(NewDriverObject());
  const TTaskResult info = CallTask(*object.get(), "GetDeviceInfo", Variant());
  ASSERT_TRUE(info.Ok);

  const TTaskResult shown = CallTask(*object.get(), "ShowSettingsDlg", Variant());
  EXPECT_FALSE(shown.Ok);
  EXPECT_EQ(shown.Code(), 1001);
  EXPECT_EQ(shown.Description(), kNoDesktop);

  auto& driver = dynamic_cast<TDriver&>(*object.get());
  try {
    driver.ShowDeviceSettings(1, 57600, "ZQXW");
    FAIL() << "the service window opened without a desktop";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kNoDesktop);
  }
}

}  // namespace
}  // namespace korund::test
