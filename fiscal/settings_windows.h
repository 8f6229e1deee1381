// Where the driver's windows plug in: the settings window and the register's service window
// are built only where a desktop toolkit is available, and register themselves here.
#pragma once

#include <functional>
#include <string>

namespace korund {

class TDriver;
class TDevice;

struct TSettingsWindows {
  // Shows the settings window modally; true when it closed with OK.
  std::function<bool(TDriver& driver)> ShowSettings;
  // Shows the register's service window on the driver's protocol object.
  std::function<void(TDevice& device, int port, int baud, const std::string& password)> ShowService;
};

// The process's windows; empty functions where none are built.
TSettingsWindows& SettingsWindows();

}  // namespace korund
