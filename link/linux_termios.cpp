/*
 * Sets any speed by reading the termios2 settings, replacing the speed code with BOTHER, and
 * writing both directions' numeric speed back.
 */
#include "link/linux_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace korund {

bool SetCustomBaudRate(int fd, uint32_t rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_ispeed = rate;
  tio.c_ospeed = rate;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace korund
