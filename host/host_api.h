// What a host program needs to use the driver: create an object by its class name through the
// registered module and its class factory, as any host of the binding does.
#pragma once

#include <string>

#include "core/dispatch.h"

namespace korund {

// ProgID -> class identifier -> module path (user root first, then the machine root) -> load
// -> class factory -> new object. Throws Exception with a readable reason when a step fails.
TDispatchPtr CreateObjectByProgID(const std::string& progID);

// Whether the class is registered in either root.
bool IsProgIDRegistered(const std::string& progID);

// The module file the class is registered with (user root first); empty when not registered.
std::string RegisteredModulePath(const std::string& progID);

}  // namespace korund
