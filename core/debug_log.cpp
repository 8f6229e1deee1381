#include "core/debug_log.h"

#include "core/exception.h"
#include "core/format_settings.h"
#include "core/module_info.h"
#include "core/text.h"
#include "core/value_text.h"

namespace korund {
namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string CommonAppDataFolder() {
  return AppDataFolder().Path;
}

std::string AppDataSubfolder(const std::string& name) {
  const TAppDataFolder root = AppDataFolder();
  const std::string folder = root.Path + name + "/";
  // Only the machine-wide folder is shared: in a user's own folder an open log folder would
  // let another user plant tomorrow's file and read every line written to it.
  if (root.Shared) {
    ForceDirectories(folder);
    GrantEveryoneFullAccess(folder);
  } else {
    // A folder in the temporary folder that another user made first is never written into.
    if (root.OwnRoot) MakePrivateFolder(root.Path);
    MakePrivateFolder(folder);
  }
  return folder;
}

std::string GetDefaultLogFolder() {
  return AppDataSubfolder(ModuleBaseName());
}

std::string DebugLogSettingText(const std::string& id, const std::string& valueText) {
  if (SameTextAscii(id, "ConnectionPwd")) return valueText.empty() ? valueText : "****";
  return valueText;
}

std::string DebugLogFileName(const std::string& folder, TDateTime day) {
  return WithSlash(folder) + "Debug_" + FormatDateTime("yyyy'.'mm'.'dd", day) + ".log";
}

std::string FormatDebugLogLine(TDateTime when, const std::string& instanceID,
                               const std::string& caption, const std::string& text,
                               bool captionOnly) {
  std::string line = FormatDateTime("yyyy'.'mm'.'dd hh:nn:ss'.'zzz", when) +
                     " Inst.: " + instanceID + "\t" + caption;
  if (!captionOnly) line += ": \t" + text;
  return line;
}

}  // namespace korund
