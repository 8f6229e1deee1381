/*
 * Makes, replaces and removes COMn symbolic links in the device-name folder, and lists the stable
 * names of adapters. PortName checks the number, and ExistingLink refuses any existing COMn that
 * is not a link. LinkPort then builds the new link under a temporary name and renames it over COMn
 * in one step. Failures throw Exception with the system's text.
 */
#include "link/port_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/exception.h"
#include "link/device_names.h"

namespace korund {
namespace {

namespace fs = std::filesystem;

constexpr int kHighestPort = 255;  // the port list keeps numbers in one byte

std::string PortName(int portNumber) {
  if (portNumber < 1 || portNumber > kHighestPort)
    throw Exception("Номер порта должен быть от 1 до " + std::to_string(kHighestPort) + ": " +
                    std::to_string(portNumber));
  return "COM" + std::to_string(portNumber);
}

// The existing `COMn`, which may only be a symbolic link; false when there is none.
bool ExistingLink(const fs::path& link) {
  struct stat info {};
  // lstat examines the link itself rather than its target. A missing name is the only error that
  // means there is no link.
  if (::lstat(link.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    throw Exception("Не удалось проверить " + link.string() + ": " + std::strerror(errno));
  }
  if (!S_ISLNK(info.st_mode))
    throw Exception(link.string() + " не является символической ссылкой; файл оставлен как есть");
  return true;
}

}  // namespace

std::string SerialByIdFolder() {
  if (const char* dir = std::getenv("KORUND_SERIAL_BY_ID"); dir && *dir) return dir;
  return "/dev/serial/by-id";
}

std::vector<TStablePortName> ListStablePortNames(const std::string& folder) {
  std::vector<TStablePortName> names;
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop, which leaves an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    if (!it->is_symlink(linkError)) continue;
    // A link that cannot be resolved is still listed, with an empty Device.
    const fs::path device = fs::weakly_canonical(it->path(), linkError);
    names.push_back({it->path().string(), linkError ? std::string() : device.string()});
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return names;
}

void LinkPort(int portNumber, const std::string& device) {
  const std::string name = PortName(portNumber);
  struct stat info {};
  // stat follows links, so a stable name is checked by the device it points to.
  if (::stat(device.c_str(), &info) != 0)
    throw Exception("Устройство " + device + " не найдено: " + std::strerror(errno));
  if (!S_ISCHR(info.st_mode))
    throw Exception(device + " не является символьным устройством (последовательным портом)");

  const fs::path folder = DeviceNamesFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Exception("Не удалось создать папку " + folder.string() + ": " + ec.message());
  const fs::path link = folder / name;
  // This call is made for its throw when COMn exists and is not a link; its result is not needed.
  ExistingLink(link);
  // A new link under a name of its own, then renamed over the old one in one step.
  const fs::path fresh = folder / ("." + name + ".new-" + std::to_string(::getpid()));
  // A leftover with the temporary name would make symlink fail, so it is removed first, and errors
  // are ignored.
  fs::remove(fresh, ec);
  if (::symlink(device.c_str(), fresh.c_str()) != 0)
    throw Exception("Не удалось создать ссылку " + link.string() + ": " + std::strerror(errno));
  if (::rename(fresh.c_str(), link.c_str()) != 0) {
    // errno is saved because the cleanup below may change it.
    const int error = errno;
    fs::remove(fresh, ec);
    throw Exception("Не удалось создать ссылку " + link.string() + ": " + std::strerror(error));
  }
}

void UnlinkPort(int portNumber) {
  const fs::path link = fs::path(DeviceNamesFolder()) / PortName(portNumber);
  if (!ExistingLink(link)) throw Exception("Ссылки " + link.string() + " нет");
  if (::unlink(link.c_str()) != 0)
    throw Exception("Не удалось удалить ссылку " + link.string() + ": " + std::strerror(errno));
}

}  // namespace korund
