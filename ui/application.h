// The process's desktop application object and the hourglass cursor of the windows.
//
// `EnsureApplication` throws Exception when windows cannot be shown: no desktop to show them on
// (neither DISPLAY nor WAYLAND_DISPLAY set and no QT_QPA_PLATFORM chosen), or a host whose
// application object is not a widget application.
#pragma once

namespace korund {

// Creates the QApplication on first use when the host has none; it lives as long as the
// process.
void EnsureApplication();

// Shows the hourglass while it lives.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace korund
