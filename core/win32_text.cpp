/*
 * Converts text between UTF-8 and UTF-16 with the Windows code page functions, and turns a system
 * error code into a UTF-8 message.
 */
#include "core/win32_text.h"

#include <windows.h>

namespace korund {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // The first call, with no buffer, returns the required length. Invalid input yields empty text,
  // just like empty input.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Win32ErrorText(uint32_t error) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which must be freed with LocalFree. Language 0 lets the
  // system choose the message language.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string out;
  if (n > 0 && buffer) out = Utf8FromWide(std::wstring_view(buffer, n));
  if (buffer) LocalFree(buffer);
  // This trims the trailing CR LF, blanks and final period that system messages carry.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) <= ' ' || out.back() == '.'))
    out.pop_back();
  // An unknown code gives text such as "Error 5".
  if (out.empty()) out = "Error " + std::to_string(error);
  return out;
}

}  // namespace korund
