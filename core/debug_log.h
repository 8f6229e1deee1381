// The debug log file: where it lives, how a line looks, and the safe append of one line.
//
// One file per day and folder; every line is written with a single append to a file opened
// without following symlinks, so lines from several processes never mix inside a line.
// Failures throw Exception with the system's message.
#pragma once

#include <string>

#include "core/date_time.h"
#include "core/variant.h"

namespace korund {

// The application-data folder with a trailing separator, and whether every user of the
// machine shares it (the machine-wide folder) or it is the current user's own.
struct TAppDataFolder {
  std::string Path;
  bool Shared = true;
  // The folder itself is made for the user and must be theirs alone (the fallback in the
  // temporary folder, where another user could have made it first).
  bool OwnRoot = false;
};

// The machine-wide folder ($KORUND_COMMON_APPDATA, else /var/lib when writable), else the
// user's own data folder ($XDG_DATA_HOME or ~/.local/share), else, with neither, a folder
// private to the user in the temporary folder ($TMPDIR or /tmp, "korund-<user id>").
TAppDataFolder AppDataFolder();
// The path of AppDataFolder().
std::string CommonAppDataFolder();

// A folder of the driver's inside the application-data folder (with a trailing separator),
// created with its parents. In the machine-wide folder it is opened to everyone; in the user's
// own folder it is kept private to the user.
std::string AppDataSubfolder(const std::string& name);

// The default log folder: AppDataSubfolder of the module name.
std::string GetDefaultLogFolder();

// Makes the folder writable by everyone while keeping each user's files their own (mode 1777).
void GrantEveryoneFullAccess(const std::string& folder);

// Creates the folder (parents as ForceDirectories does) private to the current user (mode 0700),
// or makes an existing one private; throws when the folder is a link, not a folder, or
// belongs to another user.
void MakePrivateFolder(const std::string& folder);

// Creates the folder and its missing parents; throws when that fails.
void ForceDirectories(const std::string& folder);
bool DirectoryExists(const std::string& folder);

// A setting's value as the log's banner shows it: a secret one (the connection password) is
// masked, so a log every local user may read does not hand it out.
std::string DebugLogSettingText(const std::string& id, const std::string& valueText);

// A call's argument as the call trace shows it: in a settings table (the exchange form of
// GetSettings and SetSettings, or the bare table) the value of a secret setting is masked as
// the banner masks it; any other value is returned as it is.
Variant DebugLogValue(const Variant& value);

// folder (with trailing "/") + "Debug_yyyy.mm.dd.log".
std::string DebugLogFileName(const std::string& folder, TDateTime day);

// One line without the line end: "yyyy.mm.dd hh:nn:ss.zzz Inst.: {id}\tcaption[: \ttext]".
std::string FormatDebugLogLine(TDateTime when, const std::string& instanceID,
                               const std::string& caption, const std::string& text,
                               bool captionOnly);

// Appends the line and CR LF in one write. The file is never opened through a link, and
// only a regular file with no second name is written. A file in a folder shared by every user
// (mode 1777) is made appendable by every user of the folder, whatever the first writer's umask.
void AppendLogLine(const std::string& path, const std::string& line);

}  // namespace korund
