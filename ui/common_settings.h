// `TfrmCommonSettings`: the device's settings window, a tabbed frame holding the device's own
// pages and the information tab, with the "Дополнительно" menu of service functions and OK and
// Cancel; and `ShowSettingsWindow`, which shows it modally for a device.
//
// OK writes every page (a page that refuses keeps the window open). Cancel, Escape or the
// window's close box put back what the device holds in its settings buffer (an accepted full
// list's edits); values set by "Установить значения по-умолчанию" are written at once and stay.
// Errors of the menu's functions are shown in message boxes; nothing escapes to the caller but
// the toolkit's own.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "device/base_device.h"
#include "ui/base_settings.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace korund {

class TfrmCommonSettings : public QDialog {
 public:
  TfrmCommonSettings(TBaseDevice& device, const std::vector<TSettingsPageClass>& pageClasses,
                     QWidget* parent = nullptr);
  ~TfrmCommonSettings() override;

  const std::vector<TfrmBaseSettings*>& Pages() const { return FPages; }
  TBaseDevice& DeviceManager() const { return *FDeviceManager; }
  QMenu* AdditionalMenu() const { return FMenu; }
  QTabWidget* PageControl() const { return FPageControl; }

  // Each shows and enables, or hides and disables, one menu item.
  void SetCapDeviceTest(bool value);
  void SetCapSetDefault(bool value);
  void SetCapShowHelp(bool value);
  void SetCapOpenDebugLog(bool value);

  // Each page becomes a tab (before the information tab) captioned with the page's caption.
  void AddPage(TfrmBaseSettings* page);
  void AddPage(TSettingsPageClass pageClass);
  void AddPages(const std::vector<TSettingsPageClass>& pageClasses);
  // Calls OnNotify of every page in order.
  void NotifyPages(const std::string& msg, const std::string& data);

  // Asks each page in order and writes it when it allows; false at the first refusal.
  bool SavePages();

  // The menu's functions.
  void SetDefaults();
  void RunDeviceTest();
  void ShowSettingsList();
  void OpenCurrentDebugLog();
  void OpenDebugLogFolder();
  void ShowHelpFile();
  void RunAction(const std::string& id);

  // The help popup for a control, at a global position.
  void ShowHelp(QWidget* control, const QPoint& globalPos);

  void accept() override;
  void reject() override;

 protected:
  // Opens a file (absolute path) or a web address with the desktop.
  virtual void ShellOpen(const std::string& target);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildHeader();
  QWidget* BuildInfoTab();
  void BuildMenu();
  void UpdateMenu();
  void ReadPages();
  // The file help.chm beside the driver's module.
  static std::string HelpFileName();

  TBaseDevice* FDeviceManager;
  std::vector<TfrmBaseSettings*> FPages;
  std::string FCI_www;
  bool FHelpEnabled = false;
  std::string FHelpFile;

  QTabWidget* FPageControl = nullptr;
  QWidget* FInfoTab = nullptr;
  QToolButton* FAdditional = nullptr;
  QPushButton* FOk = nullptr;
  QPushButton* FCancel = nullptr;
  QMenu* FMenu = nullptr;
  QMenu* FLogMenu = nullptr;
  QAction* FSetDefaultItem = nullptr;
  QAction* FDeviceTestItem = nullptr;
  QAction* FSettingsListItem = nullptr;
  QAction* FHelpItem = nullptr;
};

// Shows the settings window modally over the active window and then tells the device its
// settings may have changed (OnSettingsChanged), whichever way it closed; true when it closed
// with OK. Throws Exception when windows cannot be shown on this machine.
bool ShowSettingsWindow(TBaseDevice& device, const std::vector<TSettingsPageClass>& pageClasses,
                        bool hideDeviceTest);

// "%d.%d.%d" of the major, minor and build numbers.
std::string VersionText(const TDeviceInfoStruct& info);
// The four contact lines, each "label:", a tab, the value and CR LF.
std::string ContactText(const TDeviceInfoStruct& info);

}  // namespace korund
