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
#include "core/clock.h"
#include "emulator/test_register.h"
#include "protocol/device.h"
#include "serve/api.h"
#include "serve/journal.h"
#include "serve/metrics.h"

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

// Sixteen devices of a busy shop as the scrape sees them: every register read recently, and each
// with the counters of a day's work. Anything that would reach a register stops the benchmark.
class TScrapedDevices : public IServeDevices {
 public:
  explicit TScrapedDevices(int count) {
    for (int i = 0; i < count; ++i) {
      TDeviceSummary d;
      d.Id = "till" + std::to_string(i + 1);
      d.Port = "COM" + std::to_string(i + 1);
      d.Enabled = true;
      FDevices.push_back(d);
      TStatusReading r;
      r.Status.Link = TLinkState::lsOk;
      r.Status.DayState = 0;
      r.Status.UnsentRead = true;
      r.Status.UnsentCount = i;
      r.Status.OldestUnsent = korund::Clock().Now() - i * 0.25;
      r.ReadAtSeconds = NowSeconds() - 2;
      r.ShiftOpenSince = NowSeconds() - 3600 * 8;
      FReadings[d.Id] = r;
    }
  }
  std::vector<TDeviceSummary> Devices() const override { return FDevices; }
  bool HasDevice(const std::string& id) const override { return FReadings.count(id) != 0; }
  bool IsServedMethod(const std::string&) const override { return true; }
  void Enqueue(const std::string&, const std::string&) override { Touched = true; }
  TRegisterStatus RegisterStatus(const std::string&, const std::string&) override {
    Touched = true;
    return {};
  }
  TStatusReading LatestStatus(const std::string& device) override { return FReadings.at(device); }
  bool Touched = false;

 private:
  std::vector<TDeviceSummary> FDevices;
  std::map<std::string, TStatusReading> FReadings;
};

void BM_MetricsScrape(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const fs::path folder = TempFolder(true);
  {
    TJournal journal((folder / "journal.db").string());
    TScrapedDevices devices(count);
    TServeMetrics metrics;
    const char* methods[] = {
        "OpenDay", "PrintReceipt", "PrintZReport",         "GetFPStateInfo", "GetDateTime",
        "Encash",  "PrintText",    "CheckUnsentDocuments", "GetLastDocInfo", "PrintXReport"};
    const char* commands[] = {"00", "01", "02", "03", "04", "13", "20", "21", "23",
                              "30", "31", "32", "40", "42", "44", "47", "50", "70"};
    for (const TDeviceSummary& d : devices.Devices()) {
      metrics.AddDevice(d.Id, {{"shop", "17"}, {"till", d.Id.substr(4)}, {"region", "north"}});
      for (const char* method : methods)
        for (int32_t code : {0, 1011, 3011}) metrics.CallDone(d.Id, method, code, 0.3, 0.31);
      for (const char* command : commands)
        for (double seconds : {0.004, 0.02, 0.3, 2.0})
          metrics.Exchange(d.Id, command, seconds, TLineFaultKind::lfNone);
      metrics.Exchange(d.Id, "42", 15, TLineFaultKind::lfNoAnswer);
      metrics.LineLost(d.Id);
      metrics.Settled(d.Id, "done");
    }
    TServeApiOptions options;
    options.JournalPath = (folder / "journal.db").string();
    TServeApi api(journal, devices, metrics, options);
    THttpRequest request;
    request.Method = "GET";
    request.Path = "/metrics";
    std::vector<double> micros;
    size_t bytes = 0;
    for (auto _ : state) {
      const auto start = Clock::now();
      const THttpResponse r = api.Handle(request);
      micros.push_back(MicrosSince(start));
      bytes = r.Body.size();
      if (r.Status != 200) state.SkipWithError("the scrape failed");
    }
    if (devices.Touched) state.SkipWithError("the scrape reached a register");
    ReportPercentiles(state, micros);
    state.counters["text_bytes"] = static_cast<double>(bytes);
  }
  fs::remove_all(folder);
}

}  // namespace

// Arg: the number of devices the service runs. Target: 16 devices under 5 ms.
BENCHMARK(BM_MetricsScrape)->Arg(1)->Arg(16)->Iterations(500)->Unit(benchmark::kMicrosecond);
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
