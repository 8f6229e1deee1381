// korund-emulator: a virtual Korund register on a pseudo-terminal, published as a COM number,
// for integrators without a register at hand, for the demo and for tests in other processes.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "core/exception.h"
#include "emulator/register_server.h"

namespace {

korund::TRegisterServer* gServer = nullptr;

void OnSignal(int) {
  if (gServer != nullptr) gServer->Stop();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Виртуальный регистратор Корунд на псевдотерминале"};
  korund::TServerOptions options;
  std::string dataDir = korund::DefaultEmulatorDataDir().string();
  std::string devicesDir = korund::DefaultDevicesDir().string();
  std::string readyFile;
  std::string password;
  int wireSpeed = 0;
  int replyDelay = 0;
  int nak = 0;
  int corrupt = 0;
  bool silent = false;
  app.add_option("-p,--port", options.PortNumber, "Номер порта COM (по умолчанию первый свободный)")
      ->check(CLI::Range(1, 256));
  app.add_option("-d,--data", dataDir, "Папка состояния и ленты");
  app.add_option("--devices", devicesDir, "Папка имён устройств (COMn)");
  app.add_option("--ready-file", readyFile,
                 "Файл, в который пишется \"COMn устройство\", когда регистратор готов");
  app.add_option("--password", password, "Пароль связи регистратора (4 символа)");
  app.add_option("--wire-speed", wireSpeed, "Имитировать время передачи на скорости, бит/с")
      ->check(CLI::Range(0, 921600));
  app.add_option("--reply-delay", replyDelay, "Задержка перед каждым ответом, мс")
      ->check(CLI::Range(0, 600000));
  app.add_option("--nak", nak, "Ответить столько передач байтом NAK");
  app.add_option("--corrupt-checksums", corrupt,
                 "Отправить столько ответов с неверной контрольной суммой");
  app.add_flag("--silent", silent, "Не отвечать совсем");
  CLI11_PARSE(app, argc, argv);

  if (!password.empty() && password.size() != 4) {
    std::cerr << "korund-emulator: пароль связи должен быть из 4 символов\n";
    return 2;
  }
  options.DataDir = dataDir;
  options.DevicesDir = devicesDir;
  options.ReadyFile = readyFile;

  try {
    korund::TRegisterServer server(options);
    if (!password.empty())
      server.WithRegister(
          [&](korund::TVirtualRegister& r) { r.MutableState().Password = password; });
    korund::TFaultSwitches faults;
    faults.WireSpeed = wireSpeed;
    faults.ReplyDelay = std::chrono::milliseconds(replyDelay);
    faults.NakTransmissions = nak;
    faults.CorruptChecksums = corrupt;
    faults.Silent = silent;
    server.SetFaults(faults);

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
    server.Run();
    gServer = nullptr;
    std::cout << "Регистратор остановлен" << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "korund-emulator: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
