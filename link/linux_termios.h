// Line speeds that the classic termios speed constants cannot express (14400, 56000 bit/s).
//
// Kept in its own file because the kernel's termios2 header cannot share a translation unit
// with the C library's <termios.h>.
#pragma once

#include <cstdint>

namespace korund {

// Sets both directions of the open terminal `fd` to `rate` bit/s; false with errno set on
// failure.
bool SetCustomBaudRate(int fd, uint32_t rate);

}  // namespace korund
