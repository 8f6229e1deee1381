// korund-emulator: a virtual Korund register on a pseudo-terminal, published as a COM number,
// for integrators without a register at hand, for the demo and for tests in other processes.
#include <CLI/CLI.hpp>

#include "emulator/emulator_program.h"

int main(int argc, char** argv) {
  CLI::App app{"Виртуальный регистратор Корунд на псевдотерминале"};
  korund::TEmulatorProgramOptions options;
  korund::AddEmulatorOptions(app, options);
  CLI11_PARSE(app, argc, argv);
  return korund::RunEmulatorProgram(options, "korund-emulator");
}
