// Operating-system services that core needs beyond the standard library, one implementation
// per platform chosen at build time (platform_posix.cpp, platform_win32.cpp).
//
// The folder, log-file, module and locale services are declared with their users
// (debug_log.h, module_info.h, format_settings.h); this header holds the rest.
#pragma once

#include <ctime>

namespace korund {

// The local broken-down time of a moment; false when the system cannot convert it.
bool LocalTimeOf(std::time_t seconds, std::tm& local);

}  // namespace korund
