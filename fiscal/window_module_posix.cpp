/*
 * Finds, checks for and loads the driver's windows module on POSIX systems. `WindowModulePath`
 * names the file (`$KORUND_UI_MODULE` when set and not empty, else `libkorund-ui.so` in the folder
 * of the path `ModulePath` gives). `WindowModuleAvailable` checks the environment and that file
 * without loading it. `LoadWindowModule` opens the file with `dlopen`, calls its exported entry
 * and keeps the returned object in a function-local static that every caller shares.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/exception.h"
#include "core/module_info.h"
#include "fiscal/window_module.h"

namespace korund {
namespace {

// A variable that is unset and one set to the empty string both count as absent.
bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::string WindowModulePath() {
  if (const char* path = std::getenv("KORUND_UI_MODULE"); path != nullptr && *path != '\0')
    return path;
  return (std::filesystem::path(ModulePath()).parent_path() / "libkorund-ui.so").string();
}

bool DesktopPresent() {
  return EnvironmentSet("QT_QPA_PLATFORM") || EnvironmentSet("DISPLAY") ||
         EnvironmentSet("WAYLAND_DISPLAY");
}

bool WindowModuleAvailable() {
  struct stat info {};
  return DesktopPresent() && ::stat(WindowModulePath().c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

TWindowModule& LoadWindowModule() {
  // Loaded once and kept for the life of the process: the toolkit it brings cannot be unloaded
  // cleanly. A failed attempt is tried again on the next call.
  static std::mutex guard;
  static TWindowModule* module = nullptr;
  std::lock_guard lock(guard);
  if (module != nullptr) return *module;
  const std::string path = WindowModulePath();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw Exception("Не удалось загрузить модуль окон драйвера " + path + ": " +
                    (reason != nullptr ? reason : "неизвестная ошибка"));
  }
  auto entry = reinterpret_cast<TWindowModuleEntry>(dlsym(handle, kWindowModuleEntry));
  // `module` stays null unless the entry returns an object, so the next call tries again; the
  // handle is closed because nothing from it is kept.
  if (entry == nullptr || (module = entry()) == nullptr) {
    dlclose(handle);
    throw Exception("Модуль окон драйвера " + path + " не содержит окон");
  }
  return *module;
}

}  // namespace korund
