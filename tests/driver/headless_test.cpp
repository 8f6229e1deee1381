// The driver without a desktop toolkit: the library needs no Qt library, and without the
// windows module or a desktop it reports no settings window and answers 1003, loading nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/exception.h"
#include "core/module_info.h"
#include "fiscal/driver.h"
#include "fiscal/window_module.h"
#include "host/driver_class.h"
#include "support/host_call.h"
#include "support/scoped_env.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;

constexpr int kIsSettingsDlgExist = 8;  // position in GetDeviceInfo's array

// The NEEDED entries of a shared object's dynamic section, as readelf shows them.
std::vector<std::string> NeededLibraries(const std::string& file) {
  std::vector<std::string> needed;
  FILE* pipe = popen(("readelf -d '" + file + "'").c_str(), "r");
  if (pipe == nullptr) return needed;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    const size_t open = text.find("Shared library: [");
    if (text.find("(NEEDED)") == std::string::npos || open == std::string::npos) continue;
    const size_t from = open + 17;
    needed.push_back(text.substr(from, text.find(']', from) - from));
  }
  pclose(pipe);
  return needed;
}

// Whether any Qt library is mapped into this process.
bool QtLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libQt") != std::string::npos) return true;
  return false;
}

TEST(Headless, TheDriverLibraryNeedsNoQtLibrary) {
  const std::vector<std::string> needed = NeededLibraries(ModulePath());
  // The reading works: the C library is always among them.
  ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << ModulePath();
  for (const std::string& name : needed)
    EXPECT_EQ(name.rfind("libQt", 0), std::string::npos) << name;
}

struct TNoWindowsCase {
  const char* Name;
  std::optional<std::string> Platform;  // QT_QPA_PLATFORM; DISPLAY and WAYLAND_DISPLAY unset
  bool ModuleFile;                      // KORUND_UI_MODULE names an existing file
  friend void PrintTo(const TNoWindowsCase& c, std::ostream* out) { *out << c.Name; }
};

class NoWindows : public testing::TestWithParam<TNoWindowsCase> {};

TEST_P(NoWindows, NoSettingsWindowIsReportedAndTheWindowsAnswer1003) {
  const TNoWindowsCase& c = GetParam();
  // An existing file that is not a module, so a load attempt would fail loudly.
  const fs::path fake = fs::temp_directory_path() / ("korund-ui-fake-" + std::to_string(getpid()));
  std::ofstream(fake) << "not a module";
  TScopedEnv env({{"QT_QPA_PLATFORM", c.Platform},
                  {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt},
                  {"KORUND_UI_MODULE", c.ModuleFile ? fake.string() : fake.string() + ".absent"}});

  TDispatchPtr object(NewDriverObject());
  const TTaskResult info = CallTask(*object.get(), "GetDeviceInfo", Variant());
  ASSERT_TRUE(info.Ok);
  EXPECT_FALSE(info.OutData.Array().At(kIsSettingsDlgExist).AsBoolean());

  const TTaskResult shown = CallTask(*object.get(), "ShowSettingsDlg", Variant());
  EXPECT_FALSE(shown.Ok);
  EXPECT_EQ(shown.Code(), 1003);
  EXPECT_EQ(shown.Description(), "Команда не поддерживается устройством");

  auto& driver = dynamic_cast<TDriver&>(*object.get());
  try {
    driver.ShowDeviceSettings(1, 57600, "ZQXW");
    ADD_FAILURE() << "the service window answered without windows";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Команда не поддерживается устройством");
  }
  EXPECT_FALSE(QtLoaded());
  fs::remove(fake);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoWindows,
                         testing::Values(TNoWindowsCase{"DesktopWithoutModule", "offscreen", false},
                                         TNoWindowsCase{"ModuleWithoutDesktop", std::nullopt, true},
                                         TNoWindowsCase{"Neither", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A module file that cannot be loaded is a fault of the installation: the host hears why.
TEST(Headless, AModuleThatDoesNotLoadIsReportedWithTheReason) {
  const fs::path fake = fs::temp_directory_path() / ("korund-ui-bad-" + std::to_string(getpid()));
  std::ofstream(fake) << "not a module";
  TScopedEnv env({{"QT_QPA_PLATFORM", "offscreen"}, {"KORUND_UI_MODULE", fake.string()}});

  TDispatchPtr object(NewDriverObject());
  const TTaskResult info = CallTask(*object.get(), "GetDeviceInfo", Variant());
  EXPECT_TRUE(info.OutData.Array().At(kIsSettingsDlgExist).AsBoolean());
  const TTaskResult shown = CallTask(*object.get(), "ShowSettingsDlg", Variant());
  EXPECT_FALSE(shown.Ok);
  EXPECT_EQ(shown.Code(), 1001);
  EXPECT_NE(shown.Description().find("Не удалось загрузить модуль окон драйвера " + fake.string()),
            std::string::npos)
      << shown.Description();
  EXPECT_FALSE(QtLoaded());
  fs::remove(fake);
}

}  // namespace
}  // namespace korund::test
