// The operating-system services of core on Windows: local time, the module's path, the user's
// locale data, folders with their access rights and the log file append.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "core/debug_log.h"
#include "core/exception.h"
#include "core/format_settings.h"
#include "core/module_info.h"
#include "core/platform.h"
#include "core/win32_text.h"

namespace korund {
namespace {

std::string SystemError(const std::string& what, const std::string& path, DWORD error) {
  return what + " \"" + path + "\": " + Win32ErrorText(error);
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && !IsSeparator(folder.back())) folder += '\\';
  return folder;
}

std::string EnvironmentValue(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return std::string();
  return Utf8FromWide(std::wstring_view(buffer, n));
}

std::string LocaleText(LCTYPE item) {
  wchar_t buffer[128];
  const int n =
      GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, buffer, static_cast<int>(std::size(buffer)));
  if (n <= 1) return std::string();
  return Utf8FromWide(std::wstring_view(buffer, static_cast<size_t>(n - 1)));
}

// Turns a Windows date or time picture ("dd.MM.yyyy", "H:mm:ss") into the classic letters
// ("dd.mm.yyyy", "hh:nn:ss"). Quoted literals stay as they are; era and AM/PM marks are dropped.
std::string ClassicPattern(const std::string& picture, bool time) {
  std::string out;
  for (size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (c == '\'') {
      const size_t end = picture.find('\'', i + 1);
      out += picture.substr(i, end == std::string::npos ? std::string::npos : end - i + 1);
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    switch (c) {
      case 'd':
      case 'y':
        out += c;
        break;
      case 'M':
        out += 'm';
        break;
      case 'H':
      case 'h':
        out += 'h';
        break;
      case 'm':
        out += time ? 'n' : 'm';
        break;
      case 's':
        out += 's';
        break;
      case 'g':
      case 't':
        break;
      default:
        out += c;
        break;
    }
  }
  // A dropped AM/PM mark leaves its blank behind.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

char FirstSeparator(const std::string& pattern, char fallback) {
  for (char c : pattern)
    if (c != 'd' && c != 'm' && c != 'y' && c != 'h' && c != 'n' && c != 's') return c;
  return fallback;
}

}  // namespace

bool LocalTimeOf(std::time_t seconds, std::tm& local) {
  return localtime_s(&local, &seconds) == 0;
}

std::string ModulePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModulePath), &module))
    return std::string();
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) return Utf8FromWide(std::wstring_view(path.data(), n));
    path.resize(path.size() * 2);
  }
}

TFormatSettings LocaleFormatSettings() {
  TFormatSettings s;
  const std::string decimal = LocaleText(LOCALE_SDECIMAL);
  if (decimal.size() == 1) s.DecimalSeparator = decimal[0];
  const std::string thousands = LocaleText(LOCALE_STHOUSAND);
  s.ThousandSeparator = thousands.size() == 1 ? thousands[0] : ' ';
  s.ShortDateFormat = ClassicPattern(LocaleText(LOCALE_SSHORTDATE), false);
  if (s.ShortDateFormat.empty()) s.ShortDateFormat = "dd.mm.yyyy";
  s.DateSeparator = FirstSeparator(s.ShortDateFormat, '.');
  s.LongTimeFormat = ClassicPattern(LocaleText(LOCALE_STIMEFORMAT), true);
  if (s.LongTimeFormat.empty()) s.LongTimeFormat = "hh:nn:ss";
  s.TimeSeparator = FirstSeparator(s.LongTimeFormat, ':');
  for (int i = 0; i < 12; ++i) {
    s.LongMonthNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + i));
    s.ShortMonthNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + i));
  }
  // The system's week starts on Monday (name 1); the settings keep Sunday first.
  for (int i = 0; i < 7; ++i) {
    const int system = i == 0 ? 6 : i - 1;
    s.LongDayNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SDAYNAME1 + system));
    s.ShortDayNames[i] = LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVDAYNAME1 + system));
  }
  return s;
}

bool DirectoryExists(const std::string& folder) {
  if (folder.empty()) return false;
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void ForceDirectories(const std::string& folder) {
  // Skip the root part ("C:\", "\\server\share\") that cannot be created.
  size_t start = 0;
  if (folder.size() >= 2 && folder[1] == ':') {
    start = 2;
  } else if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    start = folder.find_first_of("/\\", 2);
    start = start == std::string::npos ? folder.size() : folder.find_first_of("/\\", start + 1);
    if (start == std::string::npos) return;
  }
  size_t pos = start;
  while (pos != std::string::npos && pos < folder.size()) {
    pos = folder.find_first_of("/\\", pos + 1);
    const std::string path = folder.substr(0, pos);
    if (path.empty() || IsSeparator(path.back()) || DirectoryExists(path)) continue;
    if (!CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS)
        throw Exception(SystemError("Cannot create folder", path, error));
    }
  }
}

namespace {

// Whether the list already lets everyone do everything in the folder and below it.
bool EveryoneHasFullAccess(PACL acl, PSID everyone) {
  if (!acl) return true;  // no list at all: nothing is restricted
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const bool full =
        (allowed->Mask & GENERIC_ALL) || (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    const BYTE inherit = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;
    if (full && (allowed->Header.AceFlags & inherit) == inherit &&
        EqualSid(const_cast<DWORD*>(&allowed->SidStart), everyone))
      return true;
  }
  return false;
}

}  // namespace

void GrantEveryoneFullAccess(const std::string& folder) {
  const std::wstring path = WideFromUtf8(folder);
  PACL oldAcl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &oldAcl, nullptr, &descriptor) != ERROR_SUCCESS)
    return;  // a folder whose rights cannot be read is left as it is
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  // Every log line passes here: the rights are written only when they are missing.
  if (CreateWellKnownSid(WinWorldSid, nullptr, sid, &sidSize) &&
      !EveryoneHasFullAccess(oldAcl, sid)) {
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL newAcl = nullptr;
    if (SetEntriesInAclW(1, &access, oldAcl, &newAcl) == ERROR_SUCCESS) {
      // Only the owner or an administrator may change the rights; otherwise they stay.
      SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, newAcl, nullptr);
      LocalFree(newAcl);
    }
  }
  LocalFree(descriptor);
}

TAppDataFolder AppDataFolder() {
  if (std::string env = EnvironmentValue(L"KORUND_COMMON_APPDATA"); !env.empty())
    return {WithSeparator(env), true};
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                       SHGFP_TYPE_CURRENT, path) == S_OK)
    return {WithSeparator(Utf8FromWide(path)), true};
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                       SHGFP_TYPE_CURRENT, path) == S_OK)
    return {WithSeparator(Utf8FromWide(path)), false};
  return {WithSeparator(EnvironmentValue(L"TEMP")), false};
}

void MakePrivateFolder(const std::string& folder) {
  // The user's local application data and TEMP folders are the user's own; a folder made in
  // them inherits their access list, which other users have no entry in.
  ForceDirectories(folder);
}

void AppendLogLine(const std::string& path, const std::string& line) {
  // Appending handles write at the end in one piece, so lines of several processes never mix;
  // a link planted in the file's place is opened as itself and refused.
  const HANDLE file =
      CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw Exception(SystemError("Cannot open the log file", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(file);
    throw Exception(SystemError("Cannot open the log file", path, ERROR_CANT_ACCESS_FILE));
  }
  const std::string data = line + "\r\n";
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || written != data.size())
    throw Exception(SystemError("Cannot write the log file", path, ok ? ERROR_WRITE_FAULT : error));
}

}  // namespace korund
