// The `korund` program: a host for integrators that creates the driver by its class name,
// acts as its equipment manager and calls it by method name.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"

using namespace korund;

namespace {

void AddConnectionOptions(CLI::App* command, TConnectionOptions& options) {
  command->add_option("--settings", options.SettingsFile,
                      "JSON file of setting IDs and values ({\"PortNumber\": 3, ...})");
  command->add_option("--port", options.Port, "serial port number N of COMN");
  command->add_option("--baud", options.Baud, "line speed in bit/s");
  command->add_option("--password", options.Password, "connection password");
  command->add_option("--model", options.Model, "model code (0: 44 characters, 1: 40)");
  command->add_flag("--debug-log", options.DebugLog, "write the driver's debug log");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"korund: the Korund ONLINE driver from the command line"};
  app.require_subcommand(1);
  TConnectionOptions options;

  std::string method, inData;
  CLI::App* call = app.add_subcommand("call", "call one method of the driver");
  call->add_option("METHOD", method, "method name, e.g. PrintReceipt")->required();
  call->add_option("INDATA", inData, "InData as JSON, or @FILE");
  AddConnectionOptions(call, options);

  std::string script;
  bool keepGoing = false;
  CLI::App* run = app.add_subcommand("run", "run a JSON list of calls in one connection");
  run->add_option("SCRIPT", script, "JSON file: [{\"method\": ..., \"in\": ...}, ...]")->required();
  run->add_flag("--keep-going", keepGoing, "go on after a failed call");
  AddConnectionOptions(run, options);

  CLI11_PARSE(app, argc, argv);
  if (call->parsed()) return RunCall(method, inData, options, stdout, stderr);
  if (run->parsed()) return RunScript(script, keepGoing, options, stdout, stderr);
  return 0;
}
