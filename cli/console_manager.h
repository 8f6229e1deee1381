// The equipment manager the `korund` program gives the driver at a terminal: the headless
// manager's folders, language and log, with dialogs asked on the terminal when there is one.
#pragma once

#include <cstdio>
#include <string>

#include "cli/headless_manager.h"

namespace korund {

class TConsoleManager : public THeadlessManager {
 public:
  static TConsoleManager* Create(const std::string& dataFolder, std::FILE* progress);

 private:
  using THeadlessManager::THeadlessManager;
  std::string AskLine(const std::string& prompt, const std::string& def) override;
};

}  // namespace korund
