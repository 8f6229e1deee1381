/*
 * Lays out the driver's page as a grid of captioned controls plus two buttons. When the form is
 * created it fills the port and model lists; on read it selects items from the driver's named
 * settings, and on save it writes them back. The link test and the service window both use what
 * the controls show at that moment, not the saved settings.
 */
#include "ui/main_settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/exception.h"
#include "fiscal/driver.h"
#include "ui/application.h"
#include "ui/com_ports.h"
#include "ui/message_box.h"

namespace korund {

namespace {

// Selects the item with exactly this text; leaves the selection alone when there is none.
void SelectText(QComboBox* list, const QString& text) {
  // When the text is not in the list, e.g. a speed of 1200 read from the settings, the earlier
  // selection stays as it was.
  const int index = list->findText(text, Qt::MatchExactly);
  if (index >= 0) list->setCurrentIndex(index);
}

}  // namespace

TfrmMainSettings::TfrmMainSettings(TBaseDevice& device, TfrmCommonSettings* owner)
    : TfrmBaseSettings(device, owner) {
  setObjectName("frmMainSettings");
  setWindowTitle("Параметры");
  auto* grid = new QGridLayout(this);
  FPortNumber = new QComboBox(this);
  FPortNumber->setObjectName("cbbPortNumber");
  FPortNumber->setToolTip("Последовательный порт, к которому подключен ФР");
  FBaudRate = new QComboBox(this);
  FBaudRate->setObjectName("cbbBaudRate");
  FBaudRate->setToolTip("Скорость обмена с ФР");
  for (const char* speed : kBaudRateItems) FBaudRate->addItem(speed);
  // The preselected speed until OnReadSettings replaces it from the settings.
  SelectText(FBaudRate, "57600");
  FPassword = new QLineEdit("ZQXW", this);
  FPassword->setObjectName("edtPassword");
  // The field holds at most four characters; longer text is cut to four.
  FPassword->setMaxLength(4);
  FPassword->setToolTip("Пароль связи с ФР");
  FModel = new QComboBox(this);
  FModel->setObjectName("cbbModel");
  FModel->setToolTip("Модель ФР");
  FTestConnection = new QPushButton("Проверка связи", this);
  FTestConnection->setObjectName("btnTestConnection");
  FTestConnection->setToolTip("Проверить связь с ФР с указанными параметрами");
  FDeviceSettings = new QPushButton("Настройка ФР", this);
  FDeviceSettings->setObjectName("btnDeviceSettings");
  FDeviceSettings->setToolTip("Настройка таблиц ФР и сервисные функции");
  // With auto-default off, neither button becomes the default button that Enter in a field would
  // press.
  for (QPushButton* b : {FTestConnection, FDeviceSettings}) b->setAutoDefault(false);

  // Captions go in column 0 and controls in column 1 of rows 0 to 3; the two buttons take column 2
  // of rows 0 and 1.
  const std::pair<const char*, QWidget*> rows[] = {{"Порт:", FPortNumber},
                                                   {"Скорость:", FBaudRate},
                                                   {"Пароль связи:", FPassword},
                                                   {"Модель:", FModel}};
  int row = 0;
  for (const auto& [caption, control] : rows) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
    ++row;
  }
  grid->addWidget(FTestConnection, 0, 2);
  grid->addWidget(FDeviceSettings, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnMinimumWidth(1, 160);
  // The stretch on the empty row 4 keeps the rows packed at the top.
  grid->setRowStretch(row, 1);

  connect(FTestConnection, &QPushButton::clicked, this, &TfrmMainSettings::TestConnection);
  connect(FDeviceSettings, &QPushButton::clicked, this, &TfrmMainSettings::ShowDeviceSettings);
}

TDriver& TfrmMainSettings::Driver() const {
  // Casting a reference throws std::bad_cast when the device is not a TDriver.
  return dynamic_cast<TDriver&>(*FDeviceManager);
}

void TfrmMainSettings::OnCreateFrm() {
  TfrmBaseSettings::OnCreateFrm();
  // The lists must be filled before OnReadSettings, which can only select items that already
  // exist.
  FillPortList(FPortNumber, "COM");
  for (const TModelInfo& model : kModelTable)
    FModel->addItem(QString::fromUtf8(model.Name), model.Code);
}

void TfrmMainSettings::OnReadSettings() {
  TfrmBaseSettings::OnReadSettings();
  TDriver& driver = Driver();
  // A PortNumber of 3 selects "COM3"; if that port is not in the list the selection is unchanged.
  SelectText(FPortNumber, "COM" + QString::number(driver.GetSettingValueInt("PortNumber")));
  SelectText(FBaudRate, QString::number(driver.GetSettingValueInt("BaudRate")));
  FPassword->setText(QString::fromStdString(driver.GetSettingValueStr("ConnectionPwd")));
  // Starting from index 0 means an unknown model code leaves the first model selected.
  FModel->setCurrentIndex(0);
  const int model = FModel->findData(driver.GetSettingValueInt("Model"));
  if (model >= 0) FModel->setCurrentIndex(model);
}

void TfrmMainSettings::OnSaveSettings() {
  TfrmBaseSettings::OnSaveSettings();
  TDriver& driver = Driver();
  // Without a selected port the setting keeps its value.
  if (FPortNumber->currentIndex() >= 0)
    driver.SetSettingValue("PortNumber", Variant(SelectedPortNumber(FPortNumber)));
  // Speed is saved as the number in the selected text; text that is not a number gives 0.
  driver.SetSettingValue("BaudRate", Variant(FBaudRate->currentText().toInt()));
  driver.SetSettingValue("ConnectionPwd", Variant(FPassword->text().toStdString()));
  if (FModel->currentIndex() >= 0)
    driver.SetSettingValue("Model", Variant(FModel->currentData().toInt()));
}

void TfrmMainSettings::TestConnection() {
  std::string description;
  int32_t code = 0;
  {
    // The wait cursor lives only in this block, so it is gone before the message box appears.
    TWaitCursor wait;
    code =
        Driver().TestConnection(SelectedPortNumber(FPortNumber), FBaudRate->currentText().toInt(),
                                FPassword->text().toStdString(), description);
  }
  // Code 0 means the link works; either way the driver's description is the box's text.
  if (code == 0)
    InfoBox(this, description, "Связь установлена");
  else
    ErrorBox(this, description, "Ошибка");
}

void TfrmMainSettings::ShowDeviceSettings() {
  try {
    // Errors from the service window arrive as exceptions and are shown with the default caption
    // "Ошибка".
    Driver().ShowDeviceSettings(SelectedPortNumber(FPortNumber), FBaudRate->currentText().toInt(),
                                FPassword->text().toStdString());
  } catch (const std::exception& e) {
    ErrorBox(this, e.what());
  }
}

}  // namespace korund
