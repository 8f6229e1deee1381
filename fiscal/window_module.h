// The driver's desktop part, kept in a module of its own so the driver library needs no desktop
// toolkit: the settings window, the register's service window and the page printer, loaded on
// first use through this one interface.
//
// The module is `libkorund-ui.so` beside the driver library (or the file `$KORUND_UI_MODULE`
// names). Without a desktop (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) or without the
// module the driver has no windows: it says so in its device information and answers 1003.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace korund {

class TDriver;
class TDevice;

class TWindowModule {
 public:
  virtual ~TWindowModule() = default;

  // Shows the settings window modally; true when it closed with OK.
  virtual bool ShowSettings(TDriver& driver) = 0;
  // Shows the register's service window on the driver's protocol object, set to this port,
  // speed and password.
  virtual void ShowService(TDevice& device, int32_t port, int32_t baud,
                           const std::string& password) = 0;
  // Shows the service window on its own: the user chooses the port, speed and password, which
  // the window keeps between showings.
  virtual void ShowService(TDevice& device) = 0;
  // Fills the template with the data and draws it on the default page printer, `leftMm` and
  // `topMm` millimetres from the page's edges; to the PDF file `pdfFile` when one is named or
  // the machine has no printer. Returns the PDF file written, or empty for a printer.
  virtual std::string PrintTemplateOnPages(const Variant& sections, const Variant& data,
                                           int32_t maxRowLength, int32_t leftMm, int32_t topMm,
                                           const std::string& pdfFile) = 0;
};

// The function the module exports under this name: `TWindowModule* KorundWindowModule()`.
inline constexpr const char* kWindowModuleEntry = "KorundWindowModule";
using TWindowModuleEntry = TWindowModule* (*)();

// Where the module is looked for.
std::string WindowModulePath();
// A desktop the windows can be shown on, as the environment tells.
bool DesktopPresent();
// A desktop and the module's file are there; nothing is loaded to find out.
bool WindowModuleAvailable();
// The module, loaded on the first call. Throws Exception with the reason when it cannot be
// loaded.
TWindowModule& LoadWindowModule();

}  // namespace korund
