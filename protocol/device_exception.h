// The one exception type of the register protocol: a user-readable message and, when the
// register itself refused, its error code.
//
// Link failures (the port's own text), malformed replies and the register's error codes all
// travel as `EDeviceError`; `DeviceCode` tells them apart: -1 when the failure did not come
// from an error code in a reply, else the code 0..255.
#pragma once

#include <string>

#include "core/exception.h"

namespace korund {

class EDeviceError : public Exception {
 public:
  explicit EDeviceError(const std::string& message, int deviceCode = -1)
      : Exception(message), FDeviceCode(deviceCode) {}
  std::string ClassName() const override { return "EDeviceError"; }
  int DeviceCode() const { return FDeviceCode; }

 private:
  int FDeviceCode;
};

}  // namespace korund
