// The equipment manager the `korund` program gives the driver: folders under the user's data
// folder, language "ru", the driver's log lines into a file, dialogs on the terminal.
#pragma once

#include <cstdio>
#include <string>

#include "core/base_object.h"

namespace korund {

class TConsoleManager : public TBaseObject {
 public:
  // `dataFolder` holds "models", "devices" and the log file; `progress` receives progress and
  // event lines (stderr in the program).
  static TConsoleManager* Create(const std::string& dataFolder, std::FILE* progress);

  std::string ModelsFolder() const { return FDataFolder + "/models"; }
  std::string DevicesFolder() const { return FDataFolder + "/devices"; }
  std::string LogFile() const { return FDataFolder + "/korund.log"; }

 private:
  TConsoleManager(std::string dataFolder, std::FILE* progress);
  void RegisterCallbacks();
  void Log(const std::string& line);
  std::string AskLine(const std::string& prompt, const std::string& def);

  std::string FDataFolder;
  std::FILE* FProgress;
};

// The program's data folder: $XDG_DATA_HOME/tarnEq (or ~/.local/share/tarnEq).
std::string DefaultDataFolder();

}  // namespace korund
