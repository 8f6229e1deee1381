/*
 * Implements the device object the host drives through Init, Open, Enable, Disable, CheckHealth
 * and Close, together with the task-style standard methods, the calls back into the equipment
 * manager, the folder lookups and the settings buffer. Init must succeed first. It stores the
 * manager that GetAppProperty and every other manager wrapper needs, so Open's folder lookup
 * throws when no manager is held. FDeviceState moves from dsCreated to dsInited on a successful
 * Init, to dsEnabled on a successful Enable, and back to dsInited on a successful Disable.
 * FDeviceID is the first argument of every manager call that takes one.
 */
#include "device/base_device.h"

#include <cstdio>

#include "core/debug_log.h"
#include "core/exception.h"
#include "core/late_call.h"
#include "core/module_info.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "core/value_text.h"

namespace korund {
namespace {

// Message of the Exception that CheckEqManager raises when no manager object is held.
constexpr const char* kNoManagerText = "Менеджер оборудования недоступен";

// A device identifier becomes one folder name: it must not climb out of the devices folder.
bool IsSafeFolderName(const std::string& name) {
  // Rejects empty text, "." and "..", any "/", and an embedded NUL. For example "COM3" passes,
  // while "a/b" and ".." fail, and GetDeviceFolder then answers an empty folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// "/data" becomes "/data/" and "/data/" is returned as is. An empty text stays empty, so a missing
// folder never turns into the root "/".
std::string IncludeTrailingSlash(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

void TBaseDevice::Initialize() {
  TBaseObject::Initialize();
  FDebugLogEnabled = false;
  FEqManager.Clear();
  FDeviceID.clear();
  FDebugLogDir.clear();
  FModelsFolder.clear();
  // OnCreate runs before DefaultDeviceInfo overwrites FDeviceInfo, so a device layer must change
  // the description in OnSetDeviceInfo, which runs after it.
  OnCreate();
  FDeviceInfo = DefaultDeviceInfo();
  OnSetDeviceInfo();
  // Methods are registered before settings; the order of the method calls fixes their dispatch
  // identifiers.
  RegisterMethods();
  RegisterSettings();
  FDeviceState = dsCreated;
}

void TBaseDevice::BeforeDestruction() {
  // A Disable that throws must not stop OnDestroy or the release of the manager below.
  try {
    Disable();
  } catch (...) {
    // The device goes away regardless; its own resources are still freed below.
  }
  OnDestroy();
  FEqManager.Clear();
}

void TBaseDevice::RegisterSettings() {
  // The value DefaultTimeOut() returns until the host or a setter changes it.
  AddSetting("DefaultTimeOut", dtNumber, Variant(int32_t{120}), false, "Таймаут по умолчанию",
             "Таймаут по умолчанию. Используется в случае, если при вызове метода параметр "
             "Timeout равен 0");
  AddSetting("EventLogEnabled", dtBoolean, Variant(false), false, "Журнал событий",
             "Если равно True, ведется журнал критических событий и ошибок");
  AddSetting("DebugLogEnabled", dtBoolean, Variant(false), false, "Отладочный лог",
             "Если равно True, ведется отладочный лог");
}

// In the order of kStandardMethods (device/method_names.h), which the device tests hold it to.
void TBaseDevice::RegisterMethods() {
  // Init, Open and Close take the raw parameter array and return a Variant; the other standard
  // methods are task-style.
  AddPrivateMethod("Init", [this](TSafeArray& p) { return InitMethod(p); });
  AddPrivateMethod("Open", [this](TSafeArray& p) { return OpenMethod(p); });
  AddPrivateMethod("Close", [this](TSafeArray& p) { return CloseMethod(p); });
  // Turns a member pointer into a task-style callable that captures this, so the object must
  // outlive its registered methods.
  auto task = [this](auto member) {
    return [this, member](Variant& in, Variant& out, int32_t timeOut, std::string& d) {
      return (this->*member)(in, out, timeOut, d);
    };
  };
  // Standard methods are added with false here; RegisterSpecificMethods passes true for a device
  // kind's own methods.
  AddPublicMethod("ShowSettingsDlg", false, task(&TBaseDevice::ShowSettingsDlgMethod));
  AddPublicMethod("GetDeviceInfo", false, task(&TBaseDevice::GetDeviceInfoMethod));
  AddPublicMethod("Enable", false, task(&TBaseDevice::EnableMethod));
  AddPublicMethod("Disable", false, task(&TBaseDevice::DisableMethod));
  AddPublicMethod("GetSettings", false, task(&TBaseDevice::GetSettingsMethod));
  AddPublicMethod("SetSettings", false, task(&TBaseDevice::SetSettingsMethod));
  AddPublicMethod("CheckHealth", false, task(&TBaseDevice::CheckHealthMethod));
}

void TBaseDevice::AddSpecificMethod(TSpecificMethods& list, const std::string& name,
                                    TPublicMethod method) {
  // Only collects the method; nothing is registered until RegisterSpecificMethods runs.
  list.push_back(TSpecificMethod{name, std::move(method)});
}

void TBaseDevice::RegisterSpecificMethods(const TSpecificMethods& list) {
  // Registers in list order, after the standard methods, so a device kind's identifiers follow
  // theirs.
  for (const auto& m : list) AddPublicMethod(m.Name, true, m.Method);
}

void TBaseDevice::BeginDebugLog() {
  const TModuleVersion v = ModuleVersion();
  char version[48];
  // The 48-byte buffer holds three int32 numbers with their dots; snprintf would truncate anything
  // longer.
  std::snprintf(version, sizeof version, "%d.%d.%d", v.Major, v.Minor, v.Build);
  WriteDebugLogLine(std::string(40, ' '), std::string(), true);
  WriteDebugLogLine("============Begin debug log=============", std::string(), true);
  WriteDebugLog("driver ver.", version);
  WriteDebugLog("device ID", FDeviceID);
  WriteDebugLogLine("----------------Settings----------------", std::string(), true);
  // Each setting is written as its ID plus whatever DebugLogSettingText makes of the value's text.
  for (const auto& s : FSettingList.Items())
    WriteDebugLog(s.ID, DebugLogSettingText(s.ID, ValueToText(s.Value)));
  WriteDebugLogLine(std::string(40, '-'), std::string(), true);
}

// ---------------------------------------------------------------------------------------------
// Standard methods

Variant TBaseDevice::InitMethod(TSafeArray& params) {
  // Cleared first, so an Init that fails leaves HasEqManager false.
  FEqManager.Clear();
  // Stays rcInvalidParams when no argument is given or the first one is not a dispatch value with
  // an object.
  int32_t code = rcInvalidParams;
  std::string description;
  if (params.ElementCount() > 0) {
    const Variant manager = params.At(0).Resolved();
    // A dispatch value without an object is no manager either.
    if (manager.VarType() == varDispatch && manager.Dispatch()) {
      FEqManager = manager;
      code = OnInit(description);
    }
  }
  // The second argument receives a description for every code, including rcOk.
  if (params.ElementCount() > 1)
    params.At(1) = Variant(GetEquipmentErrorDescription(code, description));
  if (code == rcOk) {
    FDeviceState = dsInited;
    // Read only after success. GetAppProperty answers "" when the manager returns false, and
    // IncludeTrailingSlash keeps "" empty, which GetModelFolder treats as having no models folder.
    FModelsFolder = IncludeTrailingSlash(GetAppProperty("ModelsFolder"));
    FLanguage = GetLanguage();
  }
  return Variant(code == rcOk);
}

Variant TBaseDevice::OpenMethod(TSafeArray& params) {
  // Cleared first, so a failed Open leaves no ID; FDeviceFolder is recomputed only when a string
  // ID arrives.
  FDeviceID.clear();
  int32_t code = rcInvalidParams;
  std::string description;
  if (params.ElementCount() > 0) {
    const Variant id = params.At(0).Resolved();
    if (id.VarType() == varString) {
      FDeviceID = id.AsString();
      // Asks the manager, so this throws to the host when Init has stored none.
      FDeviceFolder = GetDeviceFolder();
      code = OnOpen(description);
    }
  }
  if (params.ElementCount() > 1)
    params.At(1) = Variant(GetEquipmentErrorDescription(code, description));
  return Variant(code == rcOk);
}

Variant TBaseDevice::CloseMethod(TSafeArray&) {
  // Close leaves FDeviceState unchanged; only the ID and the manager are dropped between the two
  // hooks.
  OnBeforeClose();
  FDeviceID.clear();
  FEqManager.Clear();
  OnAfterClose();
  return Variant(true);
}

int32_t TBaseDevice::ShowSettingsDlgMethod(Variant&, Variant&, int32_t, std::string&) {
  // Reports rcNotSupported when the description has no settings window; otherwise a window the
  // user declines becomes rcCancelledByUser.
  if (!FDeviceInfo.IsSettingsDlgExist) return rcNotSupported;
  return DoShowSettings() ? rcOk : rcCancelledByUser;
}

int32_t TBaseDevice::GetDeviceInfoMethod(Variant&, Variant& outData, int32_t, std::string&) {
  outData = DeviceInfoToArray(FDeviceInfo);
  return rcOk;
}

int32_t TBaseDevice::EnableMethod(Variant&, Variant&, int32_t, std::string& resultDescription) {
  return Enable(resultDescription);
}

int32_t TBaseDevice::DisableMethod(Variant&, Variant&, int32_t, std::string& resultDescription) {
  // Calls the virtual DoDisable directly, so an override of DoDisable also serves the host's
  // Disable.
  return DoDisable(resultDescription);
}

int32_t TBaseDevice::GetSettingsMethod(Variant&, Variant& outData, int32_t, std::string&) {
  outData = FSettingList.ToExchangeForm();
  return rcOk;
}

int32_t TBaseDevice::SetSettingsMethod(Variant& inData, Variant&, int32_t, std::string&) {
  // When the list rejects the data its code is returned as is, and OnSettingsChanged is not told.
  const int32_t code = FSettingList.ApplyExchangeForm(inData);
  if (code != rcOk) return code;
  OnSettingsChanged();
  return rcOk;
}

int32_t TBaseDevice::CheckHealthMethod(Variant&, Variant&, int32_t,
                                       std::string& resultDescription) {
  return DoCheckHealth(resultDescription);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int32_t TBaseDevice::OnInit(std::string&) {
  return rcOk;
}
int32_t TBaseDevice::OnOpen(std::string&) {
  return rcOk;
}
int32_t TBaseDevice::OnEnable(std::string&) {
  return rcOk;
}
int32_t TBaseDevice::OnDisable(std::string&) {
  return rcOk;
}

int32_t TBaseDevice::Enable(std::string& resultDescription) {
  // The debug log goes to the folder Open computed. It is switched on from the setting before
  // OnEnable, so the hook's own work is logged.
  FDebugLogDir = FDeviceFolder;
  SetDebugLogEnabled(GetSettingValueBool("DebugLogEnabled"));
  const int32_t code = OnEnable(resultDescription);
  // The hook's own text wins; the generic text for the code fills it only when the hook left it
  // empty.
  if (code != rcOk && resultDescription.empty())
    resultDescription = GetDriverResultDescription(code);
  // Success sets dsEnabled. A failure from dsEnabled drops to dsInited, and a failure from
  // dsInited or dsCreated leaves the state as it was.
  if (code == rcOk) {
    FDeviceState = dsEnabled;
  } else if (FDeviceState == dsEnabled) {
    // The hook closed the connection it could not set up: the device is off now, and every
    // hook must say so instead of using a connection that is not there.
    FDeviceState = dsInited;
  }
  return code;
}

void TBaseDevice::RequireEnabled() const {
  if (FDeviceState != dsEnabled) throw EDeviceNotEnabled(NotEnabledText());
}

std::string TBaseDevice::NotEnabledText() const {
  return GetEquipmentErrorDescription(rcNotEnabled);
}

int32_t TBaseDevice::Enable() {
  std::string dropped;
  return Enable(dropped);
}

int32_t TBaseDevice::DoDisable(std::string& resultDescription) {
  int32_t code = rcOk;
  try {
    // The debug log is switched off on both paths, including when the hook throws.
    code = OnDisable(resultDescription);
  } catch (...) {
    SetDebugLogEnabled(false);
    throw;
  }
  // Only a successful hook leaves dsEnabled, so a failed disable keeps the device enabled.
  if (code == rcOk) FDeviceState = dsInited;
  SetDebugLogEnabled(false);
  return code;
}

int32_t TBaseDevice::Disable() {
  std::string dropped;
  return DoDisable(dropped);
}

int32_t TBaseDevice::DoCheckHealth(std::string& resultDescription) {
  // A device that is off is enabled only for the check and disabled afterwards. For example,
  // dsInited goes through Enable, then rcOk, then Disable, and ends at dsInited again. On an
  // enabled device the code stays rcOk and nothing is switched.
  const bool wasEnabled = FDeviceState == dsEnabled;
  int32_t code = rcOk;
  if (!wasEnabled) {
    try {
      code = Enable(resultDescription);
    } catch (...) {
      // A half-opened connection must not stay open after a failed check.
      Disable();
      throw;
    }
  }
  // Replaces any text the hook wrote with the generic text for the code.
  resultDescription = GetDriverResultDescription(code);
  if (!wasEnabled) Disable();
  return code;
}

bool TBaseDevice::DeviceTest(std::string& resultDescription) {
  // The base has no test: it answers false with the not-supported description.
  resultDescription = GetEquipmentErrorDescription(rcNotSupported);
  return false;
}

int32_t TBaseDevice::RunAdditionalAction(const std::string&, std::string& resultDescription) {
  resultDescription.clear();
  return rcOk;
}

void TBaseDevice::SetEnabled(bool value) {
  // Nothing happens when the value already matches; the codes of Enable and Disable are dropped.
  if (value == Enabled()) return;
  if (value)
    Enable();
  else
    Disable();
}

int32_t TBaseDevice::DefaultTimeOut() const {
  return GetSettingValueInt("DefaultTimeOut");
}
void TBaseDevice::SetDefaultTimeOut(int32_t value) {
  SetSettingValue("DefaultTimeOut", Variant(value));
}
bool TBaseDevice::EventLogEnabled() const {
  return GetSettingValueBool("EventLogEnabled");
}
void TBaseDevice::SetEventLogEnabled(bool value) {
  SetSettingValue("EventLogEnabled", Variant(value));
}

// ---------------------------------------------------------------------------------------------
// Equipment manager

bool TBaseDevice::HasEqManager() const {
  // A manager counts only when it is a dispatch value whose object is not null.
  return FEqManager.VarType() == varDispatch && FEqManager.Dispatch() != nullptr;
}

IDispatchObj* TBaseDevice::CheckEqManager() const {
  if (!HasEqManager()) throw Exception(kNoManagerText);
  return FEqManager.Dispatch();
}

std::string TBaseDevice::GetAppProperty(const std::string& propName) {
  IDispatchObj* manager = CheckEqManager();
  // Local copies back the by-reference arguments; the manager writes the answer into value.
  std::string deviceID = FDeviceID;
  std::string name = propName;
  std::string value;
  const Variant answer = CallByName(
      manager, "GetAppProperty",
      {Variant::RefString(&deviceID), Variant::RefString(&name), Variant::RefString(&value)});
  // An answer of false yields an empty string, whatever value holds.
  return answer.AsBoolean() ? value : std::string();
}

bool TBaseDevice::WriteLog(const std::string& name, const std::string& text, int32_t eventType) {
  // The debug log is written every time. The manager's log is written only with EventLogEnabled
  // and a manager, and false is returned instead of throwing when either is missing.
  WriteDebugLog(name, text);
  if (!EventLogEnabled() || !HasEqManager()) return false;
  return CallByName(
             FEqManager.Dispatch(), "WriteLog",
             {Variant(FDeviceID), Variant(name), Variant(text), Variant::RefInteger(&eventType)})
      .AsBoolean();
}

bool TBaseDevice::TaskState(int32_t percent, const std::string& description) {
  IDispatchObj* manager = CheckEqManager();
  // The manager gets a reference to this copy, while the log line below uses the percent the
  // caller passed.
  int32_t sentPercent = percent;
  const bool result =
      CallByName(manager, "TaskState",
                 {Variant(FDeviceID), Variant::RefInteger(&sentPercent), Variant(description)})
          .AsBoolean();
  WriteLog("TaskState",
           "Percent=" + std::to_string(percent) + "; Description=" + description +
               "; Result=" + (result ? "True" : "False"),
           1);
  return result;
}

bool TBaseDevice::DataEvent(const std::string& event, const std::string& data) {
  return DataEvent(event, data, Variant());
}

bool TBaseDevice::DataEvent(const std::string& event, const std::string& data,
                            const Variant& extData) {
  IDispatchObj* manager = CheckEqManager();
  std::string text = "Event=" + event + "; Data: " + data;
  // For example, event "Barcode" with data "123" and no extData logs "Event=Barcode; Data: 123".
  if (!extData.IsEmpty()) text += "; ExtData: " + ValueToText(extData);
  WriteDebugLog("<-DataEvent", text);
  // A mutable copy, because the manager receives it by reference.
  Variant extra = extData;
  return CallByName(
             manager, "DataEvent",
             {Variant(FDeviceID), Variant(event), Variant(data), Variant::RefVariant(&extra)})
      .AsBoolean();
}

bool TBaseDevice::ErrorEvent(const std::string& errorName, const std::string& description,
                             const Variant& extData) {
  IDispatchObj* manager = CheckEqManager();
  Variant extra = extData;
  return CallByName(manager, "ErrorEvent",
                    {Variant(FDeviceID), Variant(errorName), Variant(description),
                     Variant::RefVariant(&extra)})
      .AsBoolean();
}

int32_t TBaseDevice::ShowMessageDlg(const std::string& text, int32_t msgType, int32_t buttons,
                                    int32_t timeOut) {
  IDispatchObj* manager = CheckEqManager();
  return CallByName(manager, "MessageDlg",
                    {Variant(FDeviceID), Variant(text), Variant::RefInteger(&msgType),
                     Variant::RefInteger(&buttons), Variant::RefInteger(&timeOut)})
      .AsInteger();
}

std::string TBaseDevice::InputDataDlg(const std::string& caption, const std::string& defaultData,
                                      const std::string& description, const std::string& mask,
                                      bool password, int32_t timeOut) {
  IDispatchObj* manager = CheckEqManager();
  return CallByName(
             manager, "InputDataDlg",
             {Variant(FDeviceID), Variant(caption), Variant(defaultData), Variant(description),
              Variant(mask), Variant(password), Variant::RefInteger(&timeOut)})
      .AsString();
}

// ---------------------------------------------------------------------------------------------
// Folders and language

std::string TBaseDevice::GetDeviceFolder() {
  // Throws when there is no manager. Answers an empty folder when the host gives none or the ID is
  // unsafe. For example, "/dev" with "COM3" gives "/dev/COM3/".
  const std::string devices = GetAppProperty("DevicesFolder");
  if (devices.empty() || !IsSafeFolderName(FDeviceID)) return std::string();
  return IncludeTrailingSlash(devices) + FDeviceID + "/";
}

std::string TBaseDevice::GetModelFolder() const {
  // Without the host's models folder there is no model folder either (never the file system root).
  if (FModelsFolder.empty() || FModelsFolder == "/") return std::string();
  // FModelsFolder already ends with "/" from Init; for example, "/models/" with model "X" gives
  // "/models/X/".
  return FModelsFolder + FDeviceInfo.ModelID + "/";
}

std::string TBaseDevice::GetLanguage() {
  return GetAppProperty("Language");
}

// ---------------------------------------------------------------------------------------------
// Settings buffer

void TBaseDevice::StoreSettings() {
  // Each store replaces the previous buffer.
  FBufSettings.clear();
  for (const auto& s : FSettingList.Items()) FBufSettings.push_back({s.ID, s.Value});
}

void TBaseDevice::StoreSettings(const std::vector<std::string>& ids) {
  FBufSettings.clear();
  for (const auto& id : ids) {
    const TSettingStruct* s = FSettingList.Find(id);
    // An ID not in the list is saved with an empty Variant; RestoreSettings later skips it because
    // Find fails again.
    FBufSettings.push_back({id, s ? s->Value : Variant()});
  }
}

void TBaseDevice::RestoreSettings() {
  for (const auto& entry : FBufSettings)
    if (PSettingStruct s = FSettingList.Find(entry.ID)) s->Value = entry.Value;
  // Emptied after restoring, so a second RestoreSettings changes nothing.
  FBufSettings.clear();
}

}  // namespace korund
