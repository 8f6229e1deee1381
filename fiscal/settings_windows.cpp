/*
 * Returns the single process-wide window registry, created on first call.
 */
#include "fiscal/settings_windows.h"

namespace korund {

TSettingsWindows& SettingsWindows() {
  static TSettingsWindows windows;
  return windows;
}

}  // namespace korund
