// The driver's error type: an exception carrying a user-readable message and a class name.
//
// Errors inside the driver and the protocol are raised as `Exception` (or a subclass). The
// dispatch core reports the class name as the error's source to the host, so a subclass
// overrides `ClassName` with its own name.
#pragma once

#include <stdexcept>
#include <string>

namespace korund {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  virtual std::string ClassName() const { return "Exception"; }
};

// A value could not be converted to the kind asked for, or an array index was out of range.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EVariantError"; }
};

// Returns the class name the host sees for any exception that escapes a call.
inline std::string ExceptionClassName(const std::exception& e) {
  if (auto* k = dynamic_cast<const Exception*>(&e)) return k->ClassName();
  return "Exception";
}

}  // namespace korund
