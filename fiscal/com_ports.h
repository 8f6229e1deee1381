// The machine's serial ports as the settings pages offer them: names with their port numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korund {

struct TComPort {
  std::string Name;    // "COM7"
  uint8_t Number = 0;  // 7; 0 when the name carries no usable number
};

// The device names that start with `prefix` (exact comparison), in the system's order, each
// with the number written in its 4th to 6th characters.
std::vector<TComPort> GetCOMPorts(const std::string& prefix = "COM");

// The text from `position` (counted from 1) up to the next NUL; `position` moves past that NUL.
// Beyond the end the token is empty. A position below 1 throws ERangeError.
std::string NextToken(const std::string& text, int& position);

}  // namespace korund
