// A host without a desktop (no display, no platform chosen): the driver reports no settings
// window and answers 1003 without loading the windows module, and the module itself, reached
// directly, gives a clear error instead of a toolkit that ends the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cli/commands.h"
#include "core/dispatch.h"
#include "core/exception.h"
#include "fiscal/driver.h"
#include "fiscal/window_module.h"
#include "host/driver_class.h"
#include "support/host_call.h"
#include "templates/template_store.h"

namespace korund::test {
namespace {

// Must equal the Exception text the window module throws when neither display variable is set.
constexpr const char* kNoDesktop =
    "Окно не может быть показано: нет графического рабочего стола (не заданы DISPLAY и "
    "WAYLAND_DISPLAY)";

// Reports whether any mapping in /proc/self/maps mentions library, that is, whether it was loaded
// into this process; Linux only.
bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos) return true;
  return false;
}

TEST(NoDesktopTest, TheDriverAnswers1003AndLoadsNoWindows) {
  // All three variables are removed before any call, so the driver sees no platform and no
  // display.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  ASSERT_TRUE(std::ifstream(WindowModulePath()).good()) << WindowModulePath();
  TDispatchPtr object(NewDriverObject());
  const TTaskResult info = CallTask(*object.get(), "GetDeviceInfo", Variant());
  ASSERT_TRUE(info.Ok);
  // Item 8 of the device info reads false here.
  EXPECT_FALSE(info.OutData.Array().At(8).AsBoolean());

  const TTaskResult shown = CallTask(*object.get(), "ShowSettingsDlg", Variant());
  EXPECT_FALSE(shown.Ok);
  EXPECT_EQ(shown.Code(), 1003);

  auto& driver = dynamic_cast<TDriver&>(*object.get());
  // Called directly instead of as a task, the settings call throws Exception.
  EXPECT_THROW(driver.ShowDeviceSettings(1, 57600, "ZQXW"), Exception);
  EXPECT_FALSE(Mapped("libkorund-ui.so"));
  EXPECT_FALSE(Mapped("libQt"));
}

TEST(NoDesktopTest, TheProgramsServiceWindowAnswers1003AndLoadsNoWindows) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  std::FILE* err = std::tmpfile();
  // Returns 1 and writes the error to err, which is rewound before it is read back.
  EXPECT_EQ(RunServiceWindow(err), 1);
  std::rewind(err);
  char text[256] = {};
  EXPECT_GT(std::fread(text, 1, sizeof text - 1, err), 0u);
  std::fclose(err);
  EXPECT_STREQ(text, "korund: ошибка 1003: Команда не поддерживается устройством\n");
  EXPECT_FALSE(Mapped("libkorund-ui.so"));
  EXPECT_FALSE(Mapped("libQt"));
}

TEST(NoDesktopTest, TheModuleReachedDirectlyAnswersWithTheReasonAndTheHostLivesOn) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  Variant sections;
  std::string description;
  ASSERT_EQ(LoadZeroTemplate(sections, description), 0);
  try {
    // Reaching the module directly must throw with the reason; falling through fails the test.
    LoadWindowModule().PrintTemplateOnPages(sections, Variant(), 48, 10, 10, "unused.pdf");
    FAIL() << "the page printer started without a desktop";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kNoDesktop);
  }
}

}  // namespace
}  // namespace korund::test
