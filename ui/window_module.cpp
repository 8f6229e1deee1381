// The windows module's entry point: what the driver reaches through its window interface.
#include "fiscal/window_module.h"

#include "fiscal/driver.h"
#include "ui/common_settings.h"
#include "ui/device_settings.h"
#include "ui/main_settings.h"
#include "ui/page_printer.h"

namespace korund {
namespace {

// Implements the driver's window interface by handing each call to the Qt settings windows or the
// page printer.
class TQtWindowModule : public TWindowModule {
 public:
  bool ShowSettings(TDriver& driver) override {
    // Opens the settings window with the main settings page as its only page and returns that
    // window's result.
    return ShowSettingsWindow(driver, {&CreateSettingsPage<TfrmMainSettings>}, false);
  }

  void ShowService(TDevice& device, int32_t port, int32_t baud,
                   const std::string& password) override {
    ShowDeviceSettingsWindow(device, port, baud, password);
  }

  void ShowService(TDevice& device) override { ShowDeviceSettingsWindow(device); }

  std::string PrintTemplateOnPages(const Variant& sections, const Variant& data,
                                   int32_t maxRowLength, int32_t leftMm, int32_t topMm,
                                   const std::string& pdfFile) override {
    // The printer writes into pdfFile; it must outlive the printing call below.
    TQtPagePrinter printer(pdfFile);
    korund::PrintTemplateOnPages(sections, data, maxRowLength, leftMm, topMm, printer);
    // Returns the file name the printer reports once the template has been printed.
    return printer.OutputFile();
  }
};

}  // namespace
}  // namespace korund

// C linkage and default visibility let this function be found by its plain name.
extern "C" __attribute__((visibility("default"))) korund::TWindowModule* KorundWindowModule() {
  // A function-local static gives each caller the same instance, built on the first call.
  static korund::TQtWindowModule module;
  return &module;
}
