// The exceptions of the register protocol: one base type with a user-readable message and the
// three kinds of failure a caller must tell apart.
//
// - `ERegisterRefusal`: the register answered with an error code (`DeviceCode` 1..255). The
//   line is sound; the command was not carried out.
// - `ELineFault`: no answer, a damaged or cut reply, a hang-up, a port that cannot be opened or
//   has gone. Whether the register carried the command out is not known.
// - `EDeviceError` itself: the protocol's own checks, an argument refused before anything is
//   sent ("Неверный параметр") or a whole reply whose data cannot be read.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/exception.h"

namespace korund {

// The driver's own check of a reply: a field a read needs is missing or cannot be read.
inline constexpr char kBadReplyMessage[] = "Неверный формат ответа ККМ";

class EDeviceError : public Exception {
 public:
  explicit EDeviceError(const std::string& message, int deviceCode = -1)
      : Exception(message), FDeviceCode(deviceCode) {}
  std::string ClassName() const override { return "EDeviceError"; }
  // The register's error code; -1 when the failure is not the register's refusal.
  int DeviceCode() const { return FDeviceCode; }

 private:
  int FDeviceCode;
};

class ERegisterRefusal : public EDeviceError {
 public:
  ERegisterRefusal(const std::string& message, int deviceCode)
      : EDeviceError(message, deviceCode) {}
  std::string ClassName() const override { return "ERegisterRefusal"; }
};

class ELineFault : public EDeviceError {
 public:
  explicit ELineFault(const std::string& message) : EDeviceError(message) {}
  std::string ClassName() const override { return "ELineFault"; }
};

// The kind of a failure, as a host that tells them apart sees it.
enum class TFailureKind : uint8_t {
  fkNone,      // no failure
  fkRefusal,   // the register refused
  fkLine,      // the line was lost or damaged
  fkOwnCheck,  // the driver's own checks (input, a reply without what a read needs, not enabled)
};

// Whether the failure is a lost or damaged line: the only kind after which the register's
// state is unknown.
inline bool IsLineFault(const std::exception& error) {
  return dynamic_cast<const ELineFault*>(&error) != nullptr;
}

inline TFailureKind FailureKindOf(const std::exception& error) {
  if (IsLineFault(error)) return TFailureKind::fkLine;
  if (dynamic_cast<const ERegisterRefusal*>(&error) != nullptr) return TFailureKind::fkRefusal;
  return TFailureKind::fkOwnCheck;
}

}  // namespace korund
