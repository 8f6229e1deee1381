/*
 * Builds an equipment manager for drivers that run with nobody at a terminal. Create constructs
 * it, initializes the base object and only then registers the named callbacks the driver calls.
 * Each callback reads the argument array as the driver passed it, with element 0 the device
 * identifier, and writes results back into by-reference slots. Log lines go with a timestamp to a
 * file under the data folder. Progress, error and dialog text go to the optional progress stream,
 * and dialogs take whatever AskLine answers.
 */
#include "cli/headless_manager.h"

#include <cstdlib>

#include "core/clock.h"
#include "core/debug_log.h"
#include "core/value_text.h"

namespace korund {

// Takes the first of XDG_DATA_HOME and HOME that is set and non-empty. An empty variable counts as
// unset, so with both empty the result is the /tmp folder.
std::string DefaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::string(xdg) + "/tarnEq";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/tarnEq";
  return "/tmp/tarnEq";
}

THeadlessManager* THeadlessManager::Create(const std::string& dataFolder, std::FILE* progress) {
  auto* manager = new THeadlessManager(dataFolder, progress);
  // Initialize runs before RegisterCallbacks, so the base object is set up before any method is
  // added to it.
  manager->Initialize();
  manager->RegisterCallbacks();
  return manager;
}

THeadlessManager::THeadlessManager(std::string dataFolder, std::FILE* progress)
    : FDataFolder(std::move(dataFolder)), FProgress(progress) {}

void THeadlessManager::Log(const std::string& line) {
  try {
    // Creates the data folder before every write, so a folder removed while running comes back.
    // Any std::exception from the folder or the file is only reported on the progress stream, if
    // there is one, so a logging failure never fails the driver's call.
    ForceDirectories(FDataFolder);
    AppendLogLine(LogFile(), FormatDateTime("yyyy'.'mm'.'dd hh:nn:ss", Clock().Now()) + " " + line);
  } catch (const std::exception& e) {
    if (FProgress) std::fprintf(FProgress, "korund: журнал недоступен: %s\n", e.what());
  }
}

std::string THeadlessManager::AskLine(const std::string& /*prompt*/, const std::string& def) {
  return def;
}

void THeadlessManager::RegisterCallbacks() {
  // Arguments arrive as the driver wrote them: element 0 is always the device identifier.
  AddPrivateMethod("GetAppProperty", [this](TSafeArray& p) {
    // Element 1 names the property. A call with no name falls into the unknown branch and returns
    // false.
    const std::string name = p.ElementCount() > 1 ? p.At(1).AsString() : "";
    std::string value;
    bool known = true;
    if (name == "ModelsFolder")
      value = ModelsFolder();
    else if (name == "DevicesFolder")
      value = DevicesFolder();
    else if (name == "Language")
      value = "ru";
    else
      known = false;
    if (known) {
      // Folder properties are created before they are returned, so the driver can write into them
      // at once; "Language" is not a path.
      if (name != "Language") ForceDirectories(value);
      // Element 2 is the by-reference out slot and is written only when present. For example, (id,
      // "ModelsFolder", out) sets out to the data folder plus "/models" and returns true.
      if (p.ElementCount() > 2) p.At(2) = Variant(value);
    }
    return Variant(known);
  });
  AddPrivateMethod("WriteLog", [this](TSafeArray& p) {
    const auto arg = [&](int32_t k) {
      return k < static_cast<int32_t>(p.ElementCount()) ? p.At(k).AsString() : std::string();
    };
    // Missing elements become empty text, so a call with only the identifier logs "[id] : ".
    Log("[" + arg(0) + "] " + arg(1) + ": " + arg(2));
    return Variant(true);
  });
  AddPrivateMethod("TaskState", [this](TSafeArray& p) {
    const int32_t percent = p.ElementCount() > 1 ? p.At(1).AsInteger() : 0;
    const std::string text = p.ElementCount() > 2 ? p.At(2).AsString() : "";
    // %3d pads the percent to three columns so successive lines align.
    if (FProgress) std::fprintf(FProgress, "  [%3d%%] %s\n", percent, text.c_str());
    return Variant(true);
  });
  AddPrivateMethod("DataEvent", [this](TSafeArray& p) {
    std::string line = "событие";
    // Skips element 0, the device identifier, and appends each remaining argument as text.
    for (size_t k = 1; k < p.ElementCount(); ++k)
      line += " " + ValueToText(p.At(static_cast<int32_t>(k)));
    Log(line);
    return Variant(true);
  });
  AddPrivateMethod("ErrorEvent", [this](TSafeArray& p) {
    std::string line = "ошибка";
    for (size_t k = 1; k < p.ElementCount(); ++k)
      line += " " + ValueToText(p.At(static_cast<int32_t>(k)));
    Log(line);
    // Unlike data events, errors are also echoed to the progress stream.
    if (FProgress) std::fprintf(FProgress, "  %s\n", line.c_str());
    return Variant(true);
  });
  AddPrivateMethod("MessageDlg", [this](TSafeArray& p) {
    const std::string text = p.ElementCount() > 1 ? p.At(1).AsString() : "";
    if (FProgress) std::fprintf(FProgress, "  %s\n", text.c_str());
    const std::string answer = AskLine("Ответ (1 - OK, 2 - Отмена)", "1");
    // Any answer other than "2" counts as OK (1). With this class's AskLine the answer is the
    // default "1", so the dialog returns 1.
    return Variant(answer == "2" ? 2 : 1);
  });
  AddPrivateMethod("InputDataDlg", [this](TSafeArray& p) {
    const auto arg = [&](int32_t k) {
      return k < static_cast<int32_t>(p.ElementCount()) ? p.At(k).AsString() : std::string();
    };
    // The prompt is element 1, or element 3 when element 1 is empty. Element 2 is the default
    // passed to AskLine.
    return Variant(AskLine(arg(1).empty() ? arg(3) : arg(1), arg(2)));
  });
}

}  // namespace korund
