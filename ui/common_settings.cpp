/*
 * Builds the driver's settings window: a header with logo, model and version, a tab per page class
 * placed before the information tab, and an Additional menu of defaults, device test, settings
 * list, debug logs, help and the device's own actions. OK saves each page in order and closes only
 * when every page allows it; Cancel restores the device's stored settings. Help comes from F1 and
 * from What's This events, caught by an application-wide event filter for this window's widgets.
 * ShowSettingsWindow creates the application if needed, runs the window modally and tells the
 * device afterwards whatever the result.
 */
#include "ui/common_settings.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>

#include "core/clock.h"
#include "core/debug_log.h"
#include "core/module_info.h"
#include "core/result_codes.h"
#include "device/device_info.h"
#include "ui/application.h"
#include "ui/help_popup.h"
#include "ui/message_box.h"
#include "ui/settings_list.h"

namespace korund {

namespace {

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// An empty path counts as missing, and the error_code overload keeps a bad path from throwing.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The maker's mark: a rounded square with the letter K.
QIcon LogoIcon() {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 90, 160));
  p.drawRoundedRect(QRectF(1, 1, 38, 38), 8, 8);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setBold(true);
  font.setPixelSize(26);
  p.setFont(font);
  p.drawText(QRectF(0, 0, 40, 40), Qt::AlignCenter, "К");
  return QIcon(pixmap);
}

}  // namespace

// E.g. versions 2, 5 and 101 give "2.5.101"; snprintf truncates anything past 47 characters.
std::string VersionText(const TDeviceInfoStruct& info) {
  char text[48];
  std::snprintf(text, sizeof text, "%d.%d.%d", info.MajorVersion, info.MinorVersion,
                info.BuildVersion);
  return text;
}

// Lines end in \r\n; BuildInfoTab turns them into \n and trims the trailing one.
std::string ContactText(const TDeviceInfoStruct& info) {
  return "E-mail:\t" + info.CI_email + "\r\n" + "Web:\t" + info.CI_www + "\r\n" + "Тел:\t" +
         info.CI_Phones + "\r\n" + "Адрес:\t" + info.CI_address + "\r\n";
}

TfrmCommonSettings::TfrmCommonSettings(TBaseDevice& device,
                                       const std::vector<TSettingsPageClass>& pageClasses,
                                       QWidget* parent)
    : QDialog(parent), FDeviceManager(&device), FCI_www(device.DeviceInfo().CI_www) {
  setObjectName("frmCommonSettings");
  setWindowTitle("Настройки драйвера");
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BuildHeader());

  FPageControl = new QTabWidget(this);
  FPageControl->setObjectName("pcSettings");
  FPageControl->setUsesScrollButtons(false);
  FPageControl->setProperty("helpId", kHelpIdPageControl);
  FPageControl->setToolTip(Text(HelpIdText(kHelpIdPages)));
  FInfoTab = BuildInfoTab();
  FPageControl->addTab(FInfoTab, "Информация");
  layout->addWidget(FPageControl, 1);

  auto* footer = new QHBoxLayout;
  FAdditional = new QToolButton(this);
  FAdditional->setObjectName("btnAdditional");
  FAdditional->setText("Дополнительно");
  FAdditional->setPopupMode(QToolButton::InstantPopup);
  FAdditional->setToolButtonStyle(Qt::ToolButtonTextOnly);
  FAdditional->setProperty("helpId", kHelpIdAdditional);
  footer->addWidget(FAdditional);
  footer->addStretch(1);
  FOk = new QPushButton("OK", this);
  FOk->setObjectName("btnOK");
  FOk->setDefault(true);
  FOk->setProperty("helpId", kHelpIdOk);
  FCancel = new QPushButton("Отмена", this);
  FCancel->setObjectName("btnCancel");
  FCancel->setProperty("helpId", kHelpIdCancel);
  footer->addWidget(FOk);
  footer->addWidget(FCancel);
  layout->addLayout(footer);
  connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

  // BuildMenu attaches the menu to FAdditional, so it must follow that button's creation and
  // precede SetCapSetDefault and SetCapShowHelp, which touch its items.
  BuildMenu();
  AddPages(pageClasses);
  // Pages are read once, after all are added; with no pages the default-values item is hidden.
  ReadPages();
  FPageControl->setCurrentIndex(0);
  if (FPages.empty()) SetCapSetDefault(false);
  FHelpFile = HelpFileName();
  FHelpEnabled = FileExists(FHelpFile);
  SetCapShowHelp(FHelpEnabled);

  // F1 helps the focused control of this window, or the page control when focus is elsewhere; the
  // popup opens just below the control.
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [this] {
    QWidget* control = QApplication::focusWidget();
    if (control == nullptr || control->window() != this) control = FPageControl;
    ShowHelp(control, control->mapToGlobal(QPoint(0, control->height())));
  });
  // Installed on the whole application so What's This events of every child reach eventFilter; the
  // destructor removes it.
  qApp->installEventFilter(this);
}

TfrmCommonSettings::~TfrmCommonSettings() {
  qApp->removeEventFilter(this);
}

QWidget* TfrmCommonSettings::BuildHeader() {
  const TDeviceInfoStruct& info = FDeviceManager->DeviceInfo();
  auto* header = new QWidget(this);
  auto* layout = new QHBoxLayout(header);
  auto* logo = new QToolButton(header);
  logo->setObjectName("btnLogo");
  logo->setIcon(LogoIcon());
  logo->setIconSize(QSize(40, 40));
  logo->setAutoRaise(true);
  logo->setCursor(Qt::PointingHandCursor);
  logo->setToolTip(Text(FCI_www));
  // Clicking the logo opens the maker's web address only when one is set.
  connect(logo, &QToolButton::clicked, this, [this] {
    if (!FCI_www.empty()) ShellOpen(FCI_www);
  });
  layout->addWidget(logo);
  auto* model = new QLabel(Text(info.ModelName), header);
  model->setObjectName("lblModel");
  QFont bold = model->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  model->setFont(bold);
  auto* version = new QLabel(Text(VersionText(info)), header);
  version->setObjectName("lblVersion");
  auto* texts = new QVBoxLayout;
  texts->addWidget(model);
  texts->addWidget(version);
  layout->addLayout(texts, 1);
  return header;
}

// Each value is a wrapped, selectable label beside its caption; the contacts box takes the
// leftover height.
QWidget* TfrmCommonSettings::BuildInfoTab() {
  const TDeviceInfoStruct& info = FDeviceManager->DeviceInfo();
  auto* tab = new QWidget;
  tab->setObjectName("tsInfo");
  auto* grid = new QGridLayout(tab);
  const std::pair<const char*, std::string> rows[] = {
      {"Тип:", DeviceTypeCaption(info.TypeName)},
      {"Модель:", info.ModelName},
      {"Версия:", VersionText(info)},
      {"Разработчик:", info.DeveloperName},
      {"Описание:", info.Description},
  };
  int row = 0;
  for (const auto& [caption, value] : rows) {
    auto* label = new QLabel(caption, tab);
    auto* text = new QLabel(Text(value), tab);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, row, 0, Qt::AlignTop);
    grid->addWidget(text, row, 1);
    ++row;
  }
  grid->addWidget(new QLabel("Контактная информация:", tab), row, 0, 1, 2);
  ++row;
  auto* contacts = new QPlainTextEdit(tab);
  contacts->setObjectName("memContacts");
  contacts->setReadOnly(true);
  contacts->setPlainText(Text(ContactText(info)).replace("\r\n", "\n").trimmed());
  // Tab stops sit at the width of "E-mail:" plus 16 pixels, so the values after the tabs line up.
  contacts->setTabStopDistance(contacts->fontMetrics().horizontalAdvance("E-mail:") + 16);
  contacts->setMinimumHeight(contacts->fontMetrics().lineSpacing() * 5);
  grid->addWidget(contacts, row, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row, 1);
  return tab;
}

void TfrmCommonSettings::BuildMenu() {
  FMenu = new QMenu(this);
  FMenu->setObjectName("pmAdditional");
  FSetDefaultItem =
      FMenu->addAction("Установить значения по-умолчанию", this, &TfrmCommonSettings::SetDefaults);
  FSetDefaultItem->setObjectName("miSetDefault");
  FDeviceTestItem =
      FMenu->addAction("Выполнить тест устройства", this, &TfrmCommonSettings::RunDeviceTest);
  FDeviceTestItem->setObjectName("miDeviceTest");
  FSettingsListItem = FMenu->addAction("Показать полный список настроек", this,
                                       &TfrmCommonSettings::ShowSettingsList);
  FSettingsListItem->setObjectName("miSettingsList");
  FLogMenu = FMenu->addMenu("Просмотр отладочных логов");
  FLogMenu->menuAction()->setObjectName("miDebugLogs");
  FLogMenu
      ->addAction("Открыть текущий отладочный лог", this, &TfrmCommonSettings::OpenCurrentDebugLog)
      ->setObjectName("miOpenCurrentLog");
  FLogMenu
      ->addAction("Открыть папку с файлами отладочных логов", this,
                  &TfrmCommonSettings::OpenDebugLogFolder)
      ->setObjectName("miOpenLogFolder");
  FHelpItem = FMenu->addAction("Справка", this, &TfrmCommonSettings::ShowHelpFile);
  FHelpItem->setObjectName("miHelp");
  // Each device action gets an item that runs it by ID; the ID is copied into the lambda rather
  // than referring into the actions list.
  const auto& actions = FDeviceManager->AdditionalActions();
  if (!actions.empty()) {
    FMenu->addSeparator();
    for (const TAdditionalAction& a : actions) {
      const std::string id = a.ID;
      FMenu->addAction(Text(a.Caption), this, [this, id] { RunAction(id); });
    }
  }
  // The log submenu is shown or hidden each time the menu opens, following DebugLogEnabled at that
  // moment.
  connect(FMenu, &QMenu::aboutToShow, this, &TfrmCommonSettings::UpdateMenu);
  FAdditional->setMenu(FMenu);
  UpdateMenu();
}

void TfrmCommonSettings::UpdateMenu() {
  SetCapOpenDebugLog(FDeviceManager->GetSettingValueBool("DebugLogEnabled"));
}

void TfrmCommonSettings::SetCapDeviceTest(bool value) {
  FDeviceTestItem->setVisible(value);
  FDeviceTestItem->setEnabled(value);
}

void TfrmCommonSettings::SetCapSetDefault(bool value) {
  FSetDefaultItem->setVisible(value);
  FSetDefaultItem->setEnabled(value);
}

void TfrmCommonSettings::SetCapShowHelp(bool value) {
  FHelpItem->setVisible(value);
  FHelpItem->setEnabled(value);
}

void TfrmCommonSettings::SetCapOpenDebugLog(bool value) {
  FLogMenu->menuAction()->setVisible(value);
  FLogMenu->menuAction()->setEnabled(value);
}

// Inserting at the information tab's index keeps the pages before it in the order added; e.g.
// pages A then B give tabs A, B, Информация.
void TfrmCommonSettings::AddPage(TfrmBaseSettings* page) {
  FPages.push_back(page);
  FPageControl->insertTab(FPageControl->indexOf(FInfoTab), page, page->Caption());
}

// The page is built with this window as owner, so its NotifyOwner reaches NotifyPages.
void TfrmCommonSettings::AddPage(TSettingsPageClass pageClass) {
  AddPage(pageClass(*FDeviceManager, this));
}

void TfrmCommonSettings::AddPages(const std::vector<TSettingsPageClass>& pageClasses) {
  for (TSettingsPageClass pageClass : pageClasses) AddPage(pageClass);
}

void TfrmCommonSettings::NotifyPages(const std::string& msg, const std::string& data) {
  for (TfrmBaseSettings* page : FPages) page->OnNotify(msg, data);
}

void TfrmCommonSettings::ReadPages() {
  for (TfrmBaseSettings* page : FPages) page->OnReadSettings();
}

// Each page is checked then written before the next is checked; a refusal switches to that page
// and stops, leaving earlier pages already written.
bool TfrmCommonSettings::SavePages() {
  for (TfrmBaseSettings* page : FPages) {
    bool allow = true;
    page->OnSaveSettings(allow);
    if (!allow) {
      FPageControl->setCurrentWidget(page);
      return false;
    }
    page->OnSaveSettings();
  }
  return true;
}

// When a page refuses, the window stays open on that page.
void TfrmCommonSettings::accept() {
  if (SavePages()) QDialog::accept();
}

void TfrmCommonSettings::reject() {
  FDeviceManager->RestoreSettings();
  QDialog::reject();
}

void TfrmCommonSettings::SetDefaults() {
  FDeviceManager->SetAllSettingsDefault();
  ReadPages();
}

// Stores the settings, writes the pages into them, enables and tests the device, then always
// restores the stored settings, so the test leaves the settings as they were. enabling marks that
// Enable was reached, so Disable runs only then, even when Enable or the test throws. The wait
// cursor ends with the inner block, before any error box.
void TfrmCommonSettings::RunDeviceTest() {
  std::string description;
  bool ok = false;
  FDeviceManager->StoreSettings();
  {
    TWaitCursor wait;
    bool enabling = false;
    try {
      if (!SavePages()) {
        description = "Не удалось записать текущие настройки";
      } else {
        enabling = true;
        const int32_t code = FDeviceManager->Enable(description);
        // A failed Enable skips the test and leaves ok false, with the code's description shown.
        description = GetEquipmentErrorDescription(code, description);
        if (code == rcOk) ok = FDeviceManager->DeviceTest(description);
      }
    } catch (const std::exception& e) {
      ok = false;
      description = e.what();
    }
    if (enabling) FDeviceManager->Disable();
    FDeviceManager->RestoreSettings();
  }
  if (!ok) ErrorBox(this, description);
}

// Accepting the list keeps its changes and reloads the pages; otherwise the stored settings come
// back.
void TfrmCommonSettings::ShowSettingsList() {
  FDeviceManager->StoreSettings();
  TfrmSettingsList list(*FDeviceManager, this);
  if (list.exec() == QDialog::Accepted)
    ReadPages();
  else
    FDeviceManager->RestoreSettings();
}

void TfrmCommonSettings::OpenCurrentDebugLog() {
  // The log is in the device's folder once the device was enabled with one, else in the
  // default log folder.
  const TDateTime today = Clock().Now();
  // The device folder is tried before the default log folder and empty ones are skipped; the first
  // existing log for today is opened.
  for (const std::string& folder :
       {FDeviceManager->DeviceFolder(), FDeviceManager->DebugLogFolder()}) {
    if (folder.empty()) continue;
    const std::string file = DebugLogFileName(IncludeTrailingSlash(folder), today);
    if (FileExists(file)) {
      ShellOpen(file);
      return;
    }
  }
  InfoBox(this, "Отладочный лог не найден!", "Информация");
}

void TfrmCommonSettings::OpenDebugLogFolder() {
  std::string folder = FDeviceManager->DeviceFolder();
  // Falls back to the default log folder when the device folder is unset or missing.
  if (folder.empty() || !DirectoryExists(folder)) folder = FDeviceManager->DebugLogFolder();
  QFileDialog dialog(this, "Открыть", Text(folder), "Файлы log (*.log)");
  dialog.setObjectName("dlgOpenLog");
  // Custom label texts take effect only in the non-native dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setLabelText(QFileDialog::LookIn, "Папка:");
  dialog.setLabelText(QFileDialog::FileName, "Имя файла:");
  dialog.setLabelText(QFileDialog::FileType, "Тип файлов:");
  dialog.setLabelText(QFileDialog::Accept, "Открыть");
  dialog.setLabelText(QFileDialog::Reject, "Отмена");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ShellOpen(dialog.selectedFiles().first().toStdString());
}

void TfrmCommonSettings::ShowHelpFile() {
  if (FHelpEnabled) ShellOpen(FHelpFile);
}

// An exception from the action becomes rcUnknownError with its message, so it ends in an error box
// rather than leaving the slot.
void TfrmCommonSettings::RunAction(const std::string& id) {
  std::string description;
  int32_t code = rcOk;
  try {
    code = FDeviceManager->RunAdditionalAction(id, description);
  } catch (const std::exception& e) {
    code = rcUnknownError;
    description = e.what();
  }
  if (code != rcOk) ErrorBox(this, GetEquipmentErrorDescription(code, description));
}

void TfrmCommonSettings::ShowHelp(QWidget* control, const QPoint& globalPos) {
  ShowHelpPopup(HelpTextFor(control), globalPos, this);
}

// Text starting with / is taken as a local file path; anything else, such as a web address, goes
// through fromUserInput.
void TfrmCommonSettings::ShellOpen(const std::string& target) {
  const QString text = Text(target);
  QDesktopServices::openUrl(text.startsWith('/') ? QUrl::fromLocalFile(text)
                                                 : QUrl::fromUserInput(text));
}

// Only What's This events of widgets in this window are taken. QueryWhatsThis is accepted so the
// widget counts as having help; WhatsThis shows the help at the event's position and is consumed.
bool TfrmCommonSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::WhatsThis && event->type() != QEvent::QueryWhatsThis)
    return QDialog::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::QueryWhatsThis) {
    event->accept();
    return true;
  }
  ShowHelp(widget, static_cast<QHelpEvent*>(event)->globalPos());
  return true;
}

// help.chm is looked for beside the loaded module.
std::string TfrmCommonSettings::HelpFileName() {
  return (std::filesystem::path(ModulePath()).parent_path() / "help.chm").string();
}

// Returns true only when OK closed the window.
bool ShowSettingsWindow(TBaseDevice& device, const std::vector<TSettingsPageClass>& pageClasses,
                        bool hideDeviceTest) {
  EnsureApplication();
  // The window that was active gets the focus back afterwards.
  QPointer<QWidget> previous = QApplication::activeWindow();
  bool accepted = false;
  {
    // The previously active window becomes the parent, so the dialog is modal over it.
    TfrmCommonSettings frame(device, pageClasses, previous);
    frame.SetCapDeviceTest(!hideDeviceTest);
    accepted = frame.exec() == QDialog::Accepted;
    // Told whatever the outcome: values set from the menu stay after Cancel.
    device.OnSettingsChanged();
  }
  // previous is a QPointer, so a window destroyed meanwhile is skipped; otherwise it is enabled,
  // activated and focused again.
  if (previous) {
    previous->setEnabled(true);
    previous->activateWindow();
    previous->setFocus();
  }
  return accepted;
}

}  // namespace korund
