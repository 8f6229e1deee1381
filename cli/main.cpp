// The `korund` program: a host for integrators that creates the driver by its class name,
// acts as its equipment manager and calls it by method name.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/commands.h"
#include "cli/demo.h"
#include "cli/ports_command.h"
#include "cli/register_command.h"
#include "emulator/emulator_program.h"
#include "serve/serve_command.h"

using namespace korund;

namespace {

// Every subcommand that opens the driver gets the same options. All of them write into the one
// TConnectionOptions that main passes in.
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
  CLI::App app{"korund: the Korund ONLINE fiscal register driver from the command line"};
  // Exactly one subcommand must be given; CLI11 reports an error otherwise.
  app.require_subcommand(1);
  TConnectionOptions options;

  CLI::App* demo =
      app.add_subcommand("demo", "run a shift on a virtual register and show the paper tape");

  std::string method, inData;
  CLI::App* call = app.add_subcommand(
      "call", "call one method of the driver (Enable before and Disable after it)");
  call->add_option("METHOD", method, "method name, e.g. PrintReceipt")->required();
  call->add_option("INDATA", inData, "InData as JSON, or @FILE");
  AddConnectionOptions(call, options);

  std::string script;
  bool keepGoing = false;
  CLI::App* run = app.add_subcommand("run", "run a JSON list of calls in one connection");
  run->add_option("SCRIPT", script, "JSON file: [{\"method\": ..., \"in\": ...}, ...]")->required();
  run->add_flag("--keep-going", keepGoing, "go on after a failed call");
  AddConnectionOptions(run, options);

  // These objects add their own subcommands and keep pointers to them. They must live until after
  // parsing so that Parsed and Run can read the results.
  TPortsCommand ports(app);
  TRegisterCommands registration(app);

  bool service = false;
  CLI::App* settings = app.add_subcommand("settings", "open the driver's settings window");
  AddConnectionOptions(settings, options);
  CLI::Option* serviceFlag = settings->add_flag(
      "--service", service, "open the register's service window on its own (it picks the port)");
  // Runs after AddConnectionOptions, so --service excludes every connection option and --settings,
  // but not help. For example, "settings --service --port 3" is refused by the parser.
  for (CLI::Option* option : settings->get_options())
    if (option != serviceFlag && option != settings->get_help_ptr()) serviceFlag->excludes(option);

  TEmulatorProgramOptions emulatorOptions;
  CLI::App* emulator =
      app.add_subcommand("emulator", "serve a virtual register on a pseudo-terminal");
  AddEmulatorOptions(*emulator, emulatorOptions);

  TServeOptions serveOptions;
  CLI::App* serve = app.add_subcommand("serve", "serve the driver over local HTTP with JSON");
  serve->add_option("--listen", serveOptions.Listen, "address and port, e.g. 127.0.0.1:8700");
  serve->add_option("--config", serveOptions.ConfigFile,
                    "JSON {\"devices\": {\"ID\": {settings}}}; without it one device \"default\"");
  serve->add_option("--journal", serveOptions.JournalFile, "the journal file of calls");
  serve->add_option("--token-file", serveOptions.TokenFile,
                    "file with the bearer token (the owner's alone: mode 600)");
  serve->add_option("--allow-origin", serveOptions.AllowedOrigins,
                    "a page of another origin that may call the service, e.g. "
                    "http://pos.local:8080 (repeatable)");
  serve->add_option("--host-name", serveOptions.HostNames,
                    "a name of this machine clients use in Host besides the listen address "
                    "(repeatable)");
  serve->add_option("--max-wait", serveOptions.MaxWaitSeconds,
                    "seconds a call without Prefer waits before 202 with Location (default 30)");
  // --keep-days is checked against 1..36500 at parse time.
  serve
      ->add_option("--keep-days", serveOptions.KeepDays,
                   "days finished queries stay in the journal (documents are kept)")
      ->check(CLI::Range(1, 36500));
  AddConnectionOptions(serve, options);

  // On help or a parse error, CLI11_PARSE returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);
  // Exactly one subcommand was parsed, so one of these tests matches, and its Run* result becomes
  // the exit code.
  if (serve->parsed()) return RunServe(serveOptions, options, stdout, stderr);
  if (demo->parsed()) return RunDemo(stdout, stderr);
  if (call->parsed()) return RunCall(method, inData, options, stdout, stderr);
  if (run->parsed()) return RunScript(script, keepGoing, options, stdout, stderr);
  if (ports.Parsed()) return ports.Run(stdout, stderr);
  if (registration.Parsed()) return registration.Run(stdout, stderr);
  // With --service, only the error stream is passed and the connection options are not used.
  if (settings->parsed())
    return service ? RunServiceWindow(stderr) : RunSettings(options, stdout, stderr);
  if (emulator->parsed()) return RunEmulatorProgram(emulatorOptions, "korund emulator");
  return 0;
}
