// The operating-system services of core on POSIX systems: local time, the module's path, the
// locale's formatting data, folders with their access rights and the log file append.
#include "core/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/debug_log.h"
#include "core/exception.h"
#include "core/format_settings.h"
#include "core/module_info.h"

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

// Turns a strftime date pattern ("%d.%m.%Y") into the classic letters ("dd.mm.yyyy").
std::string DatePatternFromStrftime(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      out += f[i];
      continue;
    }
    char c = f[++i];
    if (c == 'E' || c == 'O') {  // modifiers carry no meaning for the pattern
      if (i + 1 >= f.size()) break;
      c = f[++i];
    }
    switch (c) {
      case 'd':
      case 'e':
        out += "dd";
        break;
      case 'm':
        out += "mm";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'y':
        out += "yy";
        break;
      case 'H':
        out += "hh";
        break;
      case 'M':
        out += "nn";
        break;
      case 'S':
        out += "ss";
        break;
      default:
        break;
    }
  }
  return out;
}

char FirstSeparator(const std::string& pattern, char fallback) {
  for (char c : pattern)
    if (c != 'd' && c != 'm' && c != 'y' && c != 'h' && c != 'n' && c != 's') return c;
  return fallback;
}

}  // namespace

bool LocalTimeOf(std::time_t seconds, std::tm& local) {
  return localtime_r(&seconds, &local) != nullptr;
}

std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) != 0 && info.dli_fname)
    return info.dli_fname;
  return std::string();
}

TFormatSettings LocaleFormatSettings() {
  TFormatSettings s;
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return s;
  auto info = [loc](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
  const std::string radix = info(RADIXCHAR);
  if (radix.size() == 1) s.DecimalSeparator = radix[0];
  const std::string thousands = info(THOUSEP);
  s.ThousandSeparator = thousands.size() == 1 ? thousands[0] : ' ';
  s.ShortDateFormat = DatePatternFromStrftime(info(D_FMT));
  if (s.ShortDateFormat.empty()) s.ShortDateFormat = "dd.mm.yyyy";
  s.DateSeparator = FirstSeparator(s.ShortDateFormat, '.');
  s.LongTimeFormat = DatePatternFromStrftime(info(T_FMT));
  if (s.LongTimeFormat.empty()) s.LongTimeFormat = "hh:nn:ss";
  s.TimeSeparator = FirstSeparator(s.LongTimeFormat, ':');
  static const nl_item kMon[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                 MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item kAbMon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                   ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item kDay[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  static const nl_item kAbDay[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  for (int i = 0; i < 12; ++i) {
    s.LongMonthNames[i] = info(kMon[i]);
    s.ShortMonthNames[i] = info(kAbMon[i]);
  }
  for (int i = 0; i < 7; ++i) {
    s.LongDayNames[i] = info(kDay[i]);
    s.ShortDayNames[i] = info(kAbDay[i]);
  }
  freelocale(loc);
  return s;
}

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

void MakePrivateFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) ForceDirectories(path.substr(0, slash));
  // Made private from the start, so no other user can slip a file in before the mode is set.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw Exception(SystemError("Cannot create folder", path, errno));
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    throw Exception(SystemError("Cannot read the access rights of", path, errno));
  if (!S_ISDIR(st.st_mode))
    throw Exception("Папка журнала \"" + path + "\" является ссылкой или файлом, а не папкой");
  if (st.st_uid != geteuid())
    throw Exception("Папка журнала \"" + path + "\" принадлежит другому пользователю");
  if ((st.st_mode & 07777) != 0700 && chmod(path.c_str(), 0700) != 0)
    throw Exception(SystemError("Cannot change the access rights of", path, errno));
}

TAppDataFolder AppDataFolder() {
  if (const char* env = std::getenv("KORUND_COMMON_APPDATA"); env && *env)
    return {WithSlash(env), true};
  if (IsWritableDirectory("/var/lib")) return {"/var/lib/", true};
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return {WithSlash(xdg), false};
  if (const char* home = std::getenv("HOME"); home && *home)
    return {WithSlash(std::string(home) + "/.local/share"), false};
  // No folder of the user's own either: one made for the user alone in the temporary folder
  // (a shared /tmp/<module> could be made first by another user).
  std::error_code ec;
  std::string temp = std::filesystem::temp_directory_path(ec).string();
  if (ec || temp.empty()) temp = "/tmp";
  return {WithSlash(temp) + "korund-" + std::to_string(geteuid()) + "/", false, true};
}

namespace {

// A folder every user may write in, each keeping their own files (mode 1777).
bool IsSharedFolder(const std::string& filePath) {
  const size_t slash = filePath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : filePath.substr(0, slash + 1);
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
}

}  // namespace

void AppendLogLine(const std::string& path, const std::string& line) {
  // Opened without O_CREAT first: with protected regular files, a file another user made in a
  // sticky folder cannot be opened with O_CREAT even when its mode allows writing. O_NONBLOCK
  // keeps a planted pipe from blocking the open.
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = open(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), flags);  // made by another just now
  }
  if (fd < 0) throw Exception(SystemError("Cannot open the log file", path, errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    throw Exception("Файл журнала \"" + path + "\" не является обычным файлом");
  }
  // The owner opens the file to every user of a shared folder, so that the next user's traced
  // calls can append to it.
  if (st.st_uid == geteuid() && (st.st_mode & 0666) != 0666 && IsSharedFolder(path))
    fchmod(fd, (st.st_mode & 07777) | 0666);
  const std::string data = line + "\r\n";
  const ssize_t written = write(fd, data.data(), data.size());
  const int error = errno;
  close(fd);
  if (written != static_cast<ssize_t>(data.size()))
    throw Exception(SystemError("Cannot write the log file", path, written < 0 ? error : EIO));
}

}  // namespace korund
