// `korund register` and `korund unregister`: the driver's class entered into (or removed from)
// the machine's classes through the library's own entry points, as a package installs it;
// `--user` for the current user's classes.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>

namespace korund {

class TRegisterCommands {
 public:
  explicit TRegisterCommands(CLI::App& app);
  bool Parsed() const { return FRegister->parsed() || FUnregister->parsed(); }
  int Run(std::FILE* out, std::FILE* err) const;

 private:
  CLI::App* FRegister;
  CLI::App* FUnregister;
  bool FUser = false;
};

}  // namespace korund
