// Switches the C library's number locale for a test, as a host may do, and restores it.
#pragma once

#include <clocale>
#include <string>

namespace korund::test {

// The comma locale the install script generates.
inline constexpr const char* kCommaLocale = "ru_RU.UTF-8";

class TNumericLocale {
 public:
  explicit TNumericLocale(const char* name) {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    FSaved = current ? current : "C";
    FActive = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~TNumericLocale() { std::setlocale(LC_NUMERIC, FSaved.c_str()); }
  TNumericLocale(const TNumericLocale&) = delete;
  TNumericLocale& operator=(const TNumericLocale&) = delete;

  // False when the locale is not installed on this machine.
  bool Active() const { return FActive; }

 private:
  std::string FSaved;
  bool FActive = false;
};

}  // namespace korund::test
