// Late-bound calls on another automation object: look a method up by name and invoke it with a
// list of values, as the driver calls the host's equipment manager.
//
// `CallByName` throws EOleException when the object does not know the name, when the callee
// reports an error (its own text is the message) or when the call fails otherwise. By-reference
// arguments (Variant::RefString and the rest) receive what the callee wrote into them.
#pragma once

#include <string>
#include <vector>

#include "core/dispatch.h"
#include "core/exception.h"
#include "core/variant.h"

namespace korund {

// A late-bound call failed; `ErrorCode` is the call's HRESULT.
class EOleException : public Exception {
 public:
  EOleException(const std::string& message, HRESULT errorCode)
      : Exception(message), FErrorCode(errorCode) {}
  std::string ClassName() const override { return "EOleException"; }
  HRESULT ErrorCode() const { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// Calls `name` on the object with the arguments in the order they are written (the helper puts
// them in reverse order for the callee) and returns the call's result.
Variant CallByName(IDispatchObj* object, const std::string& name, std::vector<Variant> args);

}  // namespace korund
