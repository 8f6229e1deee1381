// The debug log file: where it lives, how a line looks, and the safe append of one line.
//
// One file per day and folder; every line is written with a single append to a file opened
// without following symlinks, so lines from several processes never mix inside a line.
// Failures throw Exception with the system's message.
#pragma once

#include <string>

#include "core/date_time.h"

namespace korund {

// The machine's common application-data folder: $KORUND_COMMON_APPDATA, else /var/lib when
// writable, else the user's data folder ($XDG_DATA_HOME or ~/.local/share), else /tmp.
std::string CommonAppDataFolder();

// The default log folder (common folder + module name + "/"), created with its parents and
// opened to everyone.
std::string GetDefaultLogFolder();

// Makes the folder writable by everyone while keeping each user's files their own (mode 1777).
void GrantEveryoneFullAccess(const std::string& folder);

// Creates the folder and its missing parents; throws when that fails.
void ForceDirectories(const std::string& folder);
bool DirectoryExists(const std::string& folder);

// folder (with trailing "/") + "Debug_yyyy.mm.dd.log".
std::string DebugLogFileName(const std::string& folder, TDateTime day);

// One line without the line end: "yyyy.mm.dd hh:nn:ss.zzz Inst.: {id}\tcaption[: \ttext]".
std::string FormatDebugLogLine(TDateTime when, const std::string& instanceID,
                               const std::string& caption, const std::string& text,
                               bool captionOnly);

// Appends the line and CR LF in one write.
void AppendLogLine(const std::string& path, const std::string& line);

}  // namespace korund
