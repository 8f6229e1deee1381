// The settings window as a person uses it: its pages, menu, list, help and the two ways it
// closes, against a driver object on a virtual register.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "core/clock.h"
#include "core/debug_log.h"
#include "core/result_codes.h"
#include "support/host_call.h"
#include "ui/common_settings.h"
#include "ui/device_settings.h"
#include "ui/help_popup.h"
#include "ui/main_settings.h"
#include "ui/settings_list.h"
#include "ui_fixture.h"

using namespace korund;
using namespace korund::test;

namespace {

// A page that refuses to be saved.
class TRefusingPage : public TfrmBaseSettings {
 public:
  // Hands the device and owner to the base page unchanged; the window title is the only thing this
  // page adds.
  TRefusingPage(TBaseDevice& device, TfrmCommonSettings* owner) : TfrmBaseSettings(device, owner) {
    setWindowTitle("Отказ");
  }
  using TfrmBaseSettings::OnSaveSettings;
  // Always refuses, so OK on a frame that holds this page leaves the window open with this page
  // made current. The using-declaration above keeps any other base overloads of OnSaveSettings
  // visible beside this override.
  void OnSaveSettings(bool& allowClose) override { allowClose = false; }
};

// The frame with the desktop's shell replaced by a record of what it was asked to open.
class TWatchedFrame : public TfrmCommonSettings {
 public:
  using TfrmCommonSettings::TfrmCommonSettings;
  // Targets in the order they were asked for; the tests check them by index, so each trigger must
  // add exactly one entry.
  std::vector<std::string> Opened;

 protected:
  // Records the target instead of handing it to the desktop, so no browser, editor or folder
  // window opens during the run.
  void ShellOpen(const std::string& target) override { Opened.push_back(target); }
};

// A device with service actions of its own; the second one fails.
class TActionDevice : public TBaseDevice {
 public:
  TActionDevice() {
    // Pairs of id and caption; the menu shows the captions in this order after a separator, and
    // the id is what comes back to RunAdditionalAction.
    FAdditionalActions = {{"clean", "Очистка головки"}, {"calibrate", "Калибровка"}};
  }
  std::vector<std::string> Ran;
  // Any id other than "calibrate" returns 0 and shows nothing. "calibrate" fills the description
  // and returns the nonzero code 1001, and the window shows that description in a critical box.
  int32_t RunAdditionalAction(const std::string& id, std::string& description) override {
    Ran.push_back(id);
    if (id != "calibrate") return 0;
    description = "Датчик не отвечает";
    return 1001;
  }
};

// A device that counts the times it is told its settings changed.
class TNotifiedDevice : public TBaseDevice {
 public:
  int Told = 0;
  // One call per notification, so the test can compare the count with the number of times the
  // window closed.
  void OnSettingsChanged() override { ++Told; }
};

// One page factory; the frame adds the information tab after it, which gives "Параметры" at index
// 0 and "Информация" at index 1.
const std::vector<TSettingsPageClass> kMainPage = {&CreateSettingsPage<TfrmMainSettings>};

template <class T>
T* Child(QWidget* parent, const char* name) {
  // findChild searches the whole widget tree by object name, so the widget need not be a direct
  // child.
  T* child = parent->findChild<T*>(name);
  // qFatal ends the whole run, not just the current test, and prints the missing name.
  if (child == nullptr) qFatal("no child %s", name);
  return child;
}

// Checks actions parented to the menu first, then those only added to it. A name found in neither
// ends the run through qFatal, so nothing falls through to the end of the function.
QAction* MenuItem(TfrmCommonSettings& frame, const char* name) {
  for (QAction* a : frame.AdditionalMenu()->findChildren<QAction*>())
    if (a->objectName() == name) return a;
  for (QAction* a : frame.AdditionalMenu()->actions())
    if (a->objectName() == name) return a;
  qFatal("no menu item %s", name);
}

// Opens the menu the way its button does, so its items are brought up to date.
void OpenMenu(TfrmCommonSettings& frame) {
  // Popping up and closing at once keeps an open menu from catching the input meant for later
  // steps.
  frame.AdditionalMenu()->popup(QPoint(0, 0));
  frame.AdditionalMenu()->close();
}

}  // namespace

// QTest runs each private slot as a test function. init runs before each one and cleanup after, so
// every test gets a fresh rig and a fresh log folder.
class SettingsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The default log folder is one of the test's own.
    FAppData = std::make_unique<QTemporaryDir>();
    // The variable is set before the rig is built, so it is already in place while the rig and
    // driver are created.
    qputenv("KORUND_COMMON_APPDATA", FAppData->path().toUtf8());
    FRig = std::make_unique<TDriverOnRegister>();
  }
  // Reverses init. Pending modal watchers stop first, so one left unanswered cannot act on the
  // next test's dialogs. The rig goes while its log folder still exists.
  void cleanup() {
    StopModalWatchers();
    FRig.reset();
    qunsetenv("KORUND_COMMON_APPDATA");
    FAppData.reset();
  }

  void showSettingsDlgAnswersZeroOnOkAnd201OnCancel() {
    IDispatchObj& object = FRig->Object();
    // The watcher must be registered before CallTask, because the call blocks inside the window's
    // modal loop until the watcher clicks a button.
    WhenModalOf<TfrmCommonSettings>(
        [](TfrmCommonSettings* f) { Child<QPushButton>(f, "btnOK")->click(); });
    TTaskResult ok = CallTask(object, "ShowSettingsDlg", Variant());
    QVERIFY(ok.Ok);

    WhenModalOf<TfrmCommonSettings>(
        [](TfrmCommonSettings* f) { Child<QPushButton>(f, "btnCancel")->click(); });
    TTaskResult cancel = CallTask(object, "ShowSettingsDlg", Variant());
    QVERIFY(!cancel.Ok);
    // Cancel arrives at the host as a failed task whose code is 201, while OK gives a plain
    // success.
    QCOMPARE(cancel.Code(), 201);
  }

  void mainPageShowsTheSettings() {
    TDriver& driver = FRig->Driver();
    // The values are written before the frame is built, and the page shows them without any
    // explicit read. For example, Model 1 shows as "Корунд 1Ф", one of two models.
    driver.SetSettingValue("BaudRate", Variant(19200));
    driver.SetSettingValue("ConnectionPwd", Variant("ABCD"));
    driver.SetSettingValue("Model", Variant(1));
    TfrmCommonSettings frame(driver, kMainPage);
    QCOMPARE(frame.PageControl()->tabText(0), QString("Параметры"));
    QCOMPARE(frame.PageControl()->tabText(1), QString("Информация"));
    QCOMPARE(Child<QComboBox>(&frame, "cbbPortNumber")->currentText(),
             QString("COM%1").arg(FRig->Register().PortNumber()));
    QCOMPARE(Child<QComboBox>(&frame, "cbbBaudRate")->currentText(), QString("19200"));
    QCOMPARE(Child<QLineEdit>(&frame, "edtPassword")->text(), QString("ABCD"));
    QCOMPARE(Child<QComboBox>(&frame, "cbbModel")->currentText(), QString("Корунд 1Ф"));
    QCOMPARE(Child<QComboBox>(&frame, "cbbModel")->count(), 2);
  }

  void mainPageKeepsTheSelectionForAPortTheMachineLacks() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(driver, kMainPage);
    auto* ports = Child<QComboBox>(&frame, "cbbPortNumber");
    const QString before = ports->currentText();
    // 250 and 12345 are not among the list entries. After the re-read, the port box keeps its old
    // selection, while the baud box falls back to "57600".
    driver.SetSettingValue("PortNumber", Variant(250));
    driver.SetSettingValue("BaudRate", Variant(12345));
    frame.Pages().front()->OnReadSettings();
    QCOMPARE(ports->currentText(), before);
    QCOMPARE(Child<QComboBox>(&frame, "cbbBaudRate")->currentText(), QString("57600"));
  }

  void okWritesThePageIntoTheSettings() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(driver, kMainPage);
    frame.show();
    Child<QComboBox>(&frame, "cbbBaudRate")->setCurrentText("9600");
    QLineEdit* password = Child<QLineEdit>(&frame, "edtPassword");
    password->clear();
    // Seven characters are typed, but the check below expects only the first four, "AB12", to be
    // stored.
    QTest::keyClicks(password, "AB12345");
    Child<QComboBox>(&frame, "cbbModel")->setCurrentIndex(1);
    QTest::mouseClick(Child<QPushButton>(&frame, "btnOK"), Qt::LeftButton);
    QCOMPARE(frame.result(), int(QDialog::Accepted));
    QCOMPARE(driver.GetSettingValueInt("BaudRate"), 9600);
    QCOMPARE(driver.GetSettingValueStr("ConnectionPwd"), std::string("AB12"));
    QCOMPARE(driver.GetSettingValueInt("Model"), 1);
    // The port was never touched, so it must still equal the register's port.
    QCOMPARE(driver.GetSettingValueInt("PortNumber"), FRig->Register().PortNumber());
  }

  // Cancel puts back the device's settings buffer and nothing more: values set by
  // "Установить значения по-умолчанию" are written at once and stay, while edits accepted in the
  // full list (buffered when the list opened) are undone.
  void cancelKeepsDefaultsAndRestoresOnlyTheBuffer() {
    TDriver& driver = FRig->Driver();
    driver.SetSettingValue("BaudRate", Variant(9600));
    driver.SetSettingValue("DefTaxCode", Variant(3));
    TfrmCommonSettings frame(driver, kMainPage);
    frame.show();
    // The defaults are written at once: BaudRate goes from 9600 to 57600 and DefTaxCode from 3 to
    // 0, and the page's combo follows.
    MenuItem(frame, "miSetDefault")->trigger();
    QCOMPARE(driver.GetSettingValueInt("BaudRate"), 57600);
    QCOMPARE(driver.GetSettingValueInt("DefTaxCode"), 0);
    QCOMPARE(Child<QComboBox>(&frame, "cbbBaudRate")->currentText(), QString("57600"));
    // The list is modal, so its answer is queued before the menu item that opens it.
    WhenModalOf<TfrmSettingsList>([&driver](TfrmSettingsList* list) {
      driver.SetSettingValue("DefTaxCode", Variant(5));  // an edit in the list
      Child<QPushButton>(list, "btnOK")->click();
    });
    MenuItem(frame, "miSettingsList")->trigger();
    QCOMPARE(driver.GetSettingValueInt("DefTaxCode"), 5);
    // Cancel restores the buffer taken when the list opened (DefTaxCode 0), so the list's 5 is
    // undone while the defaults stay.
    QTest::mouseClick(Child<QPushButton>(&frame, "btnCancel"), Qt::LeftButton);
    QCOMPARE(frame.result(), int(QDialog::Rejected));
    QCOMPARE(driver.GetSettingValueInt("BaudRate"), 57600);
    QCOMPARE(driver.GetSettingValueInt("DefTaxCode"), 0);
  }

  void theDeviceIsToldOfChangedSettingsWhicheverWayTheWindowCloses() {
    TObjectRef<TNotifiedDevice> device;
    // Each case closes the window one way; only OK is expected to report acceptance.
    const struct {
      const char* how;
      std::function<void(TfrmCommonSettings*)> close;
      bool accepted;
    } cases[] = {
        {"OK", [](TfrmCommonSettings* f) { Child<QPushButton>(f, "btnOK")->click(); }, true},
        {"Cancel", [](TfrmCommonSettings* f) { Child<QPushButton>(f, "btnCancel")->click(); },
         false},
        {"close box", [](TfrmCommonSettings* f) { f->close(); }, false},
    };
    // Pre-incremented on every case, so each close, whether accepted or not, must add exactly one
    // notification.
    int told = 0;
    for (const auto& c : cases) {
      WhenModalOf<TfrmCommonSettings>(c.close);
      QVERIFY2(ShowSettingsWindow(*device, {}, false) == c.accepted, c.how);
      QVERIFY2(device->Told == ++told, c.how);
    }
  }

  void aRefusingPageKeepsTheWindowOpenAndStopsTheDeviceTest() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(
        driver, {&CreateSettingsPage<TfrmMainSettings>, &CreateSettingsPage<TRefusingPage>});
    frame.show();
    QCOMPARE(frame.PageControl()->count(), 3);
    QCOMPARE(frame.PageControl()->tabText(2), QString("Информация"));
    QTest::mouseClick(Child<QPushButton>(&frame, "btnOK"), Qt::LeftButton);
    QVERIFY(frame.isVisible());
    // The refused save switches the window to the page that refused, which is index 1.
    QCOMPARE(frame.PageControl()->currentWidget(), frame.Pages()[1]);

    // Drains what was exchanged so far, so the later empty check covers only the device test.
    FRig->TakeWire();
    TBoxSeen seen;
    AnswerMessageBox(seen);
    MenuItem(frame, "miDeviceTest")->trigger();
    QVERIFY(seen.Shown);
    // The device test saves the pages before enabling. The refusing page stops it here, so nothing
    // goes over the wire and the driver stays disabled.
    QCOMPARE(seen.Text, QString("Не удалось записать текущие настройки"));
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QVERIFY(FRig->TakeWire().empty());
    QVERIFY(!driver.Enabled());
  }

  void deviceTestReportsTheEnableFailureAndPutsTheSettingsBack() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(driver, kMainPage);
    frame.show();
    QLineEdit* password = Child<QLineEdit>(&frame, "edtPassword");
    // This password makes the enable fail. The check below expects the stored value afterwards to
    // be the one held before the test.
    password->setText("QQQQ");
    TBoxSeen seen;
    AnswerMessageBox(seen);
    MenuItem(frame, "miDeviceTest")->trigger();
    QVERIFY(seen.Shown);
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QVERIFY(!driver.Enabled());
    QCOMPARE(driver.GetSettingValueStr("ConnectionPwd"), std::string("ZQXW"));

    // The same failure as the host sees it.
    driver.SetSettingValue("ConnectionPwd", Variant("QQQQ"));
    std::string description;
    // The same enable is repeated directly, so the box text can be compared with the host's error
    // description for that code.
    const int32_t code = driver.Enable(description);
    driver.Disable();
    QVERIFY(code != 0);
    QCOMPARE(seen.Text.toStdString(), GetEquipmentErrorDescription(code, description));
  }

  void deviceTestPrintsTheDriverIdentity() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(driver, kMainPage);
    frame.show();
    TBoxSeen seen;
    AnswerMessageBox(seen);
    MenuItem(frame, "miDeviceTest")->trigger();
    // Removes the unused message-box answer before checking, so the only failure seen is one shown
    // during the test.
    StopModalWatchers();
    QVERIFY2(!seen.Shown, qPrintable(seen.Text));
    const std::string tape = FRig->Register().TapeText();
    // The printed tape must hold the developer name on a line of its own and the version text, and
    // the driver ends disabled.
    QVERIFY(tape.find(driver.DeviceInfo().DeveloperName + "\n") != std::string::npos);
    QVERIFY(tape.find(VersionText(driver.DeviceInfo())) != std::string::npos);
    QVERIFY(!driver.Enabled());
  }

  void listEditsStoreTheTypedValue_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    // Non-numeric text typed into a numeric setting is stored as the double 0.
    QTest::newRow("number from text that is no number") << "BaudRate"
                                                        << "abc" << int(varDouble) << "0";
    QTest::newRow("number") << "BaudRate"
                            << "9600" << int(varDouble) << "9600";
    QTest::newRow("text") << "ConnectionPwd"
                          << "ABCD" << int(varString) << "ABCD";
    // The boolean setting is edited through a combo box rather than a text line.
    QTest::newRow("boolean from the drop-down") << "DebugLogEnabled"
                                                << "True" << int(varBoolean) << "True";
  }

  void listEditsStoreTheTypedValue() {
    QFETCH(QString, id);
    QFETCH(QString, typed);
    QFETCH(int, kind);
    QFETCH(QString, expected);
    TDriver& driver = FRig->Driver();
    // The list rows follow the settings order, so the setting's index is also its row. This is
    // checked against the name in column 0.
    int row = -1;
    for (int i = 0; i < driver.SettingsCount(); ++i)
      if (driver.GetSetting(i)->ID == id.toStdString()) row = i;
    QVERIFY(row >= 0);
    TfrmSettingsList list(driver);
    list.show();
    QCOMPARE(list.List()->topLevelItem(row)->text(0),
             QString::fromStdString(driver.GetSetting(row)->Name));
    list.List()->setCurrentItem(list.List()->topLevelItem(row));
    QCOMPARE(Child<QLabel>(&list, "lblDescription")->text(),
             QString::fromStdString(driver.GetSetting(row)->Description));
    // F2 opens the editor on the current row. The test then handles either a combo box, which
    // starts at "False", or a line edit.
    QTest::keyClick(list.List(), Qt::Key_F2);
    QVERIFY(list.Editor() != nullptr);
    if (auto* box = qobject_cast<QComboBox*>(list.Editor())) {
      QCOMPARE(box->currentText(), QString("False"));
      box->setCurrentText(typed);
    } else {
      auto* line = qobject_cast<QLineEdit*>(list.Editor());
      line->clear();
      QTest::keyClicks(line, typed);
    }
    // Return commits the edit and removes the editor. The stored value's type and text, and the
    // row's column 1, must all match the expected string.
    QTest::keyClick(list.Editor(), Qt::Key_Return);
    QVERIFY(list.Editor() == nullptr);
    const Variant& value = driver.GetSetting(row)->Value;
    QCOMPARE(int(value.VarType()), kind);
    QCOMPARE(QString::fromStdString(value.AsString()), expected);
    QCOMPARE(list.List()->topLevelItem(row)->text(1), expected);
  }

  void listEscapeDropsTheEditAndCancelPutsValuesBack() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(driver, kMainPage);
    frame.show();
    bool editDropped = false;
    WhenModalOf<TfrmSettingsList>([&](TfrmSettingsList* list) {
      for (int i = 0; i < driver.SettingsCount(); ++i)
        if (driver.GetSetting(i)->ID == "ConnectionPwd")
          list->List()->setCurrentItem(list->List()->topLevelItem(i));
      // Return opens the editor here, just as F2 did in the test above.
      QTest::keyClick(list->List(), Qt::Key_Return);
      auto* line = qobject_cast<QLineEdit*>(list->Editor());
      if (line != nullptr) {
        QTest::keyClicks(line, "777");
        // Escape drops the typed "777": the editor goes away and the stored password keeps its
        // earlier value.
        QTest::keyClick(line, Qt::Key_Escape);
        // Stays false unless the editor was a line edit, so the check after the list closes also
        // fails when no text editor opened.
        editDropped = list->Editor() == nullptr &&
                      driver.GetSettingValueStr("ConnectionPwd") == std::string("ZQXW");
      }
      list->SetAllDefault();
      driver.SetSettingValue("DefTaxCode", Variant(5));
      // Cancel undoes both the reset of all defaults and the DefTaxCode edit.
      Child<QPushButton>(list, "btnCancel")->click();
    });
    // Set before the list opens, so it belongs to the list's buffer and survives the Cancel (4800
    // stays).
    driver.SetSettingValue("BaudRate", Variant(4800));
    MenuItem(frame, "miSettingsList")->trigger();
    QVERIFY(editDropped);
    QCOMPARE(driver.GetSettingValueInt("BaudRate"), 4800);
    QCOMPARE(driver.GetSettingValueInt("DefTaxCode"), 0);
  }

  void listRowDefaultResetsOneSetting() {
    TDriver& driver = FRig->Driver();
    driver.SetSettingValue("BaudRate", Variant(9600));
    driver.SetSettingValue("Model", Variant(1));
    // The list is never shown; selecting a row and resetting it works on the hidden widget.
    TfrmSettingsList list(driver);
    for (int i = 0; i < driver.SettingsCount(); ++i)
      if (driver.GetSetting(i)->ID == "BaudRate")
        list.List()->setCurrentItem(list.List()->topLevelItem(i));
    // Only the selected row is reset: BaudRate goes from 9600 to 57600 while Model keeps 1.
    list.SetSelectedDefault();
    QCOMPARE(driver.GetSettingValueInt("BaudRate"), 57600);
    QCOMPARE(driver.GetSettingValueInt("Model"), 1);
  }

  void additionalActionsRunFromTheMenu() {
    TObjectRef<TActionDevice> device;
    // With no pages, only the information tab remains, and "Установить значения по-умолчанию" is
    // hidden.
    TfrmCommonSettings frame(*device, {});
    QCOMPARE(frame.PageControl()->count(), 1);
    OpenMenu(frame);
    QVERIFY(!MenuItem(frame, "miSetDefault")->isVisible());
    QList<QAction*> items = frame.AdditionalMenu()->actions();
    // The device's actions are the last items, after a separator, in the order the device listed
    // them.
    QVERIFY(items[items.size() - 3]->isSeparator());
    QCOMPARE(items[items.size() - 2]->text(), QString("Очистка головки"));
    TBoxSeen none;
    AnswerMessageBox(none);
    items[items.size() - 2]->trigger();
    // The unused answer is removed before a new one is queued for the failing action.
    StopModalWatchers();
    QVERIFY(!none.Shown);
    TBoxSeen failed;
    AnswerMessageBox(failed);
    items.back()->trigger();
    QCOMPARE(failed.Text, QString("Датчик не отвечает"));
    QCOMPARE(failed.Icon, QMessageBox::Critical);
    // Both actions reached the device, in the order they were triggered.
    QCOMPARE(device->Ran, (std::vector<std::string>{"clean", "calibrate"}));
  }

  void aPageEnablesTheDeviceWithItsOwnValuesAndPutsThemBack() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(
        driver, {&CreateSettingsPage<TfrmMainSettings>, &CreateSettingsPage<TRefusingPage>});
    TfrmBaseSettings* main = frame.Pages()[0];
    Child<QComboBox>(&frame, "cbbBaudRate")->setCurrentText("9600");
    std::string description;
    // The page enables the device with its current values (9600), not the stored ones.
    QCOMPARE(main->EnableDevice(description), 0);
    QVERIFY(driver.Enabled());
    QCOMPARE(driver.GetSettingValueInt("BaudRate"), 9600);
    // Disabling puts the stored 57600 back.
    main->DisableDevice();
    QVERIFY(!driver.Enabled());
    QCOMPARE(driver.GetSettingValueInt("BaudRate"), 57600);

    // The refusing page cannot save its values, so the enable fails with code 1020 and a
    // description, and the device stays off.
    QCOMPARE(frame.Pages()[1]->EnableDevice(description), 1020);
    QCOMPARE(description, std::string("Неверные параметры устройства"));
    QVERIFY(!driver.Enabled());
    frame.Pages()[1]->DisableDevice();
  }

  void debugLogItemsFollowTheSetting() {
    TDriver& driver = FRig->Driver();
    const std::string folder = driver.DeviceFolder();
    QVERIFY(!folder.empty());
    std::filesystem::create_directories(folder);
    // The log name depends on the folder and the current time, and is computed the same way the
    // window computes it.
    const std::string log = DebugLogFileName(folder, Clock().Now());
    std::ofstream(log) << "line\r\n";

    TWatchedFrame frame(driver, kMainPage);
    // Opening the menu refreshes item visibility, so it is opened again after the setting changes.
    OpenMenu(frame);
    QVERIFY(!MenuItem(frame, "miDebugLogs")->isVisible());
    driver.SetSettingValue("DebugLogEnabled", Variant(true));
    OpenMenu(frame);
    QVERIFY(MenuItem(frame, "miDebugLogs")->isVisible());
    // The current log is handed to ShellOpen by its full path.
    MenuItem(frame, "miOpenCurrentLog")->trigger();
    QCOMPARE(frame.Opened.size(), size_t(1));
    QCOMPARE(frame.Opened[0], log);

    // The file dialog is modal, so its answer is queued first. The path it selects is what gets
    // opened.
    WhenModalOf<QFileDialog>([&log](QFileDialog* dialog) {
      dialog->selectFile(QString::fromStdString(log));
      static_cast<QDialog*>(dialog)->accept();
    });
    MenuItem(frame, "miOpenLogFolder")->trigger();
    QCOMPARE(frame.Opened.size(), size_t(2));
    QCOMPARE(frame.Opened[1], log);

    // Before the device was enabled with its folder, the log is in the default folder.
    std::filesystem::remove(log);
    // With the device's log removed, the window looks in the default folder. In init that folder
    // was pointed into the test's temporary directory.
    const std::string defaultLog = DebugLogFileName(GetDefaultLogFolder(), Clock().Now());
    std::ofstream(defaultLog) << "line\r\n";
    MenuItem(frame, "miOpenCurrentLog")->trigger();
    QCOMPARE(frame.Opened.size(), size_t(3));
    QCOMPARE(frame.Opened[2], defaultLog);

    std::filesystem::remove(defaultLog);
    TBoxSeen seen;
    AnswerMessageBox(seen);
    MenuItem(frame, "miOpenCurrentLog")->trigger();
    // With no log in either folder, the window shows an information box instead of opening
    // anything.
    QCOMPARE(seen.Text, QString("Отладочный лог не найден!"));
    QCOMPARE(seen.Icon, QMessageBox::Information);
  }

  void helpShowsThePopupTexts() {
    TDriver& driver = FRig->Driver();
    TWatchedFrame frame(driver, kMainPage);
    QVERIFY(!MenuItem(frame, "miHelp")->isVisible());  // no help file beside the library
    // Each widget carries its own help text; the tool button's help lists the extra functions.
    QCOMPARE(HelpTextFor(Child<QPushButton>(&frame, "btnOK")),
             QString("Сохранить настройки и закрыть окно"));
    QCOMPARE(HelpTextFor(Child<QPushButton>(&frame, "btnCancel")),
             QString("Закрыть окно без сохранения настроек"));
    QVERIFY(HelpTextFor(Child<QToolButton>(&frame, "btnAdditional"))
                .startsWith("Дополнительные функции: \n - Установка"));
    QCOMPARE(HelpTextFor(Child<QComboBox>(&frame, "cbbModel")), QString("Модель ФР"));
    QCOMPARE(HelpTextFor(frame.PageControl()),
             QString("Настройка параметров и подробная информация о драйвере"));

    frame.show();
    // The window must be active so that F1 reaches the widget that has the focus.
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    QPushButton* cancel = Child<QPushButton>(&frame, "btnCancel");
    cancel->setFocus();
    QTest::keyClick(&frame, Qt::Key_F1);
    // F1 shows a label named "HelpPopup" inside the frame, holding the focused button's help.
    auto* popup = frame.findChild<QLabel*>("HelpPopup");
    QVERIFY(popup != nullptr);
    QCOMPARE(popup->text(), QString("Закрыть окно без сохранения настроек"));
    QCOMPARE(popup->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xEE));
    QCOMPARE(popup->contentsMargins(), QMargins(5, 5, 5, 5));
    popup->close();
  }

  void informationTabAndHeader() {
    TDriver& driver = FRig->Driver();
    TWatchedFrame frame(driver, kMainPage);
    const TDeviceInfoStruct& info = driver.DeviceInfo();
    QWidget* tab = Child<QWidget>(&frame, "tsInfo");
    QStringList texts;
    for (QLabel* l : tab->findChildren<QLabel*>()) texts << l->text();
    // Each caption must appear as the text of some label on the information tab.
    for (const char* caption :
         {"Тип:", "Модель:", "Версия:", "Разработчик:", "Описание:", "Контактная информация:"})
      QVERIFY2(texts.contains(caption), caption);
    QVERIFY(texts.contains(QString::fromStdString(DeviceTypeCaption("FiscalPrinter"))));
    QVERIFY(texts.contains(QString::fromStdString(info.Description)));
    // The version is shown as major.minor.build, for example 1.2.3.
    QCOMPARE(
        Child<QLabel>(&frame, "lblVersion")->text(),
        QString("%1.%2.%3").arg(info.MajorVersion).arg(info.MinorVersion).arg(info.BuildVersion));
    // Each contact line is a caption, a tab and a value, ending with CR LF.
    QCOMPARE(ContactText(info), "E-mail:\t" + info.CI_email + "\r\nWeb:\t" + info.CI_www +
                                    "\r\nТел:\t" + info.CI_Phones + "\r\nАдрес:\t" +
                                    info.CI_address + "\r\n");
    Child<QToolButton>(&frame, "btnLogo")->click();
    // The logo opens the web address, and nothing else.
    QCOMPARE(frame.Opened, std::vector<std::string>{info.CI_www});
  }

  void mainPageChecksTheLink() {
    TDriver& driver = FRig->Driver();
    TfrmCommonSettings frame(driver, kMainPage);
    frame.show();
    TBoxSeen seen;
    AnswerMessageBox(seen);
    QTest::mouseClick(Child<QPushButton>(&frame, "btnTestConnection"), Qt::LeftButton);
    // A working link shows a box titled "Связь установлена" with the serial number and firmware
    // type on separate lines.
    QCOMPARE(seen.Title, QString("Связь установлена"));
    QVERIFY(seen.Text.contains("\r\nЗаводской номер: "));
    QVERIFY(seen.Text.contains("\r\nТип прошивки: "));

    // A wrong password makes the same button show a critical box titled "Ошибка".
    Child<QLineEdit>(&frame, "edtPassword")->setText("QQQQ");
    TBoxSeen failed;
    AnswerMessageBox(failed);
    QTest::mouseClick(Child<QPushButton>(&frame, "btnTestConnection"), Qt::LeftButton);
    QCOMPARE(failed.Title, QString("Ошибка"));
    QCOMPARE(failed.Icon, QMessageBox::Critical);
  }

  void mainPageOpensTheServiceWindowOnTheSelectedPort() {
    TDriver& driver = FRig->Driver();
    // The device's own port is changed to 77, apart from the settings.
    driver.Device().SetPortNumber(77);
    TfrmCommonSettings frame(driver, kMainPage);
    frame.show();
    bool embedded = false;
    QStringList tabs;
    WhenModalOf<TfrmDeviceSettings>([&](TfrmDeviceSettings* w) {
      embedded = w->Embedded();
      for (int i = 0; i < w->PageControl()->count(); ++i) tabs << w->PageControl()->tabText(i);
      Child<QPushButton>(w, "btnClose")->click();
    });
    QTest::mouseClick(Child<QPushButton>(&frame, "btnDeviceSettings"), Qt::LeftButton);
    // The service window opens embedded, starts with the common tab and leaves out the connection
    // tab.
    QVERIFY(embedded);
    QCOMPARE(tabs.first(), QString("Общие параметры"));
    QVERIFY(!tabs.contains("Параметры связи"));
    // After the window closes, the device is on the register's port, the one selected on the page,
    // not 77.
    QCOMPARE(driver.Device().PortNumber(), FRig->Register().PortNumber());
  }

 private:
  // Holds the temporary folder that the log-folder variable points to; it is rebuilt for each test
  // in init.
  std::unique_ptr<QTemporaryDir> FAppData;
  // Supplies the driver, its dispatch object and the virtual register; it is rebuilt for each test
  // in init.
  std::unique_ptr<TDriverOnRegister> FRig;
};

int main(int argc, char** argv) {
  // Called before QApplication is built, since Qt picks its platform plugin when the application
  // object is created.
  UseOffscreenPlatform();
  // A window nobody answers fails its test instead of hanging the run.
  qputenv("QTEST_FUNCTION_TIMEOUT", "60000");
  QApplication app(argc, argv);
  SettingsWindowTest test;
  // Runs every private slot of the test object in turn, passing the command line through to QTest.
  return QTest::qExec(&test, argc, argv);
}

#include "settings_window_test.moc"
