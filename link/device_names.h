// The machine's serial port names: which device file "COMn" is, and which COM names exist.
//
// A folder of symbolic links names the ports: `COM7 -> /dev/pts/5`, `COM3 -> /dev/ttyACM0`.
// The folder is `$KORUND_DEVICES`, else `$XDG_CONFIG_HOME/tarnEq/devices` (with the usual
// `~/.config` fallback). A port number without a link is the n-th on-board port, /dev/ttyS(n-1).
#pragma once

#include <string>
#include <vector>

namespace korund {

std::string DeviceNamesFolder();

// The device file for port number `portNumber` (1 for COM1).
std::string PortDevicePath(int portNumber);

// The port names the machine has: the links in the folder (ordered by number, names that are
// not COMn after them by name), then COMn for each present /dev/ttyS(n-1) without a link.
std::vector<std::string> ListDeviceNames();

// The same names as the classic device-name query answers them: each name followed by NUL,
// and one more NUL at the end.
std::string QueryDeviceNames();

}  // namespace korund
