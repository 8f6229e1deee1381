// Text at the edges of the Windows build: the system speaks UTF-16, the driver UTF-8.
//
// Windows build only. Never throws for bad input: invalid sequences become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korund {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's message for an error code, trailing blanks, control characters and dots cut.
std::string Win32ErrorText(uint32_t error);

}  // namespace korund
