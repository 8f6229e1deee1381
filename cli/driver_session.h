// One driver object as the `korund` program drives it: created by its class name, given the
// program's equipment manager, set up from settings, and called by method name.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dispatch.h"
#include "core/variant.h"

namespace korund {

// The outcome of one task-style call.
struct TTaskResult {
  bool Ok = false;
  Variant OutData;
  int32_t Code() const;             // 0 on success, else OutData[0]
  std::string Description() const;  // empty on success, else OutData[1]
};

class TDriverSession {
 public:
  // Registers the library for the user when the class is not registered yet, then creates the
  // driver. Throws Exception when that fails.
  explicit TDriverSession(IDispatchObj* manager, const std::string& deviceID = "korund");

  // A call with arguments as written; by-reference arguments are updated. Throws when the
  // driver does not know the method or the call fails.
  Variant Call(const std::string& method, std::vector<Variant> args);
  // A task-style call: (InData, OutData by reference, TimeOut 0).
  TTaskResult CallTask(const std::string& method, const Variant& inData);

  // Applies {"SettingID": value, ...} through GetSettings/SetSettings.
  void ApplySettings(const nlohmann::json& settings);

  IDispatchObj* Object() const { return FDriver.get(); }

 private:
  TDispatchPtr FDriver;
};

}  // namespace korund
