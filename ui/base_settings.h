// `TfrmBaseSettings`: the contract of a page of the settings window, and the device enabling a
// page's own test button uses.
//
// A page is built by its page class (`CreateSettingsPage<T>`), which calls `OnCreateFrm` once
// the page is complete. The frame calls `OnReadSettings` to load the page and the two
// `OnSaveSettings` to check and write it. Hooks run on the desktop thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace korund {

class TBaseDevice;
class TfrmCommonSettings;

class TfrmBaseSettings : public QWidget {
 public:
  TfrmBaseSettings(TBaseDevice& device, TfrmCommonSettings* owner);

  TBaseDevice& DeviceManager() const { return *FDeviceManager; }
  TfrmCommonSettings* OwnerFrm() const { return FOwnerFrm; }
  // The caption of the page's tab.
  QString Caption() const { return windowTitle(); }

  // Checks the page; sets allowClose to false to refuse. The base allows.
  virtual void OnSaveSettings(bool& allowClose);
  // Writes the page's controls into the device's settings.
  virtual void OnSaveSettings();
  // Loads the controls from the device's settings.
  virtual void OnReadSettings();
  // Called when the page is complete.
  virtual void OnCreateFrm();
  // A message another page sent through `NotifyOwner`.
  virtual void OnNotify(const std::string& msg, const std::string& data);

  // Keeps every setting, writes this page into the settings and enables the device with them;
  // 1020 without touching the device when the page refuses. Shows the hourglass until
  // `DisableDevice`.
  int32_t EnableDevice(std::string& resultDescription);
  int32_t EnableDevice();
  // The same keeping only the named settings, without asking the page.
  int32_t EnableDevice(const std::vector<std::string>& settings, std::string& resultDescription);
  int32_t EnableDevice(const std::vector<std::string>& settings);
  // Disables the device and restores what `EnableDevice` kept.
  void DisableDevice();

  // Hands the message to every page of the frame, this one included.
  void NotifyOwner(const std::string& msg, const std::string& data);

 protected:
  TBaseDevice* FDeviceManager;
  TfrmCommonSettings* FOwnerFrm;

 private:
  void BeginWait();
  bool FWaiting = false;
};

// A page class: builds the page for the device inside the frame.
using TSettingsPageClass = TfrmBaseSettings* (*)(TBaseDevice& device, TfrmCommonSettings* owner);

template <class T>
TfrmBaseSettings* CreateSettingsPage(TBaseDevice& device, TfrmCommonSettings* owner) {
  TfrmBaseSettings* page = new T(device, owner);
  page->OnCreateFrm();
  return page;
}

}  // namespace korund
