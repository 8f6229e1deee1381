// `TBaseDevice`: the device object a host's equipment manager drives through a fixed life cycle
// (Init, Open, Enable, Disable, CheckHealth, Close), with its ten standard methods, the virtual
// hooks a concrete device fills, the calls back into the equipment manager, the device
// description and folders, and the settings buffer of the settings windows.
//
// Hooks run on the host's calling thread. An error a hook raises inside a task-style method
// becomes result 1001 with its message; inside Init or Open it reaches the host as an automation
// exception. Every wrapper of the equipment manager except `WriteLog` throws
// "Менеджер оборудования недоступен" when there is no manager; errors of the manager's own
// calls propagate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base_object.h"
#include "core/exception.h"
#include "device/device_info.h"

namespace korund {

enum TDeviceState : int32_t { dsCreated = 0, dsInited = 1, dsEnabled = 2, dsUnknown = 3 };

// A task-style method collected by a device layer before all are registered at once.
struct TSpecificMethod {
  std::string Name;
  TPublicMethod Method;
};
using TSpecificMethods = std::vector<TSpecificMethod>;

// A service action a device may offer in its settings window.
struct TAdditionalAction {
  std::string ID;
  std::string Caption;
};

// One saved setting value of the settings buffer.
struct TShortSettingStruct {
  std::string ID;
  Variant Value;
};

// Raised by the entry step of a hook when the host has not enabled the device: nothing was
// opened or sent.
class EDeviceNotEnabled : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EDeviceNotEnabled"; }
};

class TBaseDevice : public TBaseObject {
 public:
  TBaseDevice() = default;

  // Method table, settings and description: OnCreate, the description defaults and
  // OnSetDeviceInfo, RegisterMethods, RegisterSettings; the state becomes dsCreated.
  void Initialize() override;

  // The debug log banner: version, device identifier and every setting.
  void BeginDebugLog() override;

  // Properties.
  TDeviceState DeviceState() const { return FDeviceState; }
  const TDeviceInfoStruct& DeviceInfo() const { return FDeviceInfo; }
  const Variant& EqManager() const { return FEqManager; }
  const std::string& DeviceID() const { return FDeviceID; }
  const std::string& DeviceFolder() const { return FDeviceFolder; }
  const std::string& Language() const { return FLanguage; }
  bool Enabled() const { return FDeviceState == dsEnabled; }
  // true runs Enable, false runs Disable; nothing happens when the value does not change.
  void SetEnabled(bool value);
  int32_t DefaultTimeOut() const;
  void SetDefaultTimeOut(int32_t value);
  bool EventLogEnabled() const;
  void SetEventLogEnabled(bool value);
  int32_t SettingsCount() const { return FSettingList.Count(); }
  // Null when the index is outside the list.
  PSettingStruct GetSetting(int32_t index) { return FSettingList.At(index); }
  PSettingStruct FindSetting(const std::string& id) { return FSettingList.Find(id); }
  int32_t AddActionsCount() const { return static_cast<int32_t>(FAdditionalActions.size()); }
  const std::vector<TAdditionalAction>& AdditionalActions() const { return FAdditionalActions; }
  std::string ModelFolder() const { return GetModelFolder(); }

  // Life cycle operations behind the standard methods. A failed Enable leaves the device not
  // enabled: its hook has closed whatever it had opened.
  virtual int32_t Enable(std::string& resultDescription);
  int32_t Enable();
  virtual int32_t DoDisable(std::string& resultDescription);
  int32_t Disable();
  virtual int32_t DoCheckHealth(std::string& resultDescription);
  // Returns the device's own description of the test; the base has no test.
  virtual bool DeviceTest(std::string& resultDescription);
  virtual int32_t RunAdditionalAction(const std::string& id, std::string& resultDescription);

  // Equipment manager.
  std::string GetAppProperty(const std::string& propName);
  bool WriteLog(const std::string& name, const std::string& text, int32_t eventType);
  bool TaskState(int32_t percent, const std::string& description);
  bool DataEvent(const std::string& event, const std::string& data);
  bool DataEvent(const std::string& event, const std::string& data, const Variant& extData);
  bool ErrorEvent(const std::string& errorName, const std::string& description,
                  const Variant& extData);
  int32_t ShowMessageDlg(const std::string& text, int32_t msgType, int32_t buttons,
                         int32_t timeOut);
  std::string InputDataDlg(const std::string& caption, const std::string& defaultData,
                           const std::string& description, const std::string& mask, bool password,
                           int32_t timeOut);

  // Folders and language.
  std::string GetDeviceFolder();
  std::string GetModelFolder() const;
  std::string GetLanguage();

  // Settings buffer of the settings windows.
  void StoreSettings();
  void StoreSettings(const std::vector<std::string>& ids);
  void RestoreSettings();
  const std::vector<TShortSettingStruct>& BufferedSettings() const { return FBufSettings; }
  // Told after the host's SetSettings and after every showing of the settings window.
  virtual void OnSettingsChanged() {}

 protected:
  ~TBaseDevice() override = default;

  // Disables the device and runs OnDestroy while the overrides still dispatch.
  void BeforeDestruction() override;

  // Task-style handlers of Enable and Disable.
  virtual int32_t EnableMethod(Variant& inData, Variant& outData, int32_t timeOut,
                               std::string& resultDescription);
  virtual int32_t DisableMethod(Variant& inData, Variant& outData, int32_t timeOut,
                                std::string& resultDescription);
  virtual void RegisterSettings();
  virtual void RegisterMethods();
  virtual void OnSetDeviceInfo() {}
  virtual int32_t OnEnable(std::string& resultDescription);
  virtual int32_t OnDisable(std::string& resultDescription);
  // Shows the device's settings window; true when the user accepted it.
  virtual bool DoShowSettings() { return false; }
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  virtual int32_t OnInit(std::string& resultDescription);
  virtual int32_t OnOpen(std::string& resultDescription);
  virtual void OnAfterClose() {}
  virtual void OnBeforeClose() {}
  // Messages of a hidden window; this platform delivers none.
  virtual void WndProc(uint32_t /*message*/) {}

  // The entry step of every hook that works with the device itself: unless the host has
  // enabled the device (and its last Enable succeeded) it raises EDeviceNotEnabled with
  // `NotEnabledText`, so a device that is off never opens its port or sends anything. Hooks
  // that need no device (template uploads, the port list) do not call it.
  void RequireEnabled() const;
  // The error a device that is not enabled answers.
  virtual std::string NotEnabledText() const;

  void AddSpecificMethod(TSpecificMethods& list, const std::string& name, TPublicMethod method);
  void RegisterSpecificMethods(const TSpecificMethods& list);

  TDeviceState FDeviceState = dsCreated;
  std::string FModelsFolder;
  std::vector<TShortSettingStruct> FBufSettings;
  std::vector<TAdditionalAction> FAdditionalActions;
  Variant FEqManager;
  std::string FDeviceID;
  TDeviceInfoStruct FDeviceInfo;
  std::string FDeviceFolder;
  std::string FLanguage;

 private:
  // The standard methods.
  Variant InitMethod(TSafeArray& params);
  Variant OpenMethod(TSafeArray& params);
  Variant CloseMethod(TSafeArray& params);
  int32_t ShowSettingsDlgMethod(Variant& inData, Variant& outData, int32_t timeOut,
                                std::string& resultDescription);
  int32_t GetDeviceInfoMethod(Variant& inData, Variant& outData, int32_t timeOut,
                              std::string& resultDescription);
  int32_t GetSettingsMethod(Variant& inData, Variant& outData, int32_t timeOut,
                            std::string& resultDescription);
  int32_t SetSettingsMethod(Variant& inData, Variant& outData, int32_t timeOut,
                            std::string& resultDescription);
  int32_t CheckHealthMethod(Variant& inData, Variant& outData, int32_t timeOut,
                            std::string& resultDescription);

  // The manager's object; throws when there is none.
  IDispatchObj* CheckEqManager() const;
  bool HasEqManager() const;
};

// Adds a trailing "/" unless the text is empty or already ends with one.
std::string IncludeTrailingSlash(const std::string& folder);

}  // namespace korund
