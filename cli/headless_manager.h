// The equipment manager for driver objects that run with nobody at a terminal (the service's):
// folders under a data folder, language "ru", the driver's log lines into a file, progress and
// event lines to a stream, and every dialog answered at once with its default.
#pragma once

#include <cstdio>
#include <string>

#include "core/base_object.h"

namespace korund {

class THeadlessManager : public TBaseObject {
 public:
  // `dataFolder` holds "models", "devices" and the log file; `progress` receives progress and
  // event lines (null: none).
  static THeadlessManager* Create(const std::string& dataFolder, std::FILE* progress);

  std::string ModelsFolder() const { return FDataFolder + "/models"; }
  std::string DevicesFolder() const { return FDataFolder + "/devices"; }
  std::string LogFile() const { return FDataFolder + "/korund.log"; }

 protected:
  THeadlessManager(std::string dataFolder, std::FILE* progress);
  // Registers the manager's methods; called once by Create after Initialize.
  void RegisterCallbacks();
  // The answer to a dialog's question; here always the default, never read from anywhere.
  virtual std::string AskLine(const std::string& prompt, const std::string& def);

 private:
  void Log(const std::string& line);

  std::string FDataFolder;
  std::FILE* FProgress;
};

// The program's data folder: $XDG_DATA_HOME/tarnEq (or ~/.local/share/tarnEq).
std::string DefaultDataFolder();

}  // namespace korund
