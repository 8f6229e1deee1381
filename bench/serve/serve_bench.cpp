// The service's own cost per call: the same call through `korund serve` (HTTP, JSON, the
// journal with its fsync, the device's queue) and on the driver object in this process, both
// against the virtual register on an instant line. Each benchmark reports the median and the
// 99th percentile of its single calls; the service's own cost is the difference.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/console_manager.h"
#include "cli/driver_session.h"
#include "cli/json_values.h"
#include "emulator/test_register.h"

using namespace korund;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void ReportPercentiles(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// `inMemory`: a folder on tmpfs, where fsync costs nothing, to tell the service's own work from
// the disk's flush.
fs::path TempFolder(bool inMemory = false) {
  const fs::path base =
      inMemory && fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "korund-serve-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// `korund serve` on a free port with its journal in `folder`; stopped by the destructor.
class TServeChild {
 public:
  TServeChild(const fs::path& folder, int registerPort) {
    const int port = 18700 + static_cast<int>(getpid() % 1000);
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    FPid = fork();
    if (FPid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
      const std::string listen = "127.0.0.1:" + std::to_string(port);
      const std::string journal = (folder / "journal.db").string();
      const std::string com = std::to_string(registerPort);
      execl(KORUND_PROGRAM, KORUND_PROGRAM, "serve", "--listen", listen.c_str(), "--journal",
            journal.c_str(), "--port", com.c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
    }
    close(fds[0]);
    Client = std::make_unique<httplib::Client>("127.0.0.1", port);
  }
  ~TServeChild() {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  std::unique_ptr<httplib::Client> Client;

 private:
  pid_t FPid = -1;
};

const char* const kMethods[] = {"GetDateTime", "PrintText"};
nlohmann::json InDataOf(int method) {
  return method == 0 ? nlohmann::json() : nlohmann::json::array({"строка"});
}

void BM_ServiceCall(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const fs::path folder = TempFolder(state.range(1) == 0);
  {
    TTestRegister reg;
    TServeChild serve(folder, reg.PortNumber());
    const std::string body =
        nlohmann::json{{"method", kMethods[method]}, {"in", InDataOf(method)}}.dump();
    std::vector<double> micros;
    for (auto _ : state) {
      const auto start = Clock::now();
      const auto r = serve.Client->Post("/v1/devices/default/calls", body, "application/json");
      micros.push_back(MicrosSince(start));
      if (!r || r->status != 200) state.SkipWithError("the call failed");
    }
    ReportPercentiles(state, micros);
  }
  fs::remove_all(folder);
}

void BM_InProcessCall(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const fs::path folder = TempFolder();
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  {
    TTestRegister reg;
    TDispatchPtr manager(TConsoleManager::Create(DefaultDataFolder(), stderr));
    TDriverSession session(manager.get());
    session.ApplySettings({{"PortNumber", reg.PortNumber()}});
    session.CallTask("Enable", Variant());
    const Variant inData = JsonToVariant(InDataOf(method));
    std::vector<double> micros;
    for (auto _ : state) {
      const auto start = Clock::now();
      const TTaskResult r = session.CallTask(kMethods[method], inData);
      micros.push_back(MicrosSince(start));
      if (!r.Ok) state.SkipWithError("the call failed");
    }
    ReportPercentiles(state, micros);
    session.CallTask("Disable", Variant());
  }
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_InProcessCall)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);
// Args: the method (0 GetDateTime, 1 PrintText); the journal on disk (1) or on tmpfs (0).
BENCHMARK(BM_ServiceCall)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
