// The register's service window as a person uses it: every page read and written, checked on
// the wire and in the register's setting tables; the service buttons; the standalone window's
// connection file; the standalone window as the program opens it.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "ui/device_settings.h"
#include "ui_fixture.h"

using namespace korund;
using namespace korund::test;

namespace {

template <class T>
T* Child(QWidget* parent, const char* name) {
  // qFatal ends the whole run when a named child is missing, so a renamed widget stops the tests
  // loudly instead of leaving a null pointer to be dereferenced.
  T* child = parent->findChild<T*>(name);
  if (child == nullptr) qFatal("no child %s", name);
  return child;
}

// Switching to a page is what makes the window read it from the register, as the wire traffic
// after each call shows.
void ShowPage(TfrmDeviceSettings& window, const char* name) {
  window.PageControl()->setCurrentWidget(Child<QWidget>(&window, name));
}

void Click(TfrmDeviceSettings& window, const char* button) {
  QTest::mouseClick(Child<QPushButton>(&window, button), Qt::LeftButton);
}

QString Cell(TfrmDeviceSettings& window, const char* grid, int row, int column) {
  QTableWidgetItem* item = Child<QTableWidget>(&window, grid)->item(row, column);
  // A cell with no item reads as an empty string.
  return item == nullptr ? QString() : item->text();
}

void SetCell(TfrmDeviceSettings& window, const char* grid, int row, int column,
             const QString& text) {
  // The cell must already have an item; this dereferences it unchecked.
  Child<QTableWidget>(&window, grid)->item(row, column)->setText(text);
}

// Keeps only the row indices of the writes, in wire order.
std::vector<int> Indexes(const std::vector<std::pair<int, std::string>>& writes) {
  std::vector<int> indexes;
  for (const auto& w : writes) indexes.push_back(w.first);
  return indexes;
}

}  // namespace

// Each private slot is a test function; init and cleanup run around every one, giving it a fresh
// register rig and its own app-data folder.
class ServiceWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The standalone window's connection file goes to a folder of the test's own.
    FAppData = std::make_unique<QTemporaryDir>();
    // The variable is set before the rig is built, and cleanup undoes the steps in reverse order.
    qputenv("KORUND_COMMON_APPDATA", FAppData->path().toUtf8());
    FRig = std::make_unique<TDriverOnRegister>();
  }
  void cleanup() {
    // Modal watchers are stopped first, then the rig is freed, and only then are the variable and
    // the temporary folder removed.
    StopModalWatchers();
    FRig.reset();
    qunsetenv("KORUND_COMMON_APPDATA");
    FAppData.reset();
  }

  void embeddedWindowReadsTheFirstPageAtOnce() {
    // 37 = 1 + 4 + 32. List items 0 to 3 show bits 0, 1, 2 and 5 of table 1 and item 4 shows table
    // 4, so the checks read true, false, true, true, true.
    FRig->SetTable(1, 0, "37");  // bits 0, 2 and 5
    FRig->SetTable(4, 0, "1");
    TfrmDeviceSettings window = Embedded();
    QStringList tabs;
    for (int i = 0; i < window.PageControl()->count(); ++i)
      tabs << window.PageControl()->tabText(i);
    QCOMPARE(tabs, QStringList({"Общие параметры", "Текст в чеке", "Виды оплат", "Налоги",
                                "Параметры сети", "Прочее"}));
    // Each page's progress step is 100 divided by the number of values it reads, rounded down: two
    // reads here give 50.
    QCOMPARE(window.ProgressStep(), 50);
    auto* list = Child<QListWidget>(&window, "chklstCommonParams");
    QList<bool> checked;
    for (int i = 0; i < list->count(); ++i) checked << (list->item(i)->checkState() == Qt::Checked);
    QCOMPARE(checked, QList<bool>({true, false, true, true, true}));
    QVERIFY(Child<QPushButton>(&window, "btnSave")->isEnabled());
    // The page is read on construction, and the device is left closed afterwards.
    QVERIFY(!FRig->Device().Opened());
  }

  void savingCommonParamsWritesTheBits() {
    TfrmDeviceSettings window = Embedded();
    auto* list = Child<QListWidget>(&window, "chklstCommonParams");
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked);  // "Полная отрезка чека"
    // TakeWire empties the recorded traffic, so the next take holds only what the save sent.
    FRig->TakeWire();
    Click(window, "btnSave");
    const auto wire = FRig->TakeWire();
    // Only item 1 gives bit 1, which is 2 in table 1, and 0 in table 4; adding items 3 and 4 later
    // gives 32 + 2 = 34 and 1.
    QCOMPARE(FRig->TableWrites(wire, 1), (std::vector<std::pair<int, std::string>>{{0, "2"}}));
    QCOMPARE(FRig->TableWrites(wire, 4), (std::vector<std::pair<int, std::string>>{{0, "0"}}));
    QCOMPARE(FRig->Table(1, 0), std::string("2"));
    QCOMPARE(FRig->Table(4, 0), std::string("0"));

    list->item(3)->setCheckState(Qt::Checked);  // bit 5
    list->item(4)->setCheckState(Qt::Checked);
    Click(window, "btnSave");
    QCOMPARE(FRig->Table(1, 0), std::string("34"));
    QCOMPARE(FRig->Table(4, 0), std::string("1"));
  }

  void textPageReadsNineRowsAndWritesThemTrimmed() {
    FRig->SetTable(31, 4, "ПРИХОДИТЕ ЕЩЁ");
    TfrmDeviceSettings window = Embedded();
    FRig->TakeWire();
    ShowPage(window, "tsTextParams");
    // Nine reads give 100 / 9 = 11, and nine wire entries tagged "11" are expected.
    QCOMPARE(window.ProgressStep(), 11);
    const auto reads = FRig->TakeWire();
    QCOMPARE(FRig->CountOf(reads, "11"), 9);
    QCOMPARE(Cell(window, "strngrdOrgName", 0, 0), QString("ООО \"ВИРТУАЛЬНАЯ КАССА\""));
    QCOMPARE(Cell(window, "strngrdOrgAddress", 0, 0), QString("г. Москва, ул. Тестовая, д. 1"));
    QCOMPARE(Cell(window, "strngrdFooter", 4, 0), QString("ПРИХОДИТЕ ЕЩЁ"));

    // Name rows go to table 30 rows 0 and 1 and address rows to rows 2 and 3, so address row 1
    // lands at 30,3; footer rows go to table 31. Spaces, tabs and newlines at both ends are cut
    // before writing.
    SetCell(window, "strngrdOrgName", 1, 0, "  \tИП Иванов \n");
    SetCell(window, "strngrdOrgAddress", 1, 0, "офис 2");
    SetCell(window, "strngrdFooter", 0, 0, "ЖДЁМ ВАС");
    Click(window, "btnSave");
    const auto wire = FRig->TakeWire();
    // A save writes every row of the page, not just the edited ones.
    QCOMPARE(Indexes(FRig->TableWrites(wire, 30)), (std::vector<int>{0, 1, 2, 3}));
    QCOMPARE(Indexes(FRig->TableWrites(wire, 31)), (std::vector<int>{0, 1, 2, 3, 4}));
    QCOMPARE(FRig->Table(30, 1), std::string("ИП Иванов"));
    QCOMPARE(FRig->Table(30, 3), std::string("офис 2"));
    QCOMPARE(FRig->Table(31, 0), std::string("ЖДЁМ ВАС"));
  }

  void paymentKindsAreWrittenFromOneNotZero() {
    TfrmDeviceSettings window = Embedded();
    ShowPage(window, "tsPayments");
    // Rows 0 to 15 are 16 reads, giving a step of 6.
    QCOMPARE(window.ProgressStep(), 6);
    QCOMPARE(Cell(window, "strngrdPayments", 0, 0), QString("0"));
    QCOMPARE(Cell(window, "strngrdPayments", 15, 0), QString("15"));
    QCOMPARE(Cell(window, "strngrdPayments", 0, 1), QString("НАЛИЧНЫМИ"));
    QCOMPARE(Cell(window, "strngrdPayments", 1, 1), QString("ЭЛЕКТРОННЫМИ"));
    // Kinds the register holds empty stay empty, not the name read before them.
    QCOMPARE(Cell(window, "strngrdPayments", 5, 1), QString());
    QCOMPARE(Cell(window, "strngrdPayments", 15, 1), QString());
    // Row 0 is edited, but the save writes only indices 1 to 15, so table 32 row 0 keeps its name;
    // row 8 was empty and stays empty.
    SetCell(window, "strngrdPayments", 0, 1, "ИЗМЕНЕНО");
    SetCell(window, "strngrdPayments", 7, 1, "БОНУСЫ");
    FRig->TakeWire();
    Click(window, "btnSave");
    const auto writes = FRig->TableWrites(FRig->TakeWire(), 32);
    std::vector<int> expected;
    for (int i = 1; i <= 15; ++i) expected.push_back(i);
    QCOMPARE(Indexes(writes), expected);
    QCOMPARE(FRig->Table(32, 0), std::string("НАЛИЧНЫМИ"));
    QCOMPARE(FRig->Table(32, 1), std::string("ЭЛЕКТРОННЫМИ"));
    QCOMPARE(FRig->Table(32, 7), std::string("БОНУСЫ"));
    QCOMPARE(FRig->Table(32, 8), std::string());
  }

  void taxPageReadsTwelveValuesWithStepsOfEight() {
    TfrmDeviceSettings window = Embedded();
    FRig->TakeWire();
    ShowPage(window, "tsTaxParams");
    // Twelve reads, six names in table 40 and six rates in table 41, give a step of 8 and reach
    // 96.
    QCOMPARE(window.ProgressStep(), 8);
    QCOMPARE(window.ProgressReached(), 96);
    const auto reads = FRig->TakeWire();
    QCOMPARE(FRig->CountOf(reads, "11"), 12);
    auto* grid = Child<QTableWidget>(&window, "strngrdTaxParams");
    QCOMPARE(grid->horizontalHeaderItem(1)->text(), QString(" Наименование"));
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QString(" Ставка"));
    QCOMPARE(Cell(window, "strngrdTaxParams", 5, 0), QString("5"));
    QCOMPARE(Cell(window, "strngrdTaxParams", 0, 1), QString("НДС 20%"));
    QCOMPARE(Cell(window, "strngrdTaxParams", 5, 1), QString("БЕЗ НДС"));
    QCOMPARE(Cell(window, "strngrdTaxParams", 1, 2), QString("10"));
    SetCell(window, "strngrdTaxParams", 4, 1, "НДС 5%");
    // " 5 " is written to table 41 trimmed to "5".
    SetCell(window, "strngrdTaxParams", 4, 2, " 5 ");
    Click(window, "btnSave");
    const auto wire = FRig->TakeWire();
    QCOMPARE(FRig->TableWrites(wire, 40).size(), size_t(6));
    QCOMPARE(FRig->TableWrites(wire, 41).size(), size_t(6));
    QCOMPARE(FRig->Table(40, 4), std::string("НДС 5%"));
    QCOMPARE(FRig->Table(41, 4), std::string("5"));
  }

  // Each row names a page, one of its edits, the table that edit reads and writes at index 0, and
  // the page's step: six network fields give 16, three other fields give 33.
  void networkAndOtherPagesMapToTheirTables_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("step");
    QTest::newRow("IP address") << "tsNetworkParams"
                                << "edtIpAddress" << 73 << 16;
    QTest::newRow("mask") << "tsNetworkParams"
                          << "edtMask" << 74 << 16;
    QTest::newRow("gateway") << "tsNetworkParams"
                             << "edtGateway" << 75 << 16;
    QTest::newRow("DNS") << "tsNetworkParams"
                         << "edtDNS" << 76 << 16;
    QTest::newRow("server") << "tsNetworkParams"
                            << "edtOfdUrl" << 77 << 16;
    QTest::newRow("server port") << "tsNetworkParams"
                                 << "edtOfdPort" << 78 << 16;
    QTest::newRow("operator INN") << "tsOther"
                                  << "edtOfdInn" << 71 << 33;
    QTest::newRow("QR code") << "tsOther"
                             << "edtQrCodeData" << 72 << 33;
    QTest::newRow("logical number") << "tsOther"
                                    << "edtECRNumber" << 10 << 33;
  }

  void networkAndOtherPagesMapToTheirTables() {
    QFETCH(QString, page);
    QFETCH(QString, edit);
    QFETCH(int, table);
    QFETCH(int, step);
    FRig->SetTable(table, 0, "42");
    TfrmDeviceSettings window = Embedded();
    ShowPage(window, page.toUtf8().constData());
    QCOMPARE(window.ProgressStep(), step);
    auto* line = Child<QLineEdit>(&window, edit.toUtf8().constData());
    QCOMPARE(line->text(), QString("42"));
    // An empty value reads as empty text, whatever the page read before it.
    FRig->SetTable(table, 0, "");
    // ReadPage rereads the shown page without switching tabs.
    window.ReadPage();
    QCOMPARE(line->text(), QString());
    line->setText(" 77 ");
    FRig->TakeWire();
    // " 77 " goes out trimmed, and index 0 is the only write to the table.
    Click(window, "btnSave");
    QCOMPARE(FRig->TableWrites(FRig->TakeWire(), table),
             (std::vector<std::pair<int, std::string>>{{0, "77"}}));
    QCOMPARE(FRig->Table(table, 0), std::string("77"));
  }

  void aFailedReadShowsTheErrorAndKeepsSavingOff() {
    TfrmDeviceSettings window = Embedded();
    window.show();
    // With the virtual register stopped, the next page read fails.
    FRig->Register().Stop();
    TBoxSeen seen;
    // The next message box is recorded into seen and answered.
    AnswerMessageBox(seen);
    ShowPage(window, "tsPayments");
    QVERIFY(seen.Shown);
    QCOMPARE(seen.Title, QString("Ошибка"));
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QVERIFY(!seen.Text.isEmpty());
    QVERIFY(window.isVisible());
    // After a failed read, Save stays disabled and Read enabled, the window stays open and the
    // device closed; calling SavePage directly then sends nothing.
    QVERIFY(!Child<QPushButton>(&window, "btnSave")->isEnabled());
    QVERIFY(Child<QPushButton>(&window, "btnRead")->isEnabled());
    QVERIFY(!FRig->Device().Opened());
    FRig->TakeWire();
    window.SavePage();
    QVERIFY(FRig->TakeWire().empty());
  }

  void embeddedWindowWorksOnItsOwnPort() {
    FRig->Device().SetPortNumber(77);
    FRig->Device().SetBaudRateAsInt(9600);
    TfrmDeviceSettings window(FRig->Device(), FRig->Register().PortNumber(), 57600, "ZQXW");
    // The window moves the device from port 77 onto the port it was given.
    QCOMPARE(FRig->Device().PortNumber(), FRig->Register().PortNumber());
    QVERIFY(Child<QPushButton>(&window, "btnSave")->isEnabled());
  }

  void checkingTheLinkShowsTheRegisterIdentity() {
    auto standalone = Standalone();
    TfrmDeviceSettings& window = *standalone;
    QCOMPARE(window.PageControl()->tabText(0), QString("Параметры связи"));
    // The standalone window opens on the connection page, with Read disabled.
    QVERIFY(!Child<QPushButton>(&window, "btnRead")->isEnabled());
    TBoxSeen seen;
    AnswerMessageBox(seen);
    Click(window, "btnTestConnection");
    QCOMPARE(seen.Title, QString("Информация о ККМ"));
    QCOMPARE(seen.Icon, QMessageBox::Information);
    for (const char* label : {"Заводской номер", "Идентификатор прошивки", "ИНН",
                              "Дата регистрации", "РНМ", "Тип прошивки"})
      QVERIFY2(seen.Text.contains(QString("\r\n") + label + ": "), label);
    QVERIFY(!FRig->Device().Opened());
  }

  void standaloneWindowNeedsAPort() {
    auto standalone = Standalone();
    TfrmDeviceSettings& window = *standalone;
    ShowPage(window, "tsOther");
    // With no port chosen, the settlements button reports "Не выбран порт" and switches to the
    // connection page.
    Child<QComboBox>(&window, "cbbPortNumber")->setCurrentIndex(-1);
    TBoxSeen seen;
    AnswerMessageBox(seen);
    Click(window, "btnSettlemetsReport");
    QCOMPARE(seen.Text, QString("Не выбран порт"));
    QCOMPARE(window.PageControl()->currentWidget(), Child<QWidget>(&window, "tsConnectionParams"));
  }

  void standaloneWindowKeepsItsConnectionFile() {
    const QString port = QString("COM%1").arg(FRig->Register().PortNumber());
    {
      // The folder is created before QSettings writes the connection file there.
      std::filesystem::create_directories(FAppData->path().toStdString() + "/fr_korundonline");
      QSettings ini(QString::fromStdString(TfrmDeviceSettings::ConnectionIniFileName()),
                    QSettings::IniFormat);
      ini.setValue("common_settings/port", port);
      ini.setValue("common_settings/baud", "115200");
      ini.setValue("common_settings/password", "ABCDEF");
    }
    {
      TfrmDeviceSettings window(FRig->Device());
      QCOMPARE(Child<QComboBox>(&window, "cbbPortNumber")->currentText(), port);
      QCOMPARE(Child<QComboBox>(&window, "cbbBaudRate")->currentText(), QString("115200"));
      // The stored password "ABCDEF" is shown cut to its first four characters.
      QCOMPARE(Child<QLineEdit>(&window, "edtPassword")->text(), QString("ABCD"));
      Child<QComboBox>(&window, "cbbBaudRate")->setCurrentText("57600");
      Child<QLineEdit>(&window, "edtPassword")->setText("ZQXW");
      // Closing saves the edited baud rate and password; the port is written back unchanged.
      Click(window, "btnClose");
    }
    QSettings ini(QString::fromStdString(TfrmDeviceSettings::ConnectionIniFileName()),
                  QSettings::IniFormat);
    QCOMPARE(ini.value("common_settings/port").toString(), port);
    QCOMPARE(ini.value("common_settings/baud").toString(), QString("57600"));
    QCOMPARE(ini.value("common_settings/password").toString(), QString("ZQXW"));
  }

  // `korund settings --service`: the window module opens the window on its own, on a protocol
  // object of the program's, with the connection it kept.
  void theProgramOpensTheStandaloneWindowThroughTheModule() {
    const QString port = QString("COM%1").arg(FRig->Register().PortNumber());
    std::filesystem::create_directories(FAppData->path().toStdString() + "/fr_korundonline");
    QSettings(QString::fromStdString(TfrmDeviceSettings::ConnectionIniFileName()),
              QSettings::IniFormat)
        .setValue("common_settings/port", port);
    bool standalone = false;
    QString firstPage, selectedPort;
    // Once the window goes modal, the callback records what it shows and presses Close, which lets
    // RunServiceWindow return.
    WhenModalOf<TfrmDeviceSettings>([&](TfrmDeviceSettings* w) {
      standalone = !w->Embedded();
      firstPage = w->PageControl()->tabText(0);
      selectedPort = Child<QComboBox>(w, "cbbPortNumber")->currentText();
      Child<QPushButton>(w, "btnClose")->click();
    });
    std::FILE* err = std::tmpfile();
    // Success returns 0 and leaves err empty.
    QCOMPARE(RunServiceWindow(err), 0);
    std::rewind(err);
    char text[256] = {};
    QCOMPARE(std::fread(text, 1, sizeof text - 1, err), size_t(0));
    std::fclose(err);
    QVERIFY(standalone);
    QCOMPARE(firstPage, QString("Параметры связи"));
    QCOMPARE(selectedPort, port);
  }

  void serviceButtonsSendTheirCommands() {
    TfrmDeviceSettings window = Embedded();
    FRig->TakeWire();
    TBoxSeen declined;
    // Answering "Нет" to the confirmation sends nothing tagged "14"; "Да" then sends exactly one.
    AnswerMessageBox(declined, "Нет");
    Click(window, "btnSetDateTime");
    QCOMPARE(declined.Title, QString("Установка даты и времени"));
    QCOMPARE(declined.Text,
             QString("Дата и время ФР будут синхронизированы с компьютером. Продолжить?"));
    QCOMPARE(FRig->CountOf(FRig->TakeWire(), "14"), 0);
    TBoxSeen accepted;
    AnswerMessageBox(accepted, "Да");
    Click(window, "btnSetDateTime");
    QCOMPARE(FRig->CountOf(FRig->TakeWire(), "14"), 1);

    Click(window, "btnXReport");
    // Each service button must send exactly one wire entry with its own tag.
    QCOMPARE(FRig->CountOf(FRig->TakeWire(), "20"), 1);
    ShowPage(window, "tsOther");
    Child<QLineEdit>(&window, "edtDocNum")->setText("1");
    FRig->TakeWire();
    Click(window, "btnPrintDocCopy");
    const auto copy = FRig->TakeWire();
    QCOMPARE(FRig->CountOf(copy, "73"), 1);
    Child<QLineEdit>(&window, "edtCashier")->setText("Петрова");
    Click(window, "btnSettlemetsReport");
    const auto report = FRig->TakeWire();
    QCOMPARE(FRig->CountOf(report, "59"), 1);
  }

  void aDocumentNumberThatIsNoNumberIsRefused() {
    TfrmDeviceSettings window = Embedded();
    ShowPage(window, "tsOther");
    Child<QLineEdit>(&window, "edtDocNum")->setText("");
    FRig->TakeWire();
    TBoxSeen seen;
    AnswerMessageBox(seen);
    Click(window, "btnPrintDocCopy");
    // The empty document number is refused with the conversion message before anything is sent,
    // and the device stays closed.
    QCOMPARE(seen.Text, QString("'' is not a valid integer value"));
    QCOMPARE(FRig->CountOf(FRig->TakeWire(), "73"), 0);
    QVERIFY(!FRig->Device().Opened());
  }

 private:
  // A prvalue return, so guaranteed copy elision builds the window in the caller's variable with
  // no copy or move.
  TfrmDeviceSettings Embedded() {
    return TfrmDeviceSettings(FRig->Device(), FRig->Register().PortNumber(), 57600, "ZQXW");
  }
  // The port combo is preset to "COM" plus the register's port.
  std::unique_ptr<TfrmDeviceSettings> Standalone() {
    auto window = std::make_unique<TfrmDeviceSettings>(FRig->Device());
    Child<QComboBox>(window.get(), "cbbPortNumber")
        ->setCurrentText(QString("COM%1").arg(FRig->Register().PortNumber()));
    return window;
  }

  std::unique_ptr<QTemporaryDir> FAppData;
  std::unique_ptr<TDriverOnRegister> FRig;
};

int main(int argc, char** argv) {
  // The offscreen platform is chosen before QApplication exists, so the tests need no display.
  UseOffscreenPlatform();
  // A window nobody answers fails its test instead of hanging the run.
  qputenv("QTEST_FUNCTION_TIMEOUT", "60000");
  QApplication app(argc, argv);
  ServiceWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "service_window_test.moc"
