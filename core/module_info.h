// Where the driver's own library lives and which version it is.
#pragma once

#include <string>

namespace korund {

// Full path of the shared library (or program) holding the driver code.
std::string ModulePath();
// File name of the module without folder and extension ("libkorund").
std::string ModuleBaseName();

struct TModuleVersion {
  int Major = 0, Minor = 0, Release = 0, Build = 0;
};
// The four-part version the build stamped into the module.
TModuleVersion ModuleVersion();

}  // namespace korund
