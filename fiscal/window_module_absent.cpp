// Builds without a desktop toolkit (Windows) have no windows module.
#include "core/exception.h"
#include "core/result_codes.h"
#include "fiscal/window_module.h"

namespace korund {

std::string WindowModulePath() {
  return std::string();
}

bool DesktopPresent() {
  return false;
}

bool WindowModuleAvailable() {
  return false;
}

TWindowModule& LoadWindowModule() {
  throw Exception(GetEquipmentErrorDescription(rcNotSupported));
}

}  // namespace korund
