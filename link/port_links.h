// Setting up the device-name folder: the stable names of USB serial adapters under
// /dev/serial/by-id, and the `COMn` links a user makes and removes there.
//
// Only symbolic links are ever made, replaced or removed: an existing `COMn` that is anything
// else is left alone, and a link is replaced by renaming a new one over it, so whatever an old
// link points to is never opened or touched.
#pragma once

#include <string>
#include <vector>

namespace korund {

// A stable name of a serial device and the device it names now.
struct TStablePortName {
  std::string Name;    // "/dev/serial/by-id/usb-Maker_Adapter_123-if00-port0"
  std::string Device;  // "/dev/ttyUSB0"
};

// The folder of stable names: `$KORUND_SERIAL_BY_ID`, else /dev/serial/by-id.
std::string SerialByIdFolder();

// The links of the folder with the devices they resolve to, ordered by name; none when the
// folder is missing (no USB adapter plugged in).
std::vector<TStablePortName> ListStablePortNames(const std::string& folder = SerialByIdFolder());

// Makes `COMn` in the device-name folder a link to `device` (kept as given, so a stable name
// stays stable), replacing an earlier link. Throws Exception when the number is out of range,
// the device is not a character device, or `COMn` exists and is not a link.
void LinkPort(int portNumber, const std::string& device);

// Removes the link `COMn`. Throws Exception when there is none or `COMn` is not a link.
void UnlinkPort(int portNumber);

}  // namespace korund
