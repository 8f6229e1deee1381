// `TfrmMainSettings`: the driver's own page of the settings window: port, speed, password and
// model, the link test and the way into the register's service window.
#pragma once

#include "ui/base_settings.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace korund {

class TDriver;

class TfrmMainSettings : public TfrmBaseSettings {
 public:
  // The device must be a TDriver.
  TfrmMainSettings(TBaseDevice& device, TfrmCommonSettings* owner);

  using TfrmBaseSettings::OnSaveSettings;
  void OnCreateFrm() override;
  void OnReadSettings() override;
  void OnSaveSettings() override;

  // "Проверка связи" and "Настройка ФР".
  void TestConnection();
  void ShowDeviceSettings();

 private:
  TDriver& Driver() const;

  QComboBox* FPortNumber;
  QComboBox* FBaudRate;
  QLineEdit* FPassword;
  QComboBox* FModel;
  QPushButton* FTestConnection;
  QPushButton* FDeviceSettings;
};

// The six line speeds the windows offer.
inline const char* const kBaudRateItems[] = {"4800", "9600", "19200", "38400", "57600", "115200"};

}  // namespace korund
