/*
 * Registers or unregisters the driver's class through the library's exported entry points, for the
 * machine or for the current user. Both subcommands write the same --user flag. Run treats
 * "register" as install and anything else as removal, so it is meant for use only when Parsed is
 * true.
 */
#include "cli/register_command.h"

#include "core/module_info.h"
#include "host/key_tree.h"
#include "host/server_exports.h"

namespace korund {

TRegisterCommands::TRegisterCommands(CLI::App& app) {
  FRegister = app.add_subcommand("register",
                                 "register the driver's class for the machine (DllRegisterServer)");
  FRegister->add_flag("--user", FUser, "for the current user only (DllInstall user)");
  FUnregister = app.add_subcommand(
      "unregister", "remove the driver's class from the machine (DllUnregisterServer)");
  FUnregister->add_flag("--user", FUser, "from the current user's classes");
}

int TRegisterCommands::Run(std::FILE* out, std::FILE* err) const {
  const bool install = FRegister->parsed();
  // With --user, DllInstall gets 1 to install or 0 to remove, for "user". Otherwise the plain
  // register or unregister entry point is called.
  const HRESULT hr = FUser ? DllInstall(install ? 1 : 0, "user")
                           : (install ? DllRegisterServer() : DllUnregisterServer());
  const std::string root =
      ClassesRootFolder(FUser ? TClassesRoot::crUser : TClassesRoot::crMachine);
  // Any result other than kS_OK is reported with exit code 2. On success, only installing prints
  // the classes root and the module path.
  if (hr != kS_OK) {
    std::fprintf(err, "korund: %s\n",
                 (install ? "Не удалось зарегистрировать драйвер в " + root
                          : "Не удалось снять регистрацию драйвера в " + root)
                     .c_str());
    return 2;
  }
  if (install) std::fprintf(out, "%s -> %s\n", root.c_str(), ModulePath().c_str());
  return 0;
}

}  // namespace korund
