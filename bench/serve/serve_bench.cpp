// The service's own cost per call: the same call through `korund serve` (HTTP, JSON, the
// journal with its fsync, the device's queue) and on the driver object in this process, both
// against the virtual register on an instant line. Each benchmark reports the median and the
// 99th percentile of its single calls; the service's own cost is the difference.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/console_manager.h"
#include "cli/driver_session.h"
#include "cli/headless_manager.h"
#include "cli/json_values.h"
#include "core/clock.h"
#include "emulator/register_server.h"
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
      // Another build of the program (an earlier version, to compare) in $KORUND_BENCH_PROGRAM.
      const char* program = std::getenv("KORUND_BENCH_PROGRAM");
      if (program == nullptr || *program == '\0') program = KORUND_PROGRAM;
      execl(program, program, "serve", "--listen", listen.c_str(), "--journal", journal.c_str(),
            "--port", com.c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
    }
    close(fds[0]);
    Client = std::make_unique<httplib::Client>("127.0.0.1", port);
    Port = port;
  }
  ~TServeChild() {
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  std::unique_ptr<httplib::Client> Client;
  int Port = 0;
  // A field of the service's /proc/PID/status ("Threads", "VmRSS"), as a number.
  double ProcStatus(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(FPid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1);
    return 0;
  }

 private:
  pid_t FPid = -1;
};

const char* const kMethods[] = {"GetDateTime", "PrintText"};
nlohmann::json InDataOf(int method) {
  return method == 0 ? nlohmann::json() : nlohmann::json::array({"строка"});
}

// A journal of `rows` recent jobs of the device, half queries and half documents, as a busy
// register leaves it within the days kept (retention drops none of them).
void FillJournal(const fs::path& path, int64_t rows) {
  { TJournal journal(path.string()); }  // the layout of this version
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO jobs (device, key, method, indata, state, result, out, queued_at, changes) "
      "SELECT 'default', printf('%08x-0000-4000-8000-%012d', i, i), "
      "CASE WHEN i % 2 THEN 'GetDateTime' ELSE 'PrintText' END, '[\"строка\"]', 'done', 1, "
      "'[1, -1, -1, {\"date\": \"2026-12-13T08:00:00\"}]', "
      "strftime('%s', 'now') - 86400 + i * 0.05, CASE WHEN i % 2 THEN 0 ELSE 1 END FROM n";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
}

void BM_ServiceCall(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const fs::path folder = TempFolder(state.range(1) == 0);
  if (state.range(2) > 0) FillJournal(folder / "journal.db", state.range(2));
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

constexpr int kWireSpeed = 57600;

// The register on a simulated 57600 bit/s line: every byte costs its wire time.
class TWireRegister {
 public:
  explicit TWireRegister(const fs::path& folder) {
    ::setenv("KORUND_DEVICES", (folder / "devices").c_str(), 1);
    TServerOptions options;
    options.DevicesDir = folder / "devices";
    options.SyncState = false;
    FServer = std::make_unique<TRegisterServer>(options);
    FServer->SetWireSpeed(kWireSpeed);
    FServer->Start();
  }
  TRegisterServer& Server() { return *FServer; }
  // Bytes both ways so far.
  uint64_t Bytes() {
    const TLineStatistics s = FServer->Statistics();
    return s.Bytes + s.Sent;
  }

 private:
  std::unique_ptr<TRegisterServer> FServer;
};

// The documents of BM_DocumentAgainstWire: InData and the waits the protocol mandates for it
// (the storage's moment before the receipt's numbers are read; the deposit reads none).
struct TWireDocument {
  const char* Method;
  const char* In;
  double MandatedSeconds;
};
const TWireDocument kWireDocuments[] = {
    {"PrintReceipt", R"([
    {"rows": [["Хлеб", null, "A-1", 1, {"currency": "45.50"}, 2, "", {"currency": "0"},
               {"currency": "91"}, {"currency": "91"}, 1],
              ["Молоко", null, "A-1", 1, {"currency": "80"}, 1, "", {"currency": "5"},
               {"currency": "75"}, {"currency": "75"}, 1]]},
    {"rows": [[0, {"currency": "166"}, "", "Наличные"]]},
    [0, true, 0, {"currency": "0"}, {"currency": "0"}, "", "", "", 1, 0, 0, null, "Кассир"]])",
     0.5},
    {"Encash", R"([1, {"currency": "500"}])", 0},
};

// A document through the service against the same document on the driver in-process (as
// `korund call` runs it, without the process), on the 57600 bit/s line. Ideal: the wire time of
// the document's own bytes (measured in-process) plus the mandated waits. Reports the service's
// ratio to that ideal, the in-process ratio and the service's extra bytes (its note).
void BM_DocumentAgainstWire(benchmark::State& state) {
  const TWireDocument& doc = kWireDocuments[state.range(0)];
  const fs::path folder = TempFolder();
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const nlohmann::json in = nlohmann::json::parse(doc.In);
  const int rounds = static_cast<int>(state.max_iterations);
  double ownBytes = 0, inProcessSeconds = 0;
  {
    TWireRegister reg(folder);
    {
      TDispatchPtr manager(THeadlessManager::Create(DefaultDataFolder(), nullptr));
      TDriverSession session(manager.get());
      session.ApplySettings({{"PortNumber", reg.Server().PortNumber()}});
      session.CallTask("Enable", Variant());
      session.CallTask("OpenDay", JsonToVariant(nlohmann::json::parse(R"(["1", "Кассир"])")));
      const Variant inData = JsonToVariant(in);
      session.CallTask(doc.Method, inData);  // the storage's moment after the shift's opening
      for (int i = 0; i < rounds; ++i) {
        const uint64_t before = reg.Bytes();
        const auto start = Clock::now();
        if (!session.CallTask(doc.Method, inData).Ok) state.SkipWithError("in-process call failed");
        inProcessSeconds += MicrosSince(start) / 1e6;
        ownBytes += static_cast<double>(reg.Bytes() - before);
      }
      session.CallTask("Disable", Variant());
    }
    TServeChild serve(folder, reg.Server().PortNumber());
    const std::string body = nlohmann::json{{"method", doc.Method}, {"in", in}}.dump();
    serve.Client->Post("/v1/devices/default/calls", body, "application/json");  // warm-up
    double serviceSeconds = 0, serviceBytes = 0;
    for (auto _ : state) {
      const uint64_t before = reg.Bytes();
      const auto start = Clock::now();
      const auto r = serve.Client->Post("/v1/devices/default/calls", body, "application/json");
      serviceSeconds += MicrosSince(start) / 1e6;
      serviceBytes += static_cast<double>(reg.Bytes() - before);
      if (!r || r->status != 200 || nlohmann::json::parse(r->body)["result"] != true)
        state.SkipWithError("the service's call failed");
    }
    const double n = static_cast<double>(state.iterations());
    const double ideal = ownBytes / rounds * 10 / kWireSpeed + doc.MandatedSeconds;
    state.counters["ideal_ms"] = ideal * 1000;
    state.counters["service_ms"] = serviceSeconds / n * 1000;
    state.counters["ratio"] = serviceSeconds / n / ideal;
    state.counters["in_process_ratio"] = inProcessSeconds / rounds / ideal;
    state.counters["extra_bytes"] = serviceBytes / n - ownBytes / rounds;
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
    request.Headers["host"] = "127.0.0.1:8700";
    request.LocalAddress = "127.0.0.1";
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

// A connection to the service from another loopback address, its first byte sent.
int SlowClient(const char* source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    std::abort();
  (void)!send(fd, "G", 1, MSG_NOSIGNAL);
  return fd;
}

// The service held as an attacker holds it: 64 clients from one address send their requests a
// byte a second, and 32 calls without Prefer wait on a register that has stopped answering.
// Health is asked every 50 ms meanwhile (about ten seconds); its latency, and the service's
// threads and memory at the end.
void BM_HealthWhileHeld(benchmark::State& state) {
  const fs::path folder = TempFolder(true);
  {
    TTestRegister reg;
    auto serve = std::make_unique<TServeChild>(folder, reg.PortNumber());
    const int port = serve->Port;
    reg.Server().SetReplyDelay(std::chrono::seconds(60));
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 32; ++i)
      calls.push_back(std::async(std::launch::async, [port, i] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120, 0);
        const std::string body =
            nlohmann::json{{"method", "PrintText"}, {"in", {"held " + std::to_string(i)}}}.dump();
        const auto r = client.Post("/v1/devices/default/calls", body, "application/json");
        return r ? r->status : -1;
      }));
    std::vector<int> slow;
    for (int i = 0; i < 64; ++i) slow.push_back(SlowClient("127.0.0.2", port));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    std::vector<double> micros;
    auto trickled = Clock::now();
    for (auto _ : state) {
      const auto start = Clock::now();
      const auto r = client.Get("/v1/health");
      micros.push_back(MicrosSince(start));
      if (!r || r->status != 200) state.SkipWithError("health was not answered");
      state.PauseTiming();
      if (Clock::now() - trickled > std::chrono::seconds(1)) {
        for (int fd : slow) (void)!send(fd, "E", 1, MSG_NOSIGNAL);
        trickled = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      state.ResumeTiming();
    }
    ReportPercentiles(state, micros);
    state.counters["max_us"] = micros.back();
    state.counters["threads"] = serve->ProcStatus("Threads");
    state.counters["rss_kb"] = serve->ProcStatus("VmRSS");
    reg.Server().SetReplyDelay(std::chrono::milliseconds(0));
    serve.reset();  // the waiting calls get their Location as the service stops
    for (auto& call : calls) call.wait();
    for (int fd : slow) close(fd);
  }
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_HealthWhileHeld)->Iterations(200)->Unit(benchmark::kMicrosecond);
// Arg: the number of devices the service runs. Target: 16 devices under 5 ms.
BENCHMARK(BM_MetricsScrape)->Arg(1)->Arg(16)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InProcessCall)->Arg(0)->Arg(1)->Iterations(2000)->Unit(benchmark::kMicrosecond);
// Args: the method (0 GetDateTime, 1 PrintText); the journal on disk (1) or on tmpfs (0); the
// rows already in the journal. Target: the service's own cost (against BM_InProcessCall) under
// 1 ms at the median and 5 ms at the 99th percentile for queries, a million rows or none.
BENCHMARK(BM_ServiceCall)
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 1000000})
    ->Args({1, 1, 1000000})
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
// Arg: 0 a receipt of two positions, 1 a cash deposit. Target: the receipt within 1.05 of the
// wire's ideal, the deposit within 1.6.
BENCHMARK(BM_DocumentAgainstWire)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentAgainstWire)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
