#include "link/termios_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "link/device_names.h"
#include "link/linux_termios.h"
#include "link/system_port.h"

namespace korund {
namespace {

bool StandardSpeed(uint32_t rate, speed_t& speed) {
  switch (rate) {
    case 110:
      speed = B110;
      return true;
    case 300:
      speed = B300;
      return true;
    case 600:
      speed = B600;
      return true;
    case 1200:
      speed = B1200;
      return true;
    case 2400:
      speed = B2400;
      return true;
    case 4800:
      speed = B4800;
      return true;
    case 9600:
      speed = B9600;
      return true;
    case 19200:
      speed = B19200;
      return true;
    case 38400:
      speed = B38400;
      return true;
    case 57600:
      speed = B57600;
      return true;
    case 115200:
      speed = B115200;
      return true;
    default:
      return false;
  }
}

// Requests a pseudo-terminal or a simple adapter does not implement.
bool Unsupported(int error) {
  return error == ENOTTY || error == EINVAL || error == ENOSYS;
}

// What a hung-up line reports: the port is there no more.
constexpr char kHangUp[] = "Порт недоступен";

}  // namespace

bool TTermiosPort::HangUp() {
  FLastError = kHangUp;
  return false;
}

std::unique_ptr<TPortBackend> NewSystemPortBackend() {
  return std::make_unique<TTermiosPort>();
}

std::string SystemErrorText(int error) {
  char buffer[256];
  const char* text = strerror_r(error, buffer, sizeof buffer);
  std::string out = text ? text : "";
  while (!out.empty() && (static_cast<unsigned char>(out.back()) <= ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

TTermiosPort::~TTermiosPort() {
  Close();
}

bool TTermiosPort::Fail(int error) {
  FLastError = SystemErrorText(error);
  return false;
}

bool TTermiosPort::Open(int portNumber) {
  Close();
  const std::string path = PortDevicePath(portNumber);
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  if (!isatty(fd)) {
    ::close(fd);
    return Fail(ENOTTY);
  }
  // Not shared: a second open of the same port, from here or another process, is refused.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return Fail(error);
  }
  // Exclusive mode keeps other openers out at the terminal level; a pty may refuse it.
  if (ioctl(fd, TIOCEXCL) != 0 && !Unsupported(errno)) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  FHandle = fd;
  return true;
}

void TTermiosPort::Close() {
  if (FHandle < 0) return;
  ioctl(FHandle, TIOCNXCL);
  ::close(FHandle);
  FHandle = -1;
}

bool TTermiosPort::ConfigureLine(const TLineSettings& s) {
  if (FHandle < 0) return Fail(EBADF);
  termios tio{};
  if (tcgetattr(FHandle, &tio) != 0) return Fail(errno);
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  switch (s.DataBits) {
    case 5:
      tio.c_cflag |= CS5;
      break;
    case 6:
      tio.c_cflag |= CS6;
      break;
    case 7:
      tio.c_cflag |= CS7;
      break;
    case 8:
      tio.c_cflag |= CS8;
      break;
    default:
      return Fail(EINVAL);
  }
  switch (s.Parity) {
    case prNone:
      break;
    case prOdd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case prEven:
      tio.c_cflag |= PARENB;
      break;
    case prMark:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case prSpace:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
  }
  tio.c_iflag &= ~(INPCK | IXON | IXOFF);
  if (s.Parity != prNone) tio.c_iflag |= INPCK;
  // One and a half stop bits exist only for 5-bit characters; POSIX offers two instead.
  if (s.StopBits != sbOneStopBit) tio.c_cflag |= CSTOPB;
  if (s.FlowControl.FOutCtsFlow || s.FlowControl.FControlRts == rtsHandshake)
    tio.c_cflag |= CRTSCTS;
  if (s.FlowControl.FXonXoffOut) tio.c_iflag |= IXON;
  if (s.FlowControl.FXonXoffIn) tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  speed_t speed = B9600;
  const bool standard = StandardSpeed(s.BaudRate, speed);
  if (standard) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  if (tcsetattr(FHandle, TCSANOW, &tio) != 0) return Fail(errno);
  if (!standard && !SetCustomBaudRate(FHandle, s.BaudRate)) return Fail(errno);

  // DTR and RTS follow their control mode once the line is programmed.
  SetModemLine(mlDtr, s.FlowControl.FControlDtr != dtrDisable);
  SetModemLine(mlRts, s.FlowControl.FControlRts != rtsDisable);
  return true;
}

bool TTermiosPort::Purge(bool input, bool output) {
  if (FHandle < 0) return Fail(EBADF);
  if (!input && !output) return true;
  const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
  if (tcflush(FHandle, which) != 0) return Fail(errno);
  return true;
}

bool TTermiosPort::BytesWaiting(size_t& count) {
  int waiting = 0;
  if (ioctl(FHandle, FIONREAD, &waiting) != 0) return Fail(errno);
  count = waiting > 0 ? static_cast<size_t>(waiting) : 0;
  return true;
}

TWaitResult TTermiosPort::Wait(short events, const TDeadline& deadline) {
  for (;;) {
    pollfd p{FHandle, events, 0};
    const int n = poll(&p, 1, deadline.RemainingMs());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return wrError;
    }
    if (n == 0) {
      if (deadline.Expired()) return wrTimeout;
      continue;  // poll's millisecond granularity ended a hair early
    }
    if (p.revents & POLLNVAL) {
      Fail(EBADF);
      return wrError;
    }
    // A line whose far end hung up (a pty whose master closed, an unplugged USB adapter)
    // reports POLLHUP or POLLERR at once on every poll: that ends the wait as a lost line, or
    // the caller would spin until its deadline. Bytes that arrived before are read first.
    if (p.revents & (POLLHUP | POLLERR)) {
      size_t waiting = 0;
      if ((p.revents & POLLIN) && BytesWaiting(waiting) && waiting > 0) return wrReady;
      HangUp();
      return wrError;
    }
    return wrReady;
  }
}

TWaitResult TTermiosPort::WaitReadable(const TDeadline& deadline) {
  return Wait(POLLIN, deadline);
}

TWaitResult TTermiosPort::WaitWritable(const TDeadline& deadline) {
  return Wait(POLLOUT, deadline);
}

bool TTermiosPort::ReadAvailable(char* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (capacity == 0) return true;
  for (;;) {
    const ssize_t n = ::read(FHandle, buffer, capacity);
    if (n >= 0) {
      // With no minimum count and no timer a terminal answers 0 when nothing is waiting; a
      // hang-up shows in the wait (POLLHUP).
      got = static_cast<size_t>(n);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    // A pseudo-terminal whose other end closed, or a device that went away.
    if (errno == EIO || errno == ENODEV || errno == ENXIO) return HangUp();
    return Fail(errno);
  }
}

bool TTermiosPort::WriteSome(const char* data, size_t size, size_t& written) {
  written = 0;
  for (;;) {
    const ssize_t n = ::write(FHandle, data, size);
    if (n >= 0) {
      written = static_cast<size_t>(n);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno == EIO || errno == ENODEV || errno == ENXIO) return HangUp();
    return Fail(errno);
  }
}

bool TTermiosPort::Drain() {
  if (FHandle < 0) return Fail(EBADF);
  while (tcdrain(FHandle) != 0) {
    if (errno != EINTR) return Fail(errno);
  }
  return true;
}

bool TTermiosPort::SetModemLine(TModemLine line, bool raised) {
  if (FHandle < 0) return Fail(EBADF);
  int bits = line == mlDtr ? TIOCM_DTR : TIOCM_RTS;
  // A pseudo-terminal has no modem lines; that is not an error.
  if (ioctl(FHandle, raised ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !Unsupported(errno))
    return Fail(errno);
  return true;
}

}  // namespace korund
