// The virtual register as a program: its command-line options and its foreground run, shared by
// `korund-emulator` and `korund emulator`.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace korund {

struct TEmulatorProgramOptions {
  int PortNumber = 0;
  std::string DataDir;
  std::string DevicesDir;
  std::string ReadyFile;
  std::string Password;
  int WireSpeed = 0;
  int ReplyDelay = 0;
  int Nak = 0;
  int CorruptChecksums = 0;
  bool Silent = false;
  int StorageDelayMs = 0;     // the storage counts a document this long after it was made
  bool EmptyStorage = false;  // a new register (no state file yet) with no document stored
  // Register conditions to show from the start (status views, demos).
  double UnsentDays = 0;  // > 0: the operator has confirmed nothing for this many days
  bool PaperOut = false;
  bool CoverOpen = false;
};

// Adds the options to a command (defaults: the user's emulator and device-name folders).
void AddEmulatorOptions(CLI::App& app, TEmulatorProgramOptions& options);

// Serves until SIGINT or SIGTERM; prints what it serves. Returns the process exit code.
int RunEmulatorProgram(const TEmulatorProgramOptions& options, const char* programName);

}  // namespace korund
