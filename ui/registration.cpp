// Puts the settings window and the service window into the driver's window seam when the
// library loads.
#include "fiscal/driver.h"
#include "fiscal/settings_windows.h"
#include "ui/common_settings.h"
#include "ui/device_settings.h"
#include "ui/main_settings.h"

namespace korund {

namespace {

struct TRegisterWindows {
  TRegisterWindows() {
    TSettingsWindows& windows = SettingsWindows();
    windows.ShowSettings = [](TDriver& driver) {
      return ShowSettingsWindow(driver, {&CreateSettingsPage<TfrmMainSettings>}, false);
    };
    windows.ShowService = [](TDevice& device, int port, int baud, const std::string& password) {
      ShowDeviceSettingsWindow(device, port, baud, password);
    };
  }
};

const TRegisterWindows kRegisterWindows;

}  // namespace

}  // namespace korund
