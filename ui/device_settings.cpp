/*
 * Builds a modal window that reads and writes a fiscal register's setting tables one tab at a
 * time. In the standalone form a connection tab comes first; in the embedded form port, speed and
 * password come from the caller. Six table pages follow, each registered in FPages with its read
 * and save functions and a progress step. Showing a page reads it at once, and the write button is
 * enabled only after the shown page was read without error. Every device call goes through
 * RunAction, which enables the device, runs the work, disables it and shows any std::exception in
 * a message box. While that runs, FBusy locks the buttons, the tab bar and closing.
 */
#include "ui/device_settings.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <charconv>
#include <filesystem>

#include "core/clock.h"
#include "core/debug_log.h"
#include "core/exception.h"
#include "core/value_text.h"
#include "fiscal/driver.h"
#include "protocol/device.h"
#include "ui/application.h"
#include "ui/com_ports.h"
#include "ui/main_settings.h"
#include "ui/message_box.h"

namespace korund {

namespace {

// Pixel widths for the number column shared by the payment and tax grids, and for the tax grid's
// rate column.
constexpr int kNumberColumnWidth = 24;
constexpr int kRateColumnWidth = 70;

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

std::string Std(const QString& s) {
  return s.toStdString();
}

// Only an exact match changes the selection, so a text that is not in the list leaves the current
// item as it was. For example, a saved port that is no longer present keeps the first port
// selected.
void SelectText(QComboBox* list, const QString& text) {
  const int index = list->findText(text, Qt::MatchExactly);
  if (index >= 0) list->setCurrentIndex(index);
}

// The pattern allows only ASCII digits and also accepts an empty field, so code that reads these
// fields must still handle empty text.
QLineEdit* DigitsEdit(const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  return edit;
}

// A grid of text rows with one editable column and no headings, as tall as its rows.
QTableWidget* TextGrid(const char* name, int rows, QWidget* parent) {
  auto* grid = new QTableWidget(rows, 1, parent);
  grid->setObjectName(name);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < rows; ++r) grid->setItem(r, 0, new QTableWidgetItem);
  // The height is the row height times the row count plus both frame edges, because the headers
  // are hidden and the scroll bars are off. With 30-pixel rows and a 1-pixel frame, two rows give
  // 62 pixels.
  grid->setFixedHeight(grid->verticalHeader()->defaultSectionSize() * rows +
                       2 * grid->frameWidth());
  return grid;
}

// With only ItemIsEnabled set, the index cell can be neither edited nor selected.
QTableWidgetItem* NumberCell(int value) {
  auto* item = new QTableWidgetItem(QString::number(value));
  item->setFlags(Qt::ItemIsEnabled);
  item->setTextAlignment(Qt::AlignCenter);
  return item;
}

// A missing item reads as empty text, so a row that was never filled is written to the device as
// an empty string.
QString CellText(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item == nullptr ? QString() : item->text();
}

// Creates the item when the cell has none, so reading into a grid never depends on the cells built
// beforehand.
void SetCellText(QTableWidget* grid, int row, int column, const std::string& text) {
  QTableWidgetItem* item = grid->item(row, column);
  if (item == nullptr) grid->setItem(row, column, item = new QTableWidgetItem);
  item->setText(Text(text));
}

// Label and control pairs, one per row.
void AddRows(QGridLayout* grid, const std::vector<std::pair<const char*, QWidget*>>& rows,
             QWidget* parent, int firstRow = 0) {
  int row = firstRow;
  for (const auto& [caption, control] : rows) {
    auto* label = new QLabel(caption, parent);
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
    ++row;
  }
}

// Every byte up to and including the space counts as blank: NUL, tab, CR and LF all do. The cast
// to unsigned char keeps bytes of 0x80 and above, such as UTF-8 Cyrillic, from ever being trimmed.
bool IsBlankOrControl(unsigned char c) {
  return c <= ' ';
}

}  // namespace

// Strips blanks from both ends only. For example, "  Нал\r\n" becomes "Нал", and a string made
// only of blanks becomes empty.
std::string TrimText(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlankOrControl(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsBlankOrControl(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Build must come first because it creates the port combo that FillPortList fills and
// LoadConnectionIni selects in. The device is disabled before PageChanged runs. The first tab is
// the connection tab, which has no read function, so opening the window does not talk to the
// register.
TfrmDeviceSettings::TfrmDeviceSettings(TDevice& device, QWidget* parent)
    : QDialog(parent), FDevice(&device), FEmbedded(false) {
  Build();
  FillPortList(cbbPortNumber, "COM");
  LoadConnectionIni();
  FDevice->Disable();
  PageChanged();
}

// Port, speed and password go straight to the device, and no connection tab is built. The first
// tab is therefore "Общие параметры", and PageChanged reads it from the register as soon as the
// window is made.
TfrmDeviceSettings::TfrmDeviceSettings(TDevice& device, int32_t port, int32_t baud,
                                       const std::string& password, QWidget* parent)
    : QDialog(parent), FDevice(&device), FEmbedded(true) {
  FDevice->SetPortNumber(port);
  FDevice->SetBaudRateAsInt(baud);
  FDevice->SetConnectionPassword(password);
  Build();
  PageChanged();
}

void TfrmDeviceSettings::Build() {
  setObjectName("frmDeviceSettings");
  setWindowTitle("Настройки фискального регистратора");
  auto* layout = new QVBoxLayout(this);
  pcPages = new QTabWidget(this);
  pcPages->setObjectName("pcPages");
  // Every page's caption stays in view: the window is as wide as its tabs.
  pcPages->setUsesScrollButtons(false);
  layout->addWidget(pcPages, 1);

  // The connection tab has no read or save function, so both device buttons stay disabled while it
  // is shown.
  if (!FEmbedded) {
    tsConnectionParams = BuildConnectionPage();
    pcPages->addTab(tsConnectionParams, "Параметры связи");
    FPages.push_back({tsConnectionParams, 100 / 6, nullptr, nullptr});
  }
  // Step is the percentage the bar moves per device call, chosen so that one page's calls come
  // close to 100. Common takes 2 calls × 50, text 9 × 11 = 99, payments 16 × 6 = 96, tax 12 × 8 =
  // 96, network 6 × 16 = 96, and other 3 × 33 = 99.
  struct TPageDef {
    QWidget* (TfrmDeviceSettings::*Build)();
    const char* Caption;
    int32_t Step;
    void (TfrmDeviceSettings::*Read)();
    void (TfrmDeviceSettings::*Save)();
  };
  using F = TfrmDeviceSettings;
  const TPageDef pages[] = {
      {&F::BuildCommonPage, "Общие параметры", 50, &F::ReadCommonParams, &F::SaveCommonParams},
      {&F::BuildTextPage, "Текст в чеке", 100 / 9, &F::ReadTextParams, &F::SaveTextParams},
      {&F::BuildPaymentsPage, "Виды оплат", 100 / 16, &F::ReadPayments, &F::SavePayments},
      {&F::BuildTaxPage, "Налоги", 100 / 12, &F::ReadTaxParams, &F::SaveTaxParams},
      {&F::BuildNetworkPage, "Параметры сети", 16, &F::ReadNetworkParams, &F::SaveNetworkParams},
      {&F::BuildOtherPage, "Прочее", 33, &F::ReadOther, &F::SaveOther},
  };
  for (const TPageDef& def : pages) {
    QWidget* tab = (this->*def.Build)();
    pcPages->addTab(tab, def.Caption);
    // The member pointers are copied into locals so the lambdas capture values. `def` refers into
    // an array that ends with Build, so capturing it would leave the stored functions pointing at
    // a dead array.
    const auto read = def.Read;
    const auto save = def.Save;
    FPages.push_back(
        {tab, def.Step, [this, read] { (this->*read)(); }, [this, save] { (this->*save)(); }});
  }

  auto* bottom = new QHBoxLayout;
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName("pbProgress");
  pbProgress->setRange(0, 100);
  pbProgress->setTextVisible(false);
  pbProgress->hide();
  bottom->addWidget(pbProgress, 1);
  bottom->addStretch(0);
  btnRead = new QPushButton("Прочитать", this);
  btnRead->setObjectName("btnRead");
  btnSave = new QPushButton("Записать", this);
  btnSave->setObjectName("btnSave");
  btnClose = new QPushButton("Закрыть", this);
  btnClose->setObjectName("btnClose");
  // With auto-default off, pressing Enter in a field does not start a read or a write.
  for (QPushButton* b : {btnRead, btnSave, btnClose}) {
    b->setAutoDefault(false);
    bottom->addWidget(b);
  }
  layout->addLayout(bottom);

  connect(btnRead, &QPushButton::clicked, this, &TfrmDeviceSettings::ReadPage);
  connect(btnSave, &QPushButton::clicked, this, &TfrmDeviceSettings::SavePage);
  // Close goes through reject and therefore through done, where the busy check and the saving of
  // the connection settings happen.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  // The index is set before the signal is connected, and the constructors call PageChanged
  // themselves once the device has been set up.
  pcPages->setCurrentIndex(0);
  connect(pcPages, &QTabWidget::currentChanged, this, &TfrmDeviceSettings::PageChanged);
}

QWidget* TfrmDeviceSettings::BuildConnectionPage() {
  auto* tab = new QWidget;
  tab->setObjectName("tsConnectionParams");
  auto* grid = new QGridLayout(tab);
  cbbPortNumber = new QComboBox(tab);
  cbbPortNumber->setObjectName("cbbPortNumber");
  cbbBaudRate = new QComboBox(tab);
  cbbBaudRate->setObjectName("cbbBaudRate");
  for (const char* speed : kBaudRateItems) cbbBaudRate->addItem(speed);
  // This is the speed used until the ini file names another one.
  SelectText(cbbBaudRate, "57600");
  edtPassword = new QLineEdit(Text(std::string(kDefaultPassword)), tab);
  edtPassword->setObjectName("edtPassword");
  // The connection password is limited to four characters.
  edtPassword->setMaxLength(4);
  AddRows(grid,
          {{"Порт:", cbbPortNumber}, {"Скорость:", cbbBaudRate}, {"Пароль связи:", edtPassword}},
          tab);
  auto* test = new QPushButton("Проверка связи", tab);
  test->setObjectName("btnTestConnection");
  test->setAutoDefault(false);
  connect(test, &QPushButton::clicked, this, &TfrmDeviceSettings::TestConnection);
  // The test button sits under the three fields, and the stretch on the next row keeps the rows at
  // the top.
  grid->addWidget(test, 3, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(4, 1);
  return tab;
}

QWidget* TfrmDeviceSettings::BuildCommonPage() {
  auto* tab = new QWidget;
  tab->setObjectName("tsCommonParams");
  auto* layout = new QVBoxLayout(tab);
  chklstCommonParams = new QListWidget(tab);
  chklstCommonParams->setObjectName("chklstCommonParams");
  for (const char* caption :
       {"Уменьшенный межстрочный интервал", "Полная отрезка чека", "Печать графического логотипа",
        "Печать QR-кода на чеке", "Автоматическое открытие денежного ящика"}) {
    auto* item = new QListWidgetItem(caption, chklstCommonParams);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  // The list is sized to show all five options without scrolling, plus a small margin.
  chklstCommonParams->setFixedHeight(chklstCommonParams->sizeHintForRow(0) * 5 +
                                     2 * chklstCommonParams->frameWidth() + 4);
  layout->addWidget(chklstCommonParams);
  auto* buttons = new QHBoxLayout;
  const std::pair<const char*, void (TfrmDeviceSettings::*)()> actions[] = {
      {"Синхронизировать дату и время", &TfrmDeviceSettings::SyncDateTime},
      {"X - отчет", &TfrmDeviceSettings::XReport},
      {"Z - отчет", &TfrmDeviceSettings::ZReport}};
  const char* names[] = {"btnSetDateTime", "btnXReport", "btnZReport"};
  int i = 0;
  for (const auto& [caption, action] : actions) {
    auto* button = new QPushButton(caption, tab);
    button->setObjectName(names[i++]);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, action);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);
  return tab;
}

QWidget* TfrmDeviceSettings::BuildTextPage() {
  auto* tab = new QWidget;
  tab->setObjectName("tsTextParams");
  auto* layout = new QVBoxLayout(tab);
  strngrdOrgName = TextGrid("strngrdOrgName", 2, tab);
  strngrdOrgAddress = TextGrid("strngrdOrgAddress", 2, tab);
  strngrdFooter = TextGrid("strngrdFooter", 5, tab);
  const std::pair<const char*, QTableWidget*> grids[] = {
      {"Наименование организации:", strngrdOrgName},
      {"Адрес организации:", strngrdOrgAddress},
      {"Рекламный текст:", strngrdFooter}};
  for (const auto& [caption, grid] : grids) {
    layout->addWidget(new QLabel(caption, tab));
    layout->addWidget(grid);
  }
  layout->addStretch(1);
  return tab;
}

QWidget* TfrmDeviceSettings::BuildPaymentsPage() {
  auto* tab = new QWidget;
  tab->setObjectName("tsPayments");
  auto* layout = new QVBoxLayout(tab);
  strngrdPayments = new QTableWidget(16, 2, tab);
  strngrdPayments->setObjectName("strngrdPayments");
  strngrdPayments->horizontalHeader()->hide();
  strngrdPayments->verticalHeader()->hide();
  strngrdPayments->setColumnWidth(0, kNumberColumnWidth);
  strngrdPayments->horizontalHeader()->setStretchLastSection(true);
  strngrdPayments->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < 16; ++r) {
    strngrdPayments->setItem(r, 0, NumberCell(r));
    strngrdPayments->setItem(r, 1, new QTableWidgetItem);
  }
  strngrdPayments->setMinimumHeight(strngrdPayments->verticalHeader()->defaultSectionSize() * 16 +
                                    2 * strngrdPayments->frameWidth());
  layout->addWidget(strngrdPayments);
  return tab;
}

QWidget* TfrmDeviceSettings::BuildTaxPage() {
  auto* tab = new QWidget;
  tab->setObjectName("tsTaxParams");
  auto* layout = new QVBoxLayout(tab);
  strngrdTaxParams = new QTableWidget(6, 3, tab);
  strngrdTaxParams->setObjectName("strngrdTaxParams");
  strngrdTaxParams->setHorizontalHeaderLabels({"", " Наименование", " Ставка"});
  strngrdTaxParams->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  strngrdTaxParams->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  strngrdTaxParams->verticalHeader()->hide();
  strngrdTaxParams->setColumnWidth(0, kNumberColumnWidth);
  strngrdTaxParams->setColumnWidth(2, kRateColumnWidth);
  strngrdTaxParams->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strngrdTaxParams->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int r = 0; r < 6; ++r) {
    strngrdTaxParams->setItem(r, 0, NumberCell(r));
    strngrdTaxParams->setItem(r, 1, new QTableWidgetItem);
    strngrdTaxParams->setItem(r, 2, new QTableWidgetItem);
  }
  strngrdTaxParams->setFixedHeight(strngrdTaxParams->verticalHeader()->defaultSectionSize() * 6 +
                                   strngrdTaxParams->horizontalHeader()->sizeHint().height() +
                                   2 * strngrdTaxParams->frameWidth());
  layout->addWidget(strngrdTaxParams);
  layout->addStretch(1);
  return tab;
}

QWidget* TfrmDeviceSettings::BuildNetworkPage() {
  auto* tab = new QWidget;
  tab->setObjectName("tsNetworkParams");
  auto* grid = new QGridLayout(tab);
  edtIpAddress = new QLineEdit("0.0.0.0", tab);
  edtIpAddress->setObjectName("edtIpAddress");
  edtMask = new QLineEdit("255.255.255.0", tab);
  edtMask->setObjectName("edtMask");
  edtGateway = new QLineEdit("0.0.0.0", tab);
  edtGateway->setObjectName("edtGateway");
  edtDNS = new QLineEdit("0.0.0.0", tab);
  edtDNS->setObjectName("edtDNS");
  edtOfdUrl = new QLineEdit("ofd.invalid", tab);
  edtOfdUrl->setObjectName("edtOfdUrl");
  edtOfdPort = DigitsEdit("7790", tab);
  edtOfdPort->setObjectName("edtOfdPort");
  AddRows(grid,
          {{"IP-адрес:", edtIpAddress},
           {"Маска подсети:", edtMask},
           {"IP-адрес шлюза:", edtGateway},
           {"IP-адрес DNS:", edtDNS},
           {"URL ОФД-сервера:", edtOfdUrl},
           {"Порт ОФД-сервера:", edtOfdPort}},
          tab);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(6, 1);
  return tab;
}

QWidget* TfrmDeviceSettings::BuildOtherPage() {
  auto* tab = new QWidget;
  tab->setObjectName("tsOther");
  auto* layout = new QVBoxLayout(tab);
  auto* grid = new QGridLayout;
  edtOfdInn = new QLineEdit(tab);
  edtOfdInn->setObjectName("edtOfdInn");
  edtQrCodeData = new QLineEdit("t={TIME}&s={SUM}&fn={FN}&i={DN}&fp={DH}&n={DTYPE}", tab);
  edtQrCodeData->setObjectName("edtQrCodeData");
  edtQrCodeData->setMinimumWidth(
      edtQrCodeData->fontMetrics().horizontalAdvance(edtQrCodeData->text()) + 16);
  edtECRNumber = DigitsEdit("1", tab);
  edtECRNumber->setObjectName("edtECRNumber");
  AddRows(grid,
          {{"ИНН ОФД:", edtOfdInn},
           {"Содержание QR-кода:", edtQrCodeData},
           {"Логический номер ФР:", edtECRNumber}},
          tab);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  auto* group = new QGroupBox("Операции с ФН", tab);
  group->setObjectName("gbFN");
  auto* fn = new QGridLayout(group);
  edtDocNum = DigitsEdit("1", group);
  edtDocNum->setObjectName("edtDocNum");
  auto* copy = new QPushButton("Печать документа из архива ФН", group);
  copy->setObjectName("btnPrintDocCopy");
  edtCashier = new QLineEdit(group);
  edtCashier->setObjectName("edtCashier");
  auto* report = new QPushButton("Печать отчета о состоянии расчетов", group);
  report->setObjectName("btnSettlemetsReport");
  for (QPushButton* b : {copy, report}) b->setAutoDefault(false);
  fn->addWidget(new QLabel("№", group), 0, 0);
  fn->addWidget(edtDocNum, 0, 1);
  fn->addWidget(copy, 0, 2);
  fn->addWidget(new QLabel("Кассир:", group), 1, 0);
  fn->addWidget(edtCashier, 1, 1);
  fn->addWidget(report, 1, 2);
  fn->setColumnStretch(1, 1);
  connect(copy, &QPushButton::clicked, this, &TfrmDeviceSettings::PrintDocCopy);
  connect(report, &QPushButton::clicked, this, &TfrmDeviceSettings::SettlementsReport);
  layout->addWidget(group);
  layout->addStretch(1);
  return tab;
}

// Returns the entry whose tab is shown, or null when none matches. The pointer points into FPages,
// which does not change after Build, so it stays valid while the window lives.
const TfrmDeviceSettings::TPage* TfrmDeviceSettings::CurrentPage() const {
  for (const TPage& page : FPages)
    if (page.Tab == pcPages->currentWidget()) return &page;
  return nullptr;
}

// Clearing FReadPage disables writing until the new page has been read. The read is skipped while
// busy, which happens when ConnectDevice switches to the connection tab after a missing port.
void TfrmDeviceSettings::PageChanged() {
  const TPage* page = CurrentPage();
  if (page == nullptr) return;
  FProgressStep = page->Step;
  FReadPage = nullptr;
  UpdateButtons();
  if (page->Read && !FBusy) ReadPage();
}

void TfrmDeviceSettings::UpdateButtons() {
  const TPage* page = CurrentPage();
  btnRead->setEnabled(!FBusy && page != nullptr && page->Read);
  // Writing is allowed only for the page that was last read successfully and is still shown, so
  // the fields hold the register's values before they are sent back.
  btnSave->setEnabled(!FBusy && page != nullptr && page->Save && FReadPage == page);
  btnClose->setEnabled(!FBusy);
  pcPages->tabBar()->setEnabled(!FBusy);
}

// `done` is set only when the read returned without throwing. The second check rejects the result
// when the shown tab changed meanwhile, so a failed or interrupted read leaves writing disabled.
void TfrmDeviceSettings::ReadPage() {
  const TPage* page = CurrentPage();
  if (page == nullptr || !page->Read || FBusy) return;
  bool done = false;
  RunAction([&] {
    page->Read();
    done = true;
  });
  if (done && CurrentPage() == page) FReadPage = page;
  UpdateButtons();
}

void TfrmDeviceSettings::SavePage() {
  const TPage* page = CurrentPage();
  // Saving is possible only after the page was read.
  if (page == nullptr || !page->Save || FReadPage != page) return;
  // FReadPage is kept after a write, so the same page can be written again without another read.
  RunAction(page->Save);
}

// The FBusy guard matters because StepProgress processes events in the middle of an action. After
// a throw, the ReleaseDevice in the try is skipped, and ShowError performs it instead, so the
// device is disabled on both paths.
void TfrmDeviceSettings::RunAction(const std::function<void()>& action) {
  if (FBusy) return;
  FBusy = true;
  UpdateButtons();
  FProgressReached = 0;
  try {
    ConnectDevice();
    action();
    ReleaseDevice();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  FBusy = false;
  UpdateButtons();
}

// FWaitCursor keeps the override cursor from being pushed twice. In standalone mode a missing port
// moves to the connection tab, focuses the combo and throws before the device is touched.
// Otherwise password, speed and port are pushed to the device before Enable; for example, the text
// "57600" gives the speed 57600.
void TfrmDeviceSettings::ConnectDevice() {
  if (!FWaitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  FWaitCursor = true;
  pbProgress->setValue(0);
  pbProgress->show();
  if (!FEmbedded) {
    if (cbbPortNumber->currentIndex() < 0) {
      pcPages->setCurrentWidget(tsConnectionParams);
      cbbPortNumber->setFocus();
      throw Exception("Не выбран порт");
    }
    FDevice->SetConnectionPassword(Std(edtPassword->text()));
    FDevice->SetBaudRateAsInt(cbbBaudRate->currentText().toInt());
    FDevice->SetPortNumber(SelectedPortNumber(cbbPortNumber));
  }
  FDevice->Enable();
}

// The cursor is restored only when ConnectDevice set it, so a second call does not pop a cursor it
// never pushed.
void TfrmDeviceSettings::ReleaseDevice() {
  FDevice->Disable();
  pbProgress->hide();
  pbProgress->setValue(0);
  if (FWaitCursor) QApplication::restoreOverrideCursor();
  FWaitCursor = false;
}

// The value moves by the page's step and is capped at the maximum: with a step of 33 it goes 33,
// 66, 99. processEvents repaints the bar between device calls, and FBusy keeps the buttons from
// starting a second action meanwhile.
void TfrmDeviceSettings::StepProgress() {
  pbProgress->setValue(std::min(pbProgress->maximum(), pbProgress->value() + FProgressStep));
  FProgressReached = pbProgress->value();
  QCoreApplication::processEvents();
}

// The device is released before the modal box opens, so the port is not held while the box waits
// for the user.
void TfrmDeviceSettings::ShowError(const std::string& message) {
  ReleaseDevice();
  ErrorBox(this, message, "Ошибка");
}

// List items 0 to 3 show bits 0, 1, 2 and 5 of table 1 index 0, and item 4 shows bit 0 of table 4.
// For example, a byte of 0x25 has bits 0, 2 and 5 set, so items 0, 2 and 3 are checked.
void TfrmDeviceSettings::ReadCommonParams() {
  const uint8_t common = FDevice->ReadSettingTableByte(1, 0);
  StepProgress();
  const uint8_t drawer = FDevice->ReadSettingTableByte(4, 0);
  StepProgress();
  const int bits[] = {0, 1, 2, 5};
  for (int i = 0; i < 4; ++i)
    chklstCommonParams->item(i)->setCheckState((common >> bits[i]) & 1 ? Qt::Checked
                                                                       : Qt::Unchecked);
  chklstCommonParams->item(4)->setCheckState(drawer & 1 ? Qt::Checked : Qt::Unchecked);
}

// The byte is rebuilt from zero, so bits 3, 4, 6 and 7 of table 1 are always written as 0. With
// items 0 and 3 checked it writes 0x01 | 0x20 = 0x21. The drawer byte is written as exactly 0 or
// 1.
void TfrmDeviceSettings::SaveCommonParams() {
  auto checked = [this](int i) { return chklstCommonParams->item(i)->checkState() == Qt::Checked; };
  const int bits[] = {0, 1, 2, 5};
  uint8_t common = 0;
  for (int i = 0; i < 4; ++i)
    if (checked(i)) common |= static_cast<uint8_t>(1u << bits[i]);
  FDevice->WriteSettingTableByte(1, 0, common);
  StepProgress();
  FDevice->WriteSettingTableByte(4, 0, checked(4) ? 1 : 0);
  StepProgress();
}

namespace {

// Where each text row of "Текст в чеке" lives: grid row -> table and index.
struct TTextRow {
  int Row;
  uint8_t Table;
  uint8_t Index;
};
// Name and address share table 30, at indices 0–1 and 2–3, while the five footer rows are indices
// 0–4 of table 31.
constexpr TTextRow kNameRows[] = {{0, 30, 0}, {1, 30, 1}};
constexpr TTextRow kAddressRows[] = {{0, 30, 2}, {1, 30, 3}};
constexpr TTextRow kFooterRows[] = {{0, 31, 0}, {1, 31, 1}, {2, 31, 2}, {3, 31, 3}, {4, 31, 4}};

}  // namespace

// Makes nine reads in name, address, footer order, with one progress step each.
void TfrmDeviceSettings::ReadTextParams() {
  const std::pair<QTableWidget*, std::vector<TTextRow>> grids[] = {
      {strngrdOrgName, {std::begin(kNameRows), std::end(kNameRows)}},
      {strngrdOrgAddress, {std::begin(kAddressRows), std::end(kAddressRows)}},
      {strngrdFooter, {std::begin(kFooterRows), std::end(kFooterRows)}}};
  for (const auto& [grid, rows] : grids)
    for (const TTextRow& r : rows) {
      SetCellText(grid, r.Row, 0, FDevice->ReadSettingTableStr(r.Table, r.Index));
      StepProgress();
    }
}

// Each cell is trimmed before it is written, so blanks or line ends that were typed or pasted
// never reach the register.
void TfrmDeviceSettings::SaveTextParams() {
  const std::pair<QTableWidget*, std::vector<TTextRow>> grids[] = {
      {strngrdOrgName, {std::begin(kNameRows), std::end(kNameRows)}},
      {strngrdOrgAddress, {std::begin(kAddressRows), std::end(kAddressRows)}},
      {strngrdFooter, {std::begin(kFooterRows), std::end(kFooterRows)}}};
  for (const auto& [grid, rows] : grids)
    for (const TTextRow& r : rows) {
      FDevice->WriteSettingTableStr(r.Table, r.Index, TrimText(Std(CellText(grid, r.Row, 0))));
      StepProgress();
    }
}

// Reads all sixteen entries of table 32 into the text column, including kind 0.
void TfrmDeviceSettings::ReadPayments() {
  for (uint8_t i = 0; i < 16; ++i) {
    SetCellText(strngrdPayments, i, 1, FDevice->ReadSettingTableStr(32, i));
    StepProgress();
  }
}

void TfrmDeviceSettings::SavePayments() {
  // Kind 0 is the register's own cash kind: shown, never written.
  for (uint8_t i = 1; i < 16; ++i) {
    FDevice->WriteSettingTableStr(32, i, TrimText(Std(CellText(strngrdPayments, i, 1))));
    StepProgress();
  }
}

// Each tax row takes two reads: the name from table 40 into column 1 and the rate from table 41
// into column 2, both at the same index.
void TfrmDeviceSettings::ReadTaxParams() {
  for (uint8_t i = 0; i < 6; ++i) {
    SetCellText(strngrdTaxParams, i, 1, FDevice->ReadSettingTableStr(40, i));
    StepProgress();
    SetCellText(strngrdTaxParams, i, 2, FDevice->ReadSettingTableStr(41, i));
    StepProgress();
  }
}

void TfrmDeviceSettings::SaveTaxParams() {
  for (uint8_t i = 0; i < 6; ++i) {
    FDevice->WriteSettingTableStr(40, i, TrimText(Std(CellText(strngrdTaxParams, i, 1))));
    StepProgress();
    FDevice->WriteSettingTableStr(41, i, TrimText(Std(CellText(strngrdTaxParams, i, 2))));
    StepProgress();
  }
}

// The tables run consecutively from 73 in the order of the array: 73 for the IP address up to 78
// for the OFD port. Reordering the array moves every field to another table.
void TfrmDeviceSettings::ReadNetworkParams() {
  QLineEdit* edits[] = {edtIpAddress, edtMask, edtGateway, edtDNS, edtOfdUrl, edtOfdPort};
  uint8_t table = 73;
  for (QLineEdit* edit : edits) {
    // setText does not pass through the digits validator, so a value read into the port field is
    // shown exactly as the register holds it.
    edit->setText(Text(FDevice->ReadSettingTableStr(table++, 0)));
    StepProgress();
  }
}

// Uses the same table order as the read, with every value trimmed.
void TfrmDeviceSettings::SaveNetworkParams() {
  QLineEdit* edits[] = {edtIpAddress, edtMask, edtGateway, edtDNS, edtOfdUrl, edtOfdPort};
  uint8_t table = 73;
  for (QLineEdit* edit : edits) {
    FDevice->WriteSettingTableStr(table++, 0, TrimText(Std(edit->text())));
    StepProgress();
  }
}

// Each entry uses index 0 of its own table; the three reads at a step of 33 end at 99.
void TfrmDeviceSettings::ReadOther() {
  const std::pair<uint8_t, QLineEdit*> edits[] = {
      {71, edtOfdInn}, {72, edtQrCodeData}, {10, edtECRNumber}};
  for (const auto& [table, edit] : edits) {
    edit->setText(Text(FDevice->ReadSettingTableStr(table, 0)));
    StepProgress();
  }
}

void TfrmDeviceSettings::SaveOther() {
  const std::pair<uint8_t, QLineEdit*> edits[] = {
      {71, edtOfdInn}, {72, edtQrCodeData}, {10, edtECRNumber}};
  for (const auto& [table, edit] : edits) {
    FDevice->WriteSettingTableStr(table, 0, TrimText(Std(edit->text())));
    StepProgress();
  }
}

void TfrmDeviceSettings::TestConnection() {
  std::string text;
  bool done = false;
  // The identity text and the beep both run inside the same connection, and `done` is set only
  // when both succeeded.
  RunAction([&] {
    text = RegisterIdentityText(*FDevice);
    FDevice->Beep(30);
    done = true;
  });
  // The port is closed before the answer waits for the user.
  if (done) InfoBox(this, text, "Информация о ККМ");
}

void TfrmDeviceSettings::SyncDateTime() {
  // The question is asked while the device is already enabled and the wait cursor is shown.
  // Answering no still enables and then disables the device. The time sent is the computer's
  // current time from Clock.
  RunAction([&] {
    if (YesNoBox(this, "Дата и время ФР будут синхронизированы с компьютером. Продолжить?",
                 "Установка даты и времени"))
      FDevice->SetDateTime(Clock().Now());
  });
}

// The register prints reports only within a session ("Начало работы"), which the driver starts
// on its Enable; the window may be used before the driver was ever enabled. The clock sync and
// the table pages do without one, so a register whose clock is wrong can still be set right.
void TfrmDeviceSettings::XReport() {
  RunAction([&] {
    FDevice->StartSeans();
    FDevice->XReport();
  });
}

// Like the X report, it starts a session first; the empty string is passed on to the device
// unchanged.
void TfrmDeviceSettings::ZReport() {
  RunAction([&] {
    FDevice->StartSeans();
    FDevice->ZReport("");
  });
}

// The text must be non-empty, fully consumed and not negative. "12" prints document 12. An empty
// field, or a number beyond int32_t where from_chars reports out of range, throws inside
// RunAction, after the device was enabled, and ends up in the error box.
void TfrmDeviceSettings::PrintDocCopy() {
  RunAction([&] {
    const std::string text = Std(edtDocNum->text());
    int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number < 0)
      throw Exception("'" + text + "' is not a valid integer value");
    FDevice->FNDocumentCopy(static_cast<uint32_t>(number));
  });
}

// The cashier name is passed on as typed, without trimming.
void TfrmDeviceSettings::SettlementsReport() {
  RunAction([&] {
    FDevice->StartSeans();
    FDevice->SettlementsCurrStatusReport(Std(edtCashier->text()));
  });
}

std::string TfrmDeviceSettings::ConnectionIniFileName() {
  return CommonAppDataFolder() + "fr_korundonline/settings.ini";
}

// Missing keys fall back to COM1, 57600 and the default password. A file that does not exist is
// not a link, so a first start simply gets these defaults.
void TfrmDeviceSettings::LoadConnectionIni() {
  const std::filesystem::path file = ConnectionIniFileName();
  try {
    // Shared by every user in the machine-wide folder, the user's own elsewhere.
    AppDataSubfolder("fr_korundonline");
  } catch (const std::exception&) {
    // Without the folder the window starts from its own defaults.
    return;
  }
  std::error_code ec;
  // A link planted in the shared folder is neither read nor written.
  if (std::filesystem::is_symlink(file, ec)) return;
  QSettings ini(Text(file.string()), QSettings::IniFormat);
  ini.beginGroup("common_settings");
  SelectText(cbbPortNumber, ini.value("port", "COM1").toString());
  SelectText(cbbBaudRate, ini.value("baud", "57600").toString());
  edtPassword->setText(ini.value("password", Text(std::string(kDefaultPassword))).toString());
}

// Nothing is written unless the folder exists and the file is not a link, and no error is reported
// either way. The port is stored as its combo text, which loading matches exactly. sync writes the
// file at once instead of when `ini` is destroyed.
void TfrmDeviceSettings::SaveConnectionIni() {
  const std::filesystem::path file = ConnectionIniFileName();
  std::error_code ec;
  if (!std::filesystem::is_directory(file.parent_path(), ec) ||
      std::filesystem::is_symlink(file, ec))
    return;
  QSettings ini(Text(file.string()), QSettings::IniFormat);
  ini.beginGroup("common_settings");
  ini.setValue("port", cbbPortNumber->currentText());
  ini.setValue("baud", cbbBaudRate->currentText());
  ini.setValue("password", edtPassword->text());
  ini.endGroup();
  ini.sync();
}

// Close, Escape and the window's close box all arrive here, so none of them can end the window in
// the middle of a device action. Only the standalone form stores its connection settings.
void TfrmDeviceSettings::done(int result) {
  if (FBusy) return;
  if (!FEmbedded) SaveConnectionIni();
  QDialog::done(result);
}

// EnsureApplication runs before any widget is made. The window lives on the stack and is gone when
// exec returns, and its result is not used.
void ShowDeviceSettingsWindow(TDevice& device, int32_t port, int32_t baud,
                              const std::string& password) {
  EnsureApplication();
  TfrmDeviceSettings window(device, port, baud, password, QApplication::activeWindow());
  window.exec();
}

// The standalone form, which takes its connection settings from the connection tab and the ini
// file.
void ShowDeviceSettingsWindow(TDevice& device) {
  EnsureApplication();
  TfrmDeviceSettings window(device, QApplication::activeWindow());
  window.exec();
}

}  // namespace korund
