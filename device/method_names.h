// The names of the methods every device object answers, the one list the device, the programs
// and the tests read.
#pragma once

#include <string_view>

namespace korund {

struct TStandardMethod {
  std::string_view Name;
  // Opens, closes, switches or configures the device: a host that owns the device keeps these
  // to itself.
  bool LifeCycle;
};

// In the order the device registers them: their dispatch identifiers are 0, 1, ... The
// methods of a kind of device follow them.
inline constexpr TStandardMethod kStandardMethods[] = {
    {"Init", true},           {"Open", true},         {"Close", true},   {"ShowSettingsDlg", true},
    {"GetDeviceInfo", false}, {"Enable", true},       {"Disable", true}, {"GetSettings", false},
    {"SetSettings", true},    {"CheckHealth", false},
};

// The standard method of that name (ASCII case ignored); nullptr for any other name.
const TStandardMethod* FindStandardMethod(std::string_view name);

inline bool IsStandardMethod(std::string_view name) {
  return FindStandardMethod(name) != nullptr;
}

}  // namespace korund
