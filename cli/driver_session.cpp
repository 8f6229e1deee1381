/*
 * Wraps one driver object created by ProgID. The constructor registers the library when needed,
 * then calls Init with the manager and Open with a device ID, throwing with the driver's text on
 * failure. CallTask passes InData, an OutData reference and 0, keeping the boolean result.
 * TTaskResult takes the error code and text from OutData's first two elements. ApplySettings sends
 * a JSON object through SetSettings as a two-column table.
 */
#include "cli/driver_session.h"

#include "cli/json_values.h"
#include "core/exception.h"
#include "core/late_call.h"
#include "core/module_info.h"
#include "core/result_codes.h"
#include "core/server_identity.h"
#include "host/host_api.h"
#include "host/server_exports.h"

namespace korund {

int32_t TTaskResult::Code() const {
  if (Ok) return 0;
  const Variant out = OutData.Resolved();
  // The code is element 0 of the resolved OutData, or rcUnknownError when OutData is not a
  // non-empty array.
  if (out.IsArray() && out.Array().ElementCount() >= 1) return out.Array().At(0).AsInteger();
  return rcUnknownError;
}

std::string TTaskResult::Description() const {
  if (Ok) return std::string();
  const Variant out = OutData.Resolved();
  if (out.IsArray() && out.Array().ElementCount() >= 2) return out.Array().At(1).AsString();
  // With fewer than two elements, the text is the standard description of Code().
  return GetEquipmentErrorDescription(Code());
}

TDriverSession::TDriverSession(IDispatchObj* manager, const std::string& deviceID) {
  // The program registers the library it runs with, for the current user, when the class is
  // not registered or is registered with another copy of the library.
  if (RegisteredModulePath(kProgID) != ModulePath() && DllInstall(1, "user") != kS_OK)
    throw Exception("Не удалось зарегистрировать драйвер для текущего пользователя");
  FDriver = CreateObjectByProgID(kProgID);
  std::string description;
  if (!Call("Init", {Variant(manager), Variant::RefString(&description)}).AsBoolean())
    throw Exception("Init: " + description);
  if (!Call("Open", {Variant(deviceID), Variant::RefString(&description)}).AsBoolean())
    throw Exception("Open: " + description);
}

Variant TDriverSession::Call(const std::string& method, std::vector<Variant> args) {
  return CallByName(FDriver.get(), method, std::move(args));
}

TTaskResult TDriverSession::CallTask(const std::string& method, const Variant& inData) {
  TTaskResult r;
  r.Ok = Call(method, {inData, Variant::RefVariant(&r.OutData), Variant(0)}).AsBoolean();
  return r;
}

void TDriverSession::ApplySettings(const nlohmann::json& settings) {
  if (!settings.is_object())
    throw Exception("Настройки должны быть объектом JSON {\"ID\": значение}");
  // An empty object makes no SetSettings call.
  if (settings.empty()) return;
  // Each key becomes a row holding its ID in column 0 and its value in column 1.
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
