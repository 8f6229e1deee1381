/*
 * Derives the module's base name from its path and reports the build's version constants.
 */
#include "core/module_info.h"

#include "core/version.h"

namespace korund {

std::string ModuleBaseName() {
  std::string name = ModulePath();
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The name is cut at the first dot, so "libkorund.so.1" gives "libkorund".
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name.empty() ? "libkorund" : name;
}

TModuleVersion ModuleVersion() {
  return TModuleVersion{kVersionMajor, kVersionMinor, kVersionPatch, kVersionBuild};
}

}  // namespace korund
