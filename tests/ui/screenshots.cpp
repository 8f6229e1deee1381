// Writes a picture of every tab of the settings window and every page of the service window
// (and of the full settings list and the menu) into a folder, so a person can look at them.
// The windows run on the offscreen platform against a virtual register, at their default size.
//
// Usage: ui_screenshots <folder>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <cstdio>

#include "ui/common_settings.h"
#include "ui/device_settings.h"
#include "ui/main_settings.h"
#include "ui/settings_list.h"
#include "ui_fixture.h"

using namespace korund;
using namespace korund::test;

namespace {

int FSaved = 0;

void Save(QWidget& window, const QString& folder, const QString& name) {
  window.show();
  QCoreApplication::processEvents();
  const QString path = folder + "/" + name + ".png";
  if (!window.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
  std::printf("%s\n", qPrintable(path));
  ++FSaved;
}

void SaveTabs(QWidget& window, QTabWidget* tabs, const QString& folder, const QString& prefix) {
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    Save(window, folder, QString("%1_%2").arg(prefix).arg(i + 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenPlatform();
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_screenshots <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  const QString appData = folder + "/appdata";
  qputenv("KORUND_COMMON_APPDATA", appData.toLocal8Bit());

  TDriverOnRegister rig;
  TDriver& driver = rig.Driver();
  driver.SetSettingValue("DebugLogEnabled", Variant(true));
  {
    TfrmCommonSettings frame(driver, {&CreateSettingsPage<TfrmMainSettings>});
    SaveTabs(frame, frame.PageControl(), folder, "settings");
    frame.PageControl()->setCurrentIndex(0);
    frame.AdditionalMenu()->popup(frame.mapToGlobal(QPoint(0, 0)));
    QCoreApplication::processEvents();
    Save(*frame.AdditionalMenu(), folder, "settings_menu");
    frame.AdditionalMenu()->close();
    TfrmSettingsList list(driver, &frame);
    Save(list, folder, "settings_list");
  }
  {
    TfrmDeviceSettings window(rig.Device(), rig.Register().PortNumber(), 57600, "ZQXW");
    SaveTabs(window, window.PageControl(), folder, "service");
  }
  {
    TfrmDeviceSettings window(rig.Device());
    Save(window, folder, "service_standalone_1");
  }
  std::printf("%d pictures\n", FSaved);
  return 0;
}
