/*
 * Implements the ports subcommand: listing COM names with their link targets and resolved devices,
 * and creating or removing COMn links. Each action runs inside Guarded, which turns any
 * std::exception into a message on the error stream and exit code 2. TPortsCommand builds the
 * subcommand tree, with link and unlink sharing the storage for N. Run picks link or unlink, and
 * otherwise the listing.
 */
#include "cli/ports_command.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "fiscal/com_ports.h"
#include "link/device_names.h"
#include "link/port_links.h"

namespace korund {
namespace {

namespace fs = std::filesystem;

struct TListedPort {
  std::string Name;    // COMn
  std::string Target;  // what its link names (or the on-board device)
  std::string Device;  // the device that is, links resolved
};

// Follows links as far as they exist; on a filesystem error the path is returned unchanged.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path device = fs::weakly_canonical(path, ec);
  return ec ? path : device.string();
}

template <class F>
int Guarded(std::FILE* err, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(err, "korund: %s\n", e.what());
    return 2;
  }
}

}  // namespace

int RunPortsList(std::FILE* out, std::FILE* err) {
  return Guarded(err, [&] {
    std::vector<TListedPort> ports;
    for (const TComPort& port : GetCOMPorts("COM")) {
      // A port without a positive number has no device path, so its target and device both stay
      // empty.
      const std::string target = port.Number > 0 ? PortDevicePath(port.Number) : std::string();
      ports.push_back({port.Name, target, target.empty() ? target : Resolved(target)});
    }
    for (const TListedPort& port : ports) {
      std::fprintf(out, "%-8s %s", port.Name.c_str(), port.Target.c_str());
      // The resolved device is added in parentheses only when it differs from the link target.
      if (port.Device != port.Target) std::fprintf(out, " (%s)", port.Device.c_str());
      std::fprintf(out, "\n");
    }
    const std::vector<TStablePortName> stable = ListStablePortNames();
    // The stable-name section is printed only when at least one stable name exists.
    if (stable.empty()) return 0;
    std::fprintf(out, "\n%s:\n", SerialByIdFolder().c_str());
    for (const TStablePortName& name : stable) {
      std::fprintf(out, "  %s -> %s", fs::path(name.Name).filename().c_str(), name.Device.c_str());
      // A stable name is matched to a COM port either when the port's target names it directly or
      // when both resolve to the same device; an empty device never matches.
      for (const TListedPort& port : ports)
        if (port.Target == name.Name || (!name.Device.empty() && port.Device == name.Device))
          std::fprintf(out, " %s", port.Name.c_str());
      std::fprintf(out, "\n");
    }
    return 0;
  });
}

int RunPortsLink(int portNumber, const std::string& device, std::FILE* out, std::FILE* err) {
  return Guarded(err, [&] {
    LinkPort(portNumber, device);
    std::fprintf(out, "COM%-5d %s\n", portNumber, device.c_str());
    return 0;
  });
}

int RunPortsUnlink(int portNumber, std::FILE* /*out*/, std::FILE* err) {
  return Guarded(err, [&] {
    UnlinkPort(portNumber);
    return 0;
  });
}

TPortsCommand::TPortsCommand(CLI::App& app) {
  FPorts = app.add_subcommand(
      "ports",
      "list the serial ports as the driver sees them, with the USB adapters' stable names");
  // Zero or one of link and unlink may be given; with none, the listing runs.
  FPorts->require_subcommand(0, 1);
  FLink = FPorts->add_subcommand("link", "make COMN a link to DEVICE (replaces an earlier link)");
  FLink->add_option("N", FNumber, "port number N of COMN")->required();
  FLink->add_option("DEVICE", FDevice, "the serial device, e.g. /dev/serial/by-id/usb-...")
      ->required();
  FUnlink = FPorts->add_subcommand("unlink", "remove the link COMN");
  FUnlink->add_option("N", FNumber, "port number N of COMN")->required();
}

int TPortsCommand::Run(std::FILE* out, std::FILE* err) const {
  if (FLink->parsed()) return RunPortsLink(FNumber, FDevice, out, err);
  if (FUnlink->parsed()) return RunPortsUnlink(FNumber, out, err);
  return RunPortsList(out, err);
}

}  // namespace korund
