// The `korund` program's commands, each a function returning the process exit code.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace korund {

// Connection options that override the settings file.
struct TConnectionOptions {
  std::string SettingsFile;
  std::optional<int> Port;
  std::optional<int> Baud;
  std::optional<std::string> Password;
  std::optional<int> Model;
  bool DebugLog = false;
};

// The settings a call runs with: the file's object, then the options on top.
nlohmann::json CollectSettings(const TConnectionOptions& options);

// `korund call METHOD [INDATA]`: INDATA is JSON text, or @FILE for a file holding it.
int RunCall(const std::string& method, const std::string& inData, const TConnectionOptions& options,
            std::FILE* out, std::FILE* err);

// `korund run SCRIPT`: a JSON list of {"method": "...", "in": ...}, one connection, one JSON
// line per call; stops at the first failure unless `keepGoing`.
int RunScript(const std::string& scriptFile, bool keepGoing, const TConnectionOptions& options,
              std::FILE* out, std::FILE* err);

// `korund settings`: the driver's settings window; the settings the window keeps are printed
// as JSON when it closes with OK.
int RunSettings(const TConnectionOptions& options, std::FILE* out, std::FILE* err);

// `korund settings --service`: the register's service window on its own; the user chooses the
// port, speed and password in it, and it keeps them between showings. Needs a desktop, as the
// settings window does.
int RunServiceWindow(std::FILE* err);

// Reads a whole file; throws Exception naming it when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace korund
