/*
 * Defines and runs the command line of the virtual register emulator. The options are parsed into
 * TEmulatorProgramOptions, the password length is checked, and a TRegisterServer is built from the
 * folder and storage options. The register conditions and fault switches are then applied, and the
 * server runs until SIGINT or SIGTERM asks it to stop. Exit codes are 0 after a normal stop, 1
 * when the server throws, and 2 for a bad password.
 */
#include "emulator/emulator_program.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "core/exception.h"
#include "emulator/register_server.h"

namespace korund {
namespace {

// Set only while the server object exists inside the try block, and reset after Run and on an
// exception, so the handler never reaches a destroyed server.
TRegisterServer* gServer = nullptr;

void OnSignal(int) {
  // A signal only asks the server to stop, which lets Run return normally.
  if (gServer != nullptr) gServer->Stop();
}

}  // namespace

void AddEmulatorOptions(CLI::App& app, TEmulatorProgramOptions& options) {
  // Defaults are filled before parsing, and an option given on the command line overwrites them.
  options.DataDir = DefaultEmulatorDataDir().string();
  options.DevicesDir = DefaultDevicesDir().string();
  // The range checks reject values outside the bounds during parsing, before anything starts.
  app.add_option("-p,--port", options.PortNumber, "Номер порта COM (по умолчанию первый свободный)")
      ->check(CLI::Range(1, 256));
  app.add_option("-d,--data", options.DataDir, "Папка состояния и ленты");
  app.add_option("--devices", options.DevicesDir, "Папка имён устройств (COMn)");
  app.add_option("--ready-file", options.ReadyFile,
                 "Файл, в который пишется \"COMn устройство\", когда регистратор готов");
  app.add_option("--password", options.Password, "Пароль связи регистратора (4 символа)");
  app.add_option("--wire-speed", options.WireSpeed, "Имитировать время передачи на скорости, бит/с")
      ->check(CLI::Range(0, 921600));
  app.add_option("--reply-delay", options.ReplyDelay, "Задержка перед каждым ответом, мс")
      ->check(CLI::Range(0, 600000));
  app.add_option("--nak", options.Nak, "Ответить столько передач байтом NAK");
  app.add_option("--corrupt-checksums", options.CorruptChecksums,
                 "Отправить столько ответов с неверной контрольной суммой");
  app.add_flag("--silent", options.Silent, "Не отвечать совсем");
  app.add_option("--storage-delay-ms", options.StorageDelayMs,
                 "ФН учитывает документ через столько мс после его закрытия")
      ->check(CLI::Range(0, 600000));
  app.add_flag("--empty-storage", options.EmptyStorage,
               "Новый регистратор: в ФН ещё нет ни одного документа");
  app.add_option("--unsent-days", options.UnsentDays,
                 "Документы не передаются в ОФД уже столько дней (старейший неотправленный)")
      ->check(CLI::Range(0.0, 3650.0));
  app.add_flag("--paper-out", options.PaperOut, "Бумага закончилась");
  app.add_flag("--cover-open", options.CoverOpen, "Крышка открыта");
}

namespace {

// The register conditions asked for on the command line, set on the model before serving.
void ApplyConditions(const TEmulatorProgramOptions& program, TRegisterServer& server) {
  server.WithRegister([&](TVirtualRegister& r) {
    // An empty password keeps the model's own. UnsentDays acts only when above zero, while paper
    // and cover are always set, so an absent flag clears that condition.
    if (!program.Password.empty()) r.MutableState().Password = program.Password;
    if (program.UnsentDays > 0) r.HoldUnsentDocuments(program.UnsentDays);
    r.SetPaperOut(program.PaperOut);
    r.SetCoverOpen(program.CoverOpen);
  });
}

}  // namespace

int RunEmulatorProgram(const TEmulatorProgramOptions& program, const char* programName) {
  // Only an empty password or one of exactly 4 characters is accepted; otherwise the program exits
  // with 2 without starting.
  if (!program.Password.empty() && program.Password.size() != 4) {
    std::cerr << programName << ": пароль связи должен быть из 4 символов\n";
    return 2;
  }
  TServerOptions options;
  options.PortNumber = program.PortNumber;
  options.DataDir = program.DataDir;
  options.DevicesDir = program.DevicesDir;
  options.ReadyFile = program.ReadyFile;
  options.StorageDelay = std::chrono::milliseconds(program.StorageDelayMs);
  options.EmptyStorage = program.EmptyStorage;
  try {
    TRegisterServer server(options);
    ApplyConditions(program, server);
    TFaultSwitches faults;
    faults.WireSpeed = program.WireSpeed;
    faults.ReplyDelay = std::chrono::milliseconds(program.ReplyDelay);
    faults.NakTransmissions = program.Nak;
    faults.CorruptChecksums = program.CorruptChecksums;
    faults.Silent = program.Silent;
    server.SetFaults(faults);

    // The server is published before the handlers are installed, so a signal always finds it.
    gServer = &server;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::cout << "Виртуальный регистратор Корунд: COM" << server.PortNumber() << " -> "
              << server.DevicePath() << "\n"
              << "Состояние: " << server.StatePath().string() << "\n"
              << "Лента: " << server.TapePath().string() << "\n"
              << "Остановка: Ctrl+C" << std::endl;
    // Blocks until Stop is called from the signal handler.
    server.Run();
    gServer = nullptr;
    std::cout << "Регистратор остановлен" << std::endl;
  } catch (const std::exception& e) {
    gServer = nullptr;
    std::cerr << programName << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace korund
