#include "core/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/exception.h"
#include "core/format_settings.h"
#include "core/module_info.h"
#include "core/value_text.h"

namespace korund {
namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string SystemError(const std::string& what, const std::string& path, int error) {
  return what + " \"" + path + "\": " + std::strerror(error);
}

bool IsWritableDirectory(const std::string& path) {
  return DirectoryExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

bool DirectoryExists(const std::string& folder) {
  struct stat st {};
  return !folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ForceDirectories(const std::string& folder) {
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    path = folder.substr(0, pos);
    if (path.empty() || DirectoryExists(path)) continue;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
      throw Exception(SystemError("Cannot create folder", path, errno));
  }
}

void GrantEveryoneFullAccess(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0)
    throw Exception(SystemError("Cannot read the access rights of", folder, errno));
  if ((st.st_mode & 07777) == 01777) return;
  // Only the owner may change the mode; a folder another user made open stays as it is.
  if (st.st_uid != geteuid()) return;
  chmod(folder.c_str(), 01777);
}

std::string CommonAppDataFolder() {
  if (const char* env = std::getenv("KORUND_COMMON_APPDATA"); env && *env) return WithSlash(env);
  if (IsWritableDirectory("/var/lib")) return "/var/lib/";
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return WithSlash(xdg);
  if (const char* home = std::getenv("HOME"); home && *home)
    return WithSlash(std::string(home) + "/.local/share");
  return "/tmp/";
}

std::string GetDefaultLogFolder() {
  const std::string folder = CommonAppDataFolder() + ModuleBaseName() + "/";
  ForceDirectories(folder);
  GrantEveryoneFullAccess(folder);
  return folder;
}

std::string DebugLogFileName(const std::string& folder, TDateTime day) {
  return WithSlash(folder) + "Debug_" + FormatDateTime("yyyy'.'mm'.'dd", day) + ".log";
}

std::string FormatDebugLogLine(TDateTime when, const std::string& instanceID,
                               const std::string& caption, const std::string& text,
                               bool captionOnly) {
  std::string line = FormatDateTime("yyyy'.'mm'.'dd hh:nn:ss'.'zzz", when) +
                     " Inst.: " + instanceID + "\t" + caption;
  if (!captionOnly) line += ": \t" + text;
  return line;
}

void AppendLogLine(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw Exception(SystemError("Cannot open the log file", path, errno));
  const std::string data = line + "\r\n";
  const ssize_t written = write(fd, data.data(), data.size());
  const int error = errno;
  close(fd);
  if (written != static_cast<ssize_t>(data.size()))
    throw Exception(SystemError("Cannot write the log file", path, written < 0 ? error : EIO));
}

}  // namespace korund
