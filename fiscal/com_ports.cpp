/*
 * Lists the serial ports by splitting the system's NUL-separated device names with NextToken,
 * keeping those that start with the prefix and reading a port number from each name. GetCOMPorts
 * calls NextToken from position 1 and stops at the first empty token.
 */
#include "fiscal/com_ports.h"

#include "core/exception.h"
#include "link/device_names.h"

namespace korund {
namespace {

class ERangeError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ERangeError"; }
};

// Characters 4 to 6 of the name as a decimal number; 0 when they are not one or the number is
// not a port the driver can address.
uint8_t PortNumberOf(const std::string& name) {
  // "COM7" gives "7", so 7, and "COM12" gives 12. "COM1234" reads only "123". "COM256" gives 0,
  // and so does "COMx".
  const std::string digits = name.size() > 3 ? name.substr(3, 3) : std::string();
  if (digits.empty()) return 0;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= 255 ? static_cast<uint8_t>(value) : 0;
}

}  // namespace

std::string NextToken(const std::string& text, int& position) {
  if (position < 1) throw ERangeError("StartPos должен быть больше 0");
  const size_t start = static_cast<size_t>(position - 1);
  // Example: with "COM1\0COM2\0" and position 1, the token is "COM1" and position becomes 6. The
  // next call gives "COM2" and position 11. After that, start 10 is past the end, so the token is
  // empty.
  if (start >= text.size()) return std::string();
  size_t end = text.find('\0', start);
  if (end == std::string::npos) end = text.size();
  position = static_cast<int>(end + 2);
  return text.substr(start, end - start);
}

std::vector<TComPort> GetCOMPorts(const std::string& prefix) {
  const std::string names = QueryDeviceNames();
  std::vector<TComPort> ports;
  int position = 1;
  // Two NULs in a row produce an empty token, which ends the scan early.
  for (std::string token = NextToken(names, position); !token.empty();
       token = NextToken(names, position)) {
    if (token.compare(0, prefix.size(), prefix) == 0)
      ports.push_back(TComPort{token, PortNumberOf(token)});
  }
  return ports;
}

}  // namespace korund
