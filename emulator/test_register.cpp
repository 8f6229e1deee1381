/*
 * Serves a virtual register in-process for a test, with its data in a fresh temporary folder, and
 * lets the test cut and restore its power. PowerOff destroys the server but remembers its port;
 * PowerOn and Restart build a new server on that port over the same data folder, so the register
 * resumes from its saved state.
 */
#include "emulator/test_register.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "core/exception.h"

namespace korund {

TTestRegister::TTestRegister(TTestRegisterOptions options) : FOptions(std::move(options)) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "korund-register-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw Exception("Не удалось создать временную папку " + pattern);
  FFolder = pattern;
  FDevicesDir = FOptions.DevicesDir.empty() ? FFolder / "devices" : FOptions.DevicesDir;
  try {
    Serve(FOptions.PortNumber);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
    throw;
  }
  if (FOptions.SetEnvironment) ::setenv("KORUND_DEVICES", FDevicesDir.c_str(), 1);
}

TTestRegister::~TTestRegister() {
  // The server is destroyed before its data folder is deleted underneath it.
  FServer.reset();
  std::error_code ec;
  std::filesystem::remove_all(FFolder, ec);
}

void TTestRegister::Serve(int portNumber) {
  TServerOptions options;
  options.DataDir = DataDir();
  options.DevicesDir = FDevicesDir;
  options.PortNumber = portNumber;
  options.SyncState = false;
  options.RegisterClock = FOptions.RegisterClock;
  options.StorageDelay = FOptions.StorageDelay;
  options.EmptyStorage = FOptions.EmptyStorage;
  FServer = std::make_unique<TRegisterServer>(options);
  FServer->Start();
}

void TTestRegister::Restart() {
  PowerOff();
  PowerOn();
}

void TTestRegister::PowerOff() {
  if (!FServer) return;
  FPoweredOffPort = FServer->PortNumber();
  FServer.reset();
}

void TTestRegister::PowerOn() {
  if (!FServer) Serve(FPoweredOffPort);
}

// Stop and TapeText dereference FServer without a check, so the register must be powered when they
// are called.
void TTestRegister::Stop() {
  FServer->Stop();
}

std::string TTestRegister::TapeText() const {
  std::ifstream in(FServer->TapePath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace korund
