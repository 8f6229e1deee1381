// The machine's serial port names on Windows: the system's MS-DOS device names "COMn".
#include <windows.h>

#include <algorithm>

#include "core/win32_text.h"
#include "link/device_names.h"

namespace korund {
namespace {

// The number n of a name "COMn" (n from 1, no leading zero); 0 when it is not one.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 9 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
    return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::string DeviceNamesFolder() {
  return std::string();  // the system keeps the names itself
}

std::string PortDevicePath(int portNumber) {
  return "\\\\.\\COM" + std::to_string(portNumber);
}

std::vector<std::string> ListDeviceNames() {
  std::wstring buffer(16384, L'\0');
  DWORD n = 0;
  for (;;) {
    n = QueryDosDeviceW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() > (1u << 24)) break;
    buffer.assign(buffer.size() * 4, L'\0');
  }
  std::vector<std::pair<int, std::string>> ports;
  for (size_t pos = 0; pos < n && buffer[pos] != L'\0';) {
    const size_t end = buffer.find(L'\0', pos);
    const std::string name = Utf8FromWide(std::wstring_view(buffer).substr(pos, end - pos));
    if (const int number = ComNumber(name); number > 0) ports.emplace_back(number, name);
    if (end == std::wstring::npos) break;
    pos = end + 1;
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  std::vector<std::string> names;
  for (const auto& port : ports) names.push_back(port.second);
  return names;
}

std::string QueryDeviceNames() {
  std::string out;
  for (const auto& name : ListDeviceNames()) {
    out += name;
    out += '\0';
  }
  out += '\0';
  return out;
}

}  // namespace korund
