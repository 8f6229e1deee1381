// A virtual register for tests of other parts: served in-process on a pseudo-terminal, with its
// state and tape in a temporary folder and its port published as COMn in a temporary
// device-name folder.
//
// By default the constructor points KORUND_DEVICES at that folder (process-wide), so a driver
// created afterwards finds the register by its number. The destructor stops the register and
// removes the folder. Construction throws Exception when the register cannot be served.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "emulator/register_server.h"

namespace korund {

struct TTestRegisterOptions {
  bool SetEnvironment = true;  // set KORUND_DEVICES to the temporary device-name folder
  int PortNumber = 0;          // 0: the first free number (1 in a fresh folder)
  // Use this device-name folder instead of a temporary one (several registers side by side).
  std::filesystem::path DevicesDir;
  // The register's clock (must outlive the register); null: the system clock.
  TClock* RegisterClock = nullptr;
  // The storage counts a document this long after it was made (kept across restarts).
  std::chrono::milliseconds StorageDelay{0};
  // A new register whose storage holds no document yet.
  bool EmptyStorage = false;
};

class TTestRegister {
 public:
  explicit TTestRegister(TTestRegisterOptions options = {});
  ~TTestRegister();
  TTestRegister(const TTestRegister&) = delete;
  TTestRegister& operator=(const TTestRegister&) = delete;

  int PortNumber() const { return FServer->PortNumber(); }
  const std::string& DevicePath() const { return FServer->DevicePath(); }
  const std::filesystem::path& Folder() const { return FFolder; }
  const std::filesystem::path& DevicesDir() const { return FDevicesDir; }
  std::filesystem::path DataDir() const { return FFolder / "data"; }

  // The serving loop: fault switches and line statistics.
  TRegisterServer& Server() { return *FServer; }
  // Runs `action` on the model under the serving loop's lock; the state is saved afterwards.
  template <class F>
  auto WithRegister(F&& action) {
    return FServer->WithRegister(std::forward<F>(action));
  }

  // A power cycle: the register stops and serves again from its state file, under the same
  // COM number on a new pseudo-terminal. Fault switches are cleared.
  void Restart();
  // Stops serving; the port stays published until the object is destroyed.
  void Stop();
  // The register switched off: its line and device file are gone until `PowerOn`, which
  // serves again from the state file under the same COM number.
  void PowerOff();
  void PowerOn();
  bool Powered() const { return FServer != nullptr; }

  // Everything printed so far.
  std::string TapeText() const;

 private:
  void Serve(int portNumber);

  TTestRegisterOptions FOptions;
  std::filesystem::path FFolder;
  std::filesystem::path FDevicesDir;
  std::unique_ptr<TRegisterServer> FServer;
  int FPoweredOffPort = 0;
};

}  // namespace korund
