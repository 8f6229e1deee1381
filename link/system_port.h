// The backend of the machine's own serial ports, chosen when the driver is built: termios on
// POSIX systems (termios_port.cpp), the communications API on Windows (win32_port.cpp).
#pragma once

#include <memory>

#include "link/port_backend.h"

namespace korund {

std::unique_ptr<TPortBackend> NewSystemPortBackend();

}  // namespace korund
