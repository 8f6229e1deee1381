/*
 * Implements the program's commands as functions that return the process exit code. Most of them
 * build settings from a file plus options, create one console manager, and drive a driver session
 * by method name. They write one JSON line per call to out and human messages to err. Before the
 * real session applies settings or connects, the call and run commands try each non-standard
 * method's InData on a separate driver object that is never enabled. Exit code 0 means success, 1
 * means a method failed or was refused, and 2 means an exception was caught.
 */
#include "cli/commands.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli/console_manager.h"
#include "cli/driver_session.h"
#include "cli/json_values.h"
#include "cli/wait_indicator.h"
#include "core/exception.h"
#include "core/result_codes.h"
#include "device/method_names.h"
#include "fiscal/window_module.h"
#include "protocol/device.h"

namespace korund {
namespace {

using json = nlohmann::json;

// Owns the manager object with one reference for the program's lifetime.
struct TManagerRef {
  // The stream given for progress is the err stream each command passes in, so the manager's
  // progress never mixes with the JSON lines on out.
  explicit TManagerRef(std::FILE* progress)
      : Manager(TConsoleManager::Create(DefaultDataFolder(), progress)) {}
  // Sessions receive Manager.get(), so this struct is declared before any session in each command
  // and outlives them.
  TDispatchPtr Manager;
};

// ordered_json keeps insertion order, so every line reads method, result, out, then code and
// description, which appear only for a failed call.
nlohmann::ordered_json ResultLine(const std::string& method, const TTaskResult& r) {
  nlohmann::ordered_json line;
  line["method"] = method;
  line["result"] = r.Ok;
  line["out"] = VariantToJson(r.OutData);
  if (!r.Ok) {
    line["code"] = r.Code();
    line["description"] = r.Description();
  }
  return line;
}

// The error text comes from OutData when the driver filled it, otherwise from the standard
// description of the code.
void PrintFailure(std::FILE* err, const std::string& method, const TTaskResult& r) {
  std::fprintf(err, "korund: %s: ошибка %d: %s\n", method.c_str(), r.Code(),
               r.Description().c_str());
}

// Checks InData on a driver object that is never enabled: the driver answers 1004 for InData it
// cannot read before its hook runs, and a hook of a driver that is not enabled opens no port and
// sends nothing. So a wrong InData never reaches the register, and no other port hears a byte.
std::optional<TTaskResult> RefusedInData(IDispatchObj* manager, const std::string& method,
                                         const Variant& inData) {
  // Standard methods are not dry-checked and go straight to the real session.
  if (IsStandardMethod(method)) return std::nullopt;
  // This session gets no settings, so the dry call sees the driver's defaults.
  TDriverSession dry(manager, "korund-check");
  TTaskResult r = dry.CallTask(method, inData);
  // Only rcInvalidParams counts as a refusal; any other failure of the dry call is ignored and the
  // real call goes ahead.
  if (!r.Ok && r.Code() == rcInvalidParams) return r;
  return std::nullopt;
}

// Runs a method with Enable before and Disable after, unless it is a standard method.
TTaskResult CallWithConnection(TDriverSession& session, const std::string& method,
                               const Variant& inData) {
  if (IsStandardMethod(method)) return session.CallTask(method, inData);
  const TTaskResult enabled = session.CallTask("Enable", Variant());
  // A failed Enable is returned in place of the method's result, so the method never runs and
  // Disable is not called.
  if (!enabled.Ok) return enabled;
  TTaskResult r = session.CallTask(method, inData);
  // Disable's result is dropped; the method's own result is returned even when Disable fails.
  session.CallTask("Disable", Variant());
  return r;
}

// What the indicator says while a method runs.
std::string Waiting(const std::string& method) {
  return method + ": ждём ответа кассы";
}

}  // namespace

std::string ReadTextFile(const std::string& path) {
  // Binary mode reads the bytes as they are, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Не удалось прочитать файл \"" + path + "\"");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

json CollectSettings(const TConnectionOptions& options) {
  json settings = json::object();
  // With no settings file the object stays empty and holds only the options below.
  if (!options.SettingsFile.empty()) {
    settings = ParseJsonText(ReadTextFile(options.SettingsFile), options.SettingsFile);
    if (!settings.is_object())
      throw Exception(options.SettingsFile + ": настройки должны быть объектом JSON");
  }
  // Options are written after the file, so they win on the same key: a file with PortNumber 3 and
  // a port option of 5 gives 5.
  if (options.Port) settings["PortNumber"] = *options.Port;
  if (options.Baud) settings["BaudRate"] = *options.Baud;
  if (options.Password) settings["ConnectionPwd"] = *options.Password;
  if (options.Model) settings["Model"] = *options.Model;
  // The flag can only switch logging on; without it a file's DebugLogEnabled value stays as it is.
  if (options.DebugLog) settings["DebugLogEnabled"] = true;
  return settings;
}

int RunCall(const std::string& method, const std::string& inDataText,
            const TConnectionOptions& options, std::FILE* out, std::FILE* err) {
  try {
    // A leading '@' names a file, so "@in.json" reads in.json; empty text gives an empty Variant
    // as InData.
    const std::string text = (!inDataText.empty() && inDataText[0] == '@')
                                 ? ReadTextFile(inDataText.substr(1))
                                 : inDataText;
    const Variant inData = text.empty() ? Variant() : JsonToVariant(ParseJsonText(text, "InData"));
    const json settings = CollectSettings(options);
    // The manager is created only after InData and settings parse, so bad input ends with code 2
    // before any driver exists.
    TManagerRef manager(err);
    if (const auto refused = RefusedInData(manager.Manager.get(), method, inData)) {
      std::fprintf(out, "%s\n", ResultLine(method, *refused).dump().c_str());
      PrintFailure(err, method, *refused);
      return 1;
    }
    TDriverSession session(manager.Manager.get());
    session.ApplySettings(settings);
    TWaitIndicator indicator(err);
    // The indicator writes the waiting text to err while the enable, call and disable sequence
    // runs.
    const TTaskResult r = WithWaitIndicator(
        indicator, Waiting(method), [&] { return CallWithConnection(session, method, inData); });
    std::fprintf(out, "%s\n", ResultLine(method, r).dump().c_str());
    if (!r.Ok) PrintFailure(err, method, r);
    return r.Ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(err, "korund: %s\n", e.what());
    return 2;
  }
}

int RunScript(const std::string& scriptFile, bool keepGoing, const TConnectionOptions& options,
              std::FILE* out, std::FILE* err) {
  try {
    const json script = ParseJsonText(ReadTextFile(scriptFile), scriptFile);
    if (!script.is_array()) throw Exception(scriptFile + ": сценарий должен быть списком вызовов");
    // Read every step first, so a malformed script sends nothing to the register.
    std::vector<std::pair<std::string, Variant>> steps;
    // Steps are numbered from 1 in the error, so the first malformed entry is reported as step 1.
    for (size_t i = 0; i < script.size(); ++i) {
      const json& step = script[i];
      if (!step.is_object() || !step.contains("method") || !step["method"].is_string())
        throw Exception(scriptFile + ": шаг " + std::to_string(i + 1) + " без \"method\"");
      steps.emplace_back(step["method"].get<std::string>(),
                         step.contains("in") ? JsonToVariant(step["in"]) : Variant());
    }
    TManagerRef manager(err);
    // Every step is dry-checked before Enable, so one refusal stops the script before anything
    // reaches the register.
    for (const auto& [method, inData] : steps) {
      if (const auto refused = RefusedInData(manager.Manager.get(), method, inData)) {
        std::fprintf(out, "%s\n", ResultLine(method, *refused).dump().c_str());
        PrintFailure(err, method, *refused);
        return 1;
      }
    }
    TDriverSession session(manager.Manager.get());
    session.ApplySettings(CollectSettings(options));
    TWaitIndicator indicator(err);
    const auto call = [&](const std::string& method, const Variant& inData) {
      return WithWaitIndicator(indicator, Waiting(method),
                               [&] { return session.CallTask(method, inData); });
    };
    // One Enable covers the whole script, standard methods included, and its line is printed
    // first.
    const TTaskResult enabled = call("Enable", Variant());
    std::fprintf(out, "%s\n", ResultLine("Enable", enabled).dump().c_str());
    if (!enabled.Ok) {
      PrintFailure(err, "Enable", enabled);
      return 1;
    }
    int exitCode = 0;
    for (const auto& [method, inData] : steps) {
      const TTaskResult r = call(method, inData);
      std::fprintf(out, "%s\n", ResultLine(method, r).dump().c_str());
      // Each line is flushed at once, so a reader of out sees results as the steps finish.
      std::fflush(out);
      if (!r.Ok) {
        PrintFailure(err, method, r);
        exitCode = 1;
        // With keepGoing the later steps still run, but the exit code stays 1.
        if (!keepGoing) break;
      }
    }
    // Disable runs after the loop whether or not a step failed, and its result is not printed.
    session.CallTask("Disable", Variant());
    return exitCode;
  } catch (const std::exception& e) {
    std::fprintf(err, "korund: %s\n", e.what());
    return 2;
  }
}

int RunSettings(const TConnectionOptions& options, std::FILE* out, std::FILE* err) {
  try {
    TManagerRef manager(err);
    TDriverSession session(manager.Manager.get());
    session.ApplySettings(CollectSettings(options));
    // A failed dialog call prints the error and returns 1 without reading any settings.
    const TTaskResult r = session.CallTask("ShowSettingsDlg", Variant());
    if (!r.Ok) {
      PrintFailure(err, "ShowSettingsDlg", r);
      return 1;
    }
    const TTaskResult settings = session.CallTask("GetSettings", Variant());
    json values = json::object();
    // GetSettings is expected to return, as its first element, a table whose column 0 holds IDs
    // and column 1 holds values.
    const TSafeArray& table = settings.OutData.Array().At(0).Array();
    // HighBound is inclusive, so the loop visits every row through the last one.
    for (int32_t row = 0; row <= table.HighBound(2); ++row)
      values[table.At(0, row).AsString()] = VariantToJson(table.At(1, row));
    std::fprintf(out, "%s\n", values.dump(2).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(err, "korund: %s\n", e.what());
    return 2;
  }
}

int RunServiceWindow(std::FILE* err) {
  try {
    // Without the window module the command reports rcNotSupported with its standard text and
    // returns 1.
    if (!WindowModuleAvailable()) {
      std::fprintf(err, "korund: ошибка %d: %s\n", rcNotSupported,
                   GetEquipmentErrorDescription(rcNotSupported).c_str());
      return 1;
    }
    // No settings from options are applied to this device here.
    TDevice device;
    LoadWindowModule().ShowService(device);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(err, "korund: %s\n", e.what());
    return 2;
  }
}

}  // namespace korund
