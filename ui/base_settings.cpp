/*
 * Implements the default page hooks, which do nothing and allow saving, and the device enabling a
 * page uses for its own test. EnableDevice stores the settings, asks and writes the page, then
 * enables; DisableDevice disables, restores and drops the wait cursor. FWaiting pairs BeginWait
 * with DisableDevice, so the override cursor is pushed at most once however many EnableDevice
 * calls come before a DisableDevice.
 */
#include "ui/base_settings.h"

#include <QApplication>

#include "core/result_codes.h"
#include "device/base_device.h"
#include "ui/common_settings.h"

namespace korund {

TfrmBaseSettings::TfrmBaseSettings(TBaseDevice& device, TfrmCommonSettings* owner)
    : QWidget(nullptr), FDeviceManager(&device), FOwnerFrm(owner) {}

void TfrmBaseSettings::OnSaveSettings(bool& allowClose) {
  allowClose = true;
}

void TfrmBaseSettings::OnSaveSettings() {}

void TfrmBaseSettings::OnReadSettings() {}

void TfrmBaseSettings::OnCreateFrm() {}

void TfrmBaseSettings::OnNotify(const std::string&, const std::string&) {}

void TfrmBaseSettings::BeginWait() {
  if (!FWaiting) QApplication::setOverrideCursor(Qt::WaitCursor);
  FWaiting = true;
}

// Settings are stored before the page is asked, so after a refusal they stay stored and the cursor
// stays up until DisableDevice.
int32_t TfrmBaseSettings::EnableDevice(std::string& resultDescription) {
  BeginWait();
  FDeviceManager->StoreSettings();
  bool allow = true;
  OnSaveSettings(allow);
  if (!allow) {
    resultDescription = GetEquipmentErrorDescription(rcInvalidDeviceParams);
    return rcInvalidDeviceParams;
  }
  OnSaveSettings();
  return FDeviceManager->Enable(resultDescription);
}

int32_t TfrmBaseSettings::EnableDevice() {
  std::string ignored;
  return EnableDevice(ignored);
}

// Unlike the overload above, this skips the page's check and keeps only the named settings.
int32_t TfrmBaseSettings::EnableDevice(const std::vector<std::string>& settings,
                                       std::string& resultDescription) {
  BeginWait();
  FDeviceManager->StoreSettings(settings);
  OnSaveSettings();
  return FDeviceManager->Enable(resultDescription);
}

int32_t TfrmBaseSettings::EnableDevice(const std::vector<std::string>& settings) {
  std::string ignored;
  return EnableDevice(settings, ignored);
}

void TfrmBaseSettings::DisableDevice() {
  FDeviceManager->Disable();
  FDeviceManager->RestoreSettings();
  if (FWaiting) QApplication::restoreOverrideCursor();
  FWaiting = false;
}

void TfrmBaseSettings::NotifyOwner(const std::string& msg, const std::string& data) {
  if (FOwnerFrm != nullptr) FOwnerFrm->NotifyPages(msg, data);
}

}  // namespace korund
