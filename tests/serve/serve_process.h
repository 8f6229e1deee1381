// Test helper: the real `korund serve` process on a free loopback port, with its own data
// folders and journal, and an HTTP client for it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "emulator/test_register.h"

namespace korund::test {

class TServeProcess {
 public:
  // `folder` holds the data folders and the journal; kept across restarts.
  explicit TServeProcess(std::filesystem::path folder);
  ~TServeProcess();

  // Starts `korund serve` with the arguments after the listen and journal options and waits
  // until it serves. Returns false when it exits instead (its exit code in ExitCode()).
  bool Start(const std::vector<std::string>& args, const std::string& listenHost = "127.0.0.1");
  // Sends the signal and waits for the end; a service still running 20 s later is killed and
  // its exit code is kDidNotEnd.
  void Kill(int signal);
  static constexpr int kDidNotEnd = -2;
  // What the service writes to stderr goes to a file of the folder from the next Start on.
  void CaptureErrors() { FCaptureErrors = true; }
  std::string ErrorText() const;
  int ExitCode() const { return FExitCode; }

  httplib::Client& Client() { return *FClient; }
  const std::filesystem::path& Folder() const { return FFolder; }
  std::filesystem::path Journal() const { return FFolder / "journal.db"; }
  int Port() const { return FPort; }
  pid_t Pid() const { return FPid; }

  // POST /v1/devices/{device}/calls with optional key and Prefer header.
  httplib::Result Call(const std::string& device, const std::string& method,
                       const nlohmann::json& in, const std::string& key = "",
                       const std::string& prefer = "");
  httplib::Result Get(const std::string& path);

 private:
  std::filesystem::path FFolder;
  pid_t FPid = -1;
  int FPort = 0;
  int FExitCode = -1;
  bool FCaptureErrors = false;
  std::unique_ptr<httplib::Client> FClient;
};

// A test's own folder (data folders and journal), virtual register and service process.
class ServeFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The options that point the service at the virtual register.
  std::vector<std::string> RegisterArgs() const;
  bool StartServe() { return FServe->Start(RegisterArgs()); }
  // The token in a file of the test's folder that only its owner may read, as the service asks.
  std::filesystem::path TokenFile(const std::string& token) const;

  std::filesystem::path FFolder;
  std::unique_ptr<TTestRegister> FRegister;
  std::unique_ptr<TServeProcess> FServe;
};

// A TCP port on 127.0.0.1 that nobody listens on at the moment.
int FreeLoopbackPort();

// Parsed JSON body of a response (null when there is none).
nlohmann::json Body(const httplib::Result& result);

// A fiscal sale of one position paid in cash, as `korund call PrintReceipt` takes it.
nlohmann::json SaleReceipt(const std::string& item, int kind = 0);

}  // namespace korund::test
