// The machine's serial ports in a list of the settings windows: the driver's port list
// (GetCOMPorts), each name with its port number and a port icon.
#pragma once

#include <cstdint>
#include <string>

class QComboBox;

namespace korund {

// Fills the list with the ports, each item carrying its number and a port icon.
void FillPortList(QComboBox* list, const std::string& prefix);

// The number the selected item carries; 0 when nothing is selected.
int32_t SelectedPortNumber(const QComboBox* list);

}  // namespace korund
