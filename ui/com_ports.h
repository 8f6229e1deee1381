// The machine's serial ports as the settings windows offer them: names with their port
// numbers, drawn with a port icon.
//
// The list comes from the device-name table of the serial link; this is the one place to
// switch to another source of port names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;

namespace korund {

struct TComPort {
  std::string Name;
  int32_t Number = 0;
};

// Every device name that starts with `prefix` (exact comparison), in the system's order, with
// characters 4 to 6 of the name read as its number (0 when they are no number): COM7 is 7,
// COM12 is 12.
std::vector<TComPort> ListComPorts(const std::string& prefix);

// Fills the list with the ports, each item carrying its number and a port icon.
void FillPortList(QComboBox* list, const std::string& prefix);

// The number the selected item carries; 0 when nothing is selected.
int32_t SelectedPortNumber(const QComboBox* list);

}  // namespace korund
