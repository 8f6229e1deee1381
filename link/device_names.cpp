/*
 * Maps COM port numbers to device files through a folder of symbolic links, falling back to
 * on-board /dev/ttyS ports, and lists which names exist. ListDeviceNames merges the folder's
 * entries with the on-board ports that report hardware, and QueryDeviceNames packs that list into
 * a NUL-separated block.
 */
#include "link/device_names.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korund {
namespace {

namespace fs = std::filesystem;

// The number n of a name "COMn" (n from 1, no sign, no leading zero); 0 when it is not one.
int ComNumber(const std::string& name) {
  // "COM", "COM0" and "COM07" all give 0, while "COM12" gives 12.
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0 || name[3] == '0') return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    // The guard stops growth before `n * 10` could overflow an int.
    if (name[i] < '0' || name[i] > '9' || n > 100000) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// An on-board port the kernel knows but found no hardware for reports UART type 0.
bool OnBoardPortPresent(const std::string& ttyName) {
  std::ifstream type("/sys/class/tty/" + ttyName + "/type");
  int value = -1;
  if (type >> value) return value != 0;
  // A missing or unreadable type file counts as present.
  return true;
}

}  // namespace

std::string DeviceNamesFolder() {
  // A non-empty KORUND_DEVICES takes precedence over every configuration folder.
  if (const char* dir = std::getenv("KORUND_DEVICES"); dir && *dir) return dir;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    config = std::string(home) + "/.config";
  else
    config = ".config";
  return config + "/tarnEq/devices";
}

std::string PortDevicePath(int portNumber) {
  const fs::path link = fs::path(DeviceNamesFolder()) / ("COM" + std::to_string(portNumber));
  std::error_code ec;
  // symlink_status inspects the link itself rather than its target.
  const auto status = fs::symlink_status(link, ec);
  if (!ec && fs::is_symlink(status)) {
    fs::path target = fs::read_symlink(link, ec);
    // A relative target is resolved against the folder. For example, `COM3 -> ../tty0` gives
    // `<folder>/../tty0`.
    if (!ec) return (target.is_absolute() ? target : link.parent_path() / target).string();
  } else if (!ec && fs::exists(status)) {
    // A non-link entry named COMn is used as the device path itself.
    return link.string();
  }
  // Without a usable entry, port 1 maps to /dev/ttyS0; a failed read_symlink also lands here.
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::vector<std::string> ListDeviceNames() {
  std::vector<std::pair<int, std::string>> links;
  std::error_code ec;
  // Iteration errors end the listing silently. Entries that are not COMn get number 0.
  for (fs::directory_iterator it(DeviceNamesFolder(), ec), end; !ec && it != end; it.increment(ec))
    links.emplace_back(ComNumber(it->path().filename().string()), it->path().filename().string());
  // COM names in number order first; anything else after them by name.
  std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) {
    // Numbered entries come before those with number 0.
    if ((a.first == 0) != (b.first == 0)) return a.first != 0;
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });

  std::vector<int> onBoard;
  for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(0, 4, "ttyS") == 0 &&
        name.find_first_not_of("0123456789", 4) == std::string::npos && OnBoardPortPresent(name))
      onBoard.push_back(std::atoi(name.c_str() + 4) + 1);
  }
  std::sort(onBoard.begin(), onBoard.end());

  std::vector<std::string> names;
  for (const auto& [number, name] : links) names.push_back(name);
  for (int number : onBoard) {
    const std::string name = "COM" + std::to_string(number);
    // An on-board port already named by a link is not listed twice.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::string QueryDeviceNames() {
  std::string out;
  for (const auto& name : ListDeviceNames()) {
    out += name;
    out += '\0';
  }
  // The final NUL ends the block, so an empty list yields a single NUL.
  out += '\0';
  return out;
}

}  // namespace korund
