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

namespace {

bool IsSecretSetting(const std::string& id) {
  return SameTextAscii(id, "ConnectionPwd");
}

constexpr const char* kMasked = "****";

}  // namespace

std::string DebugLogSettingText(const std::string& id, const std::string& valueText) {
  if (IsSecretSetting(id)) return valueText.empty() ? valueText : kMasked;
  return valueText;
}

Variant DebugLogValue(const Variant& value) {
  const Variant resolved = value.Resolved();
  if (!resolved.IsArray()) return value;
  Variant copy = resolved;
  TSafeArray& array = copy.Array();
  if (array.DimCount() == 1) {
    // The exchange form wraps the table in an array of one.
    for (Variant& item : array.Items()) item = DebugLogValue(item);
  } else if (array.DimCount() == 2 && array.HighBound(1) > array.LowBound(1)) {
    // Rows of a settings table: the identifier in the first column, the value in the second.
    const int32_t idColumn = array.LowBound(1);
    for (int32_t row = array.LowBound(2); row <= array.HighBound(2); ++row) {
      const Variant id = array.At(idColumn, row).Resolved();
      if (!id.IsString() || !IsSecretSetting(id.AsString())) continue;
      Variant& cell = array.At(idColumn + 1, row);
      const Variant shown = cell.Resolved();
      const bool blank = shown.IsEmptyOrNull() || (shown.IsString() && shown.AsString().empty());
      if (!blank) cell = Variant(kMasked);
    }
  }
  return copy;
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
