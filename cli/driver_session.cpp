#include "cli/driver_session.h"

#include <dlfcn.h>

#include "cli/json_values.h"
#include "core/exception.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "host/host_api.h"
#include "host/server_exports.h"
#include "host/server_identity.h"

namespace korund {

int32_t TTaskResult::Code() const {
  if (Ok) return 0;
  const Variant out = OutData.Resolved();
  if (out.IsArray() && out.Array().ElementCount() >= 1) return out.Array().At(0).AsInteger();
  return rcUnknownError;
}

std::string TTaskResult::Description() const {
  if (Ok) return std::string();
  const Variant out = OutData.Resolved();
  if (out.IsArray() && out.Array().ElementCount() >= 2) return out.Array().At(1).AsString();
  return GetEquipmentErrorDescription(Code());
}

bool IsStandardMethod(const std::string& method) {
  for (const char* name : {"Init", "Open", "Close", "ShowSettingsDlg", "GetDeviceInfo", "Enable",
                           "Disable", "GetSettings", "SetSettings", "CheckHealth"})
    if (SameTextAscii(method, name)) return true;
  return false;
}

TDriverSession::TDriverSession(IDispatchObj* manager, const std::string& deviceID) {
  if (!IsProgIDRegistered(kProgID) && DllInstall(1, "user") != kS_OK)
    throw Exception("Не удалось зарегистрировать драйвер для текущего пользователя");
  FDriver = CreateObjectByProgID(kProgID);
  std::string description;
  std::vector<Variant> initArgs = {Variant(manager), Variant::RefString(&description)};
  if (!Call("Init", initArgs).AsBoolean()) throw Exception("Init: " + description);
  std::vector<Variant> openArgs = {Variant(deviceID), Variant::RefString(&description)};
  if (!Call("Open", openArgs).AsBoolean()) throw Exception("Open: " + description);
}

Variant TDriverSession::Call(const std::string& method, std::vector<Variant>& args) {
  DISPID id = -1;
  if (FDriver->GetIDsOfNames(&method, 1, &id) != kS_OK)
    throw Exception("Метод \"" + method + "\" не найден");
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  TDispParams params{reversed.data(), static_cast<uint32_t>(reversed.size())};
  Variant result;
  TExcepInfo info;
  const HRESULT hr = FDriver->Invoke(id, kDISPATCH_METHOD, params, &result, &info);
  if (hr == kDISP_E_EXCEPTION) throw Exception(method + ": " + info.Description);
  if (hr != kS_OK) throw Exception(method + ": вызов отклонён (код " + std::to_string(hr) + ")");
  return result;
}

TTaskResult TDriverSession::CallTask(const std::string& method, const Variant& inData) {
  TTaskResult r;
  std::vector<Variant> args = {inData, Variant::RefVariant(&r.OutData), Variant(0)};
  r.Ok = Call(method, args).AsBoolean();
  return r;
}

void TDriverSession::ApplySettings(const nlohmann::json& settings) {
  if (!settings.is_object())
    throw Exception("Настройки должны быть объектом JSON {\"ID\": значение}");
  if (settings.empty()) return;
  TSafeArray table = TSafeArray::Table(2, static_cast<int32_t>(settings.size()));
  int32_t row = 0;
  for (const auto& [id, value] : settings.items()) {
    table.At(0, row) = Variant(id);
    table.At(1, row) = JsonToVariant(value);
    ++row;
  }
  const TTaskResult r = CallTask("SetSettings", MakeArray({Variant(std::move(table))}));
  if (!r.Ok) throw Exception("SetSettings: " + r.Description());
}

}  // namespace korund
