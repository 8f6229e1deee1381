// `korund ports`: the serial ports as the driver sees them with the stable names of USB
// adapters, and `ports link N DEVICE` / `ports unlink N`, which set up the device-name folder.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

namespace korund {

// The COM names with their devices, then the stable names under /dev/serial/by-id.
int RunPortsList(std::FILE* out, std::FILE* err);
// Makes COMn a link to DEVICE (replacing an earlier link) and prints the new line.
int RunPortsLink(int portNumber, const std::string& device, std::FILE* out, std::FILE* err);
int RunPortsUnlink(int portNumber, std::FILE* out, std::FILE* err);

// The subcommand and its two subcommands on the program's command line.
class TPortsCommand {
 public:
  explicit TPortsCommand(CLI::App& app);
  bool Parsed() const { return FPorts->parsed(); }
  int Run(std::FILE* out, std::FILE* err) const;

 private:
  CLI::App* FPorts;
  CLI::App* FLink;
  CLI::App* FUnlink;
  int FNumber = 0;
  std::string FDevice;
};

}  // namespace korund
