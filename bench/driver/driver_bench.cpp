// The driver's cost measured whole: one exchange, one receipt and a shift through the object
// against the virtual register on a simulated 57600 bit/s line, each against its ideal (the
// wire time of every byte plus the waits the protocol itself mandates); one whole `korund call
// PrintReceipt` process against the same; the late-bound call's own cost with the debug log
// off and on; the memory of one object over 10,000 receipts; and reading and laying out
// receipts of 10, 100 and 1,000 positions.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/late_call.h"
#include "emulator/register_server.h"
#include "fiscal/driver.h"
#include "fiscal/receipt_plan.h"
#include "host/driver_class.h"
#include "support/scripted_manager.h"

namespace korund {
namespace {

namespace fs = std::filesystem;
constexpr int kWireSpeed = 57600;

// The real clock, counting the waits the driver asks for.
class TCountingClock : public TSystemClock {
 public:
  explicit TCountingClock(bool sleeps) : FSleeps(sleeps) {}
  void Sleep(std::chrono::milliseconds duration) override {
    Slept += duration;
    if (FSleeps) TSystemClock::Sleep(duration);
  }
  std::chrono::milliseconds Slept{0};

 private:
  bool FSleeps;
};

// A register served in-process with its state in memory (no state file to save after every
// command, no tape), published in a temporary device-name folder.
class TBenchRegister {
 public:
  explicit TBenchRegister(int wireSpeed) {
    std::string pattern = (fs::temp_directory_path() / "korund-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw Exception("no temporary folder");
    FFolder = pattern;
    ::setenv("KORUND_DEVICES", (FFolder / "devices").c_str(), 1);
    TServerOptions options;
    options.DevicesDir = FFolder / "devices";
    options.SyncState = false;
    FServer = std::make_unique<TRegisterServer>(options);
    FServer->SetWireSpeed(wireSpeed);
    FServer->Start();
  }
  ~TBenchRegister() {
    FServer.reset();
    std::error_code ec;
    fs::remove_all(FFolder, ec);
  }
  TRegisterServer& Server() { return *FServer; }
  const fs::path& Folder() const { return FFolder; }

 private:
  fs::path FFolder;
  std::unique_ptr<TRegisterServer> FServer;
};

// One driver object as a host holds it, enabled on the bench register, counting the bytes of
// every exchange.
class TBenchDriver {
 public:
  TBenchDriver(TBenchRegister& reg, bool debugLog = false) {
    FManager.Properties["DevicesFolder"] = (reg.Folder() / "host").string();
    FManager.Properties["ModelsFolder"] = (reg.Folder() / "models").string();
    FObject = TDispatchPtr(NewDriverObject());
    std::string text;
    CallByName(FObject.get(), "Init",
               {Variant(static_cast<IDispatchObj*>(&FManager)), Variant::RefString(&text)});
    CallByName(FObject.get(), "Open", {Variant("1"), Variant::RefString(&text)});
    Set("PortNumber", Variant(reg.Server().PortNumber()));
    Set("DebugLogEnabled", Variant(debugLog));
    Require(Call("Enable"), "Enable");
    Driver().Device().SetTraceHook([this](bool sent, std::string_view bytes) {
      WireBytes += bytes.size() + (sent ? 2 : 0);  // ENQ and ACK go with every request
    });
  }
  ~TBenchDriver() { Call("Disable"); }

  TDriver& Driver() { return dynamic_cast<TDriver&>(*FObject.get()); }
  IDispatchObj* Object() { return FObject.get(); }

  bool Call(const std::string& method, const Variant& inData = Variant()) {
    Variant out;
    const bool ok =
        CallByName(FObject.get(), method, {inData, Variant::RefVariant(&out), Variant(0)})
            .AsBoolean();
    if (!ok) FLastError = method + ": " + ValueToText(out);
    return ok;
  }
  void Require(bool ok, const char* what) {
    if (!ok) throw Exception(std::string(what) + " failed: " + FLastError);
  }
  void Set(const std::string& id, const Variant& value) {
    TSafeArray table = TSafeArray::Table(2, 1);
    table.At(0, 0) = Variant(id);
    table.At(1, 0) = value;
    Require(Call("SetSettings", MakeArray({Variant(table)})), "SetSettings");
  }

  // A sale of two positions (one discounted), paid in cash.
  void Sale() {
    static const Variant inData = [] {
      auto money = [](double v) { return Variant(TCurrency::FromDouble(v)); };
      TSafeArray items = TSafeArray::Table(14, 2);
      const struct {
        const char* name;
        double price, quantity, discount;
      } rows[] = {{"Хлеб", 45.5, 2, 0}, {"Молоко", 80, 1, 5}};
      for (int r = 0; r < 2; ++r) {
        const double amount = rows[r].price * rows[r].quantity - rows[r].discount;
        items.At(0, r) = Variant(rows[r].name);
        items.At(2, r) = Variant("A-1");
        items.At(3, r) = Variant(1);
        items.At(4, r) = money(rows[r].price);
        items.At(5, r) = Variant(rows[r].quantity);
        items.At(6, r) = Variant("");
        items.At(7, r) = money(rows[r].discount);
        items.At(8, r) = money(amount);
        items.At(9, r) = money(amount);
        items.At(10, r) = Variant(1);
      }
      TSafeArray payments = TSafeArray::Table(4, 1);
      payments.At(0, 0) = Variant(0);
      payments.At(1, 0) = money(166);
      payments.At(2, 0) = Variant("");
      payments.At(3, 0) = Variant("Наличные");
      TSafeArray common = TSafeArray::Vector(21);
      common.At(0) = Variant(0);
      common.At(1) = Variant(true);
      common.At(3) = money(0);
      common.At(4) = money(0);
      common.At(9) = Variant(1);
      common.At(12) = Variant("Кассир");
      return MakeArray({Variant(items), Variant(payments), Variant(common)});
    }();
    Require(Call("PrintReceipt", inData), "PrintReceipt");
  }
  void OpenDay() {
    Require(Call("OpenDay", MakeArray({Variant("1"), Variant("Кассир")})), "OpenDay");
  }
  void CloseDay() {
    Require(Call("PrintZReport", MakeArray({Variant(), Variant("Кассир")})), "PrintZReport");
  }

  size_t WireBytes = 0;

 private:
  test::TScriptedManager FManager;
  TDispatchPtr FObject;
  std::string FLastError;
};

double WireSeconds(size_t bytes) {
  return static_cast<double>(bytes) * 10.0 / kWireSpeed;
}

// Runs `work` once per iteration and reports the time against the ideal.
template <class F>
void AgainstIdeal(benchmark::State& state, TBenchDriver& driver, TCountingClock& clock, F work) {
  double measured = 0, ideal = 0;
  size_t commands = 0;
  for (auto _ : state) {
    driver.WireBytes = 0;
    clock.Slept = {};
    const auto start = std::chrono::steady_clock::now();
    commands += work();
    measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ideal += WireSeconds(driver.WireBytes) + std::chrono::duration<double>(clock.Slept).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ideal_ms"] = ideal / n * 1000;
  state.counters["measured_ms"] = measured / n * 1000;
  state.counters["ratio"] = measured / ideal;
  state.counters["commands"] = static_cast<double>(commands) / n;
}

void Exchange(benchmark::State& state) {
  TCountingClock clock(true);
  TScopedClock scoped(clock);
  TBenchRegister reg(kWireSpeed);
  TBenchDriver driver(reg);
  TDevice& device = driver.Driver().Device();
  AgainstIdeal(state, driver, clock, [&] {
    uint8_t fatal, document;
    uint16_t current;
    device.GetECRStatus(fatal, current, document);
    return 1;
  });
}
BENCHMARK(Exchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void Receipt(benchmark::State& state) {
  TCountingClock clock(true);
  TScopedClock scoped(clock);
  TBenchRegister reg(kWireSpeed);
  TBenchDriver driver(reg);
  driver.OpenDay();
  size_t frames = 0;
  driver.Driver().Device().SetTraceHook([&](bool sent, std::string_view bytes) {
    driver.WireBytes += bytes.size() + (sent ? 2 : 0);
    frames += sent;
  });
  AgainstIdeal(state, driver, clock, [&] {
    frames = 0;
    driver.Sale();
    return frames;
  });
}
BENCHMARK(Receipt)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A shift: opened, 20 receipts, a deposit, an X report and the Z report that closes it.
void Shift(benchmark::State& state) {
  TCountingClock clock(true);
  TScopedClock scoped(clock);
  TBenchRegister reg(kWireSpeed);
  TBenchDriver driver(reg);
  size_t frames = 0;
  driver.Driver().Device().SetTraceHook([&](bool sent, std::string_view bytes) {
    driver.WireBytes += bytes.size() + (sent ? 2 : 0);
    frames += sent;
  });
  AgainstIdeal(state, driver, clock, [&] {
    frames = 0;
    driver.OpenDay();
    for (int i = 0; i < 20; ++i) driver.Sale();
    driver.Require(driver.Call("Encash", MakeArray({Variant(1), Variant(1000.0)})), "Encash");
    driver.Require(driver.Call("PrintXReport", MakeArray({Variant(), Variant("Кассир")})),
                   "PrintXReport");
    driver.CloseDay();
    return frames;
  });
}
BENCHMARK(Shift)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The late-bound call's own cost: Invoke of a task-style method whose hook does next to
// nothing (CheckHealth of an enabled device), with the debug log off and on.
void InvokeOverhead(benchmark::State& state) {
  const bool log = state.range(0) != 0;
  TBenchRegister reg(0);
  TBenchDriver driver(reg, log);
  if (driver.Driver().DebugLogEnabled() != log) throw Exception("debug log not as asked");
  IDispatchObj* object = driver.Object();
  const std::string name = "CheckHealth";
  DISPID id = 0;
  object->GetIDsOfNames(&name, 1, &id);
  Variant out;
  for (auto _ : state) {
    Variant args[3] = {Variant(0), Variant::RefVariant(&out), Variant()};
    TDispParams params{args, 3};
    Variant result;
    object->Invoke(id, kDISPATCH_METHOD, params, &result, nullptr);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(InvokeOverhead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Item and payment tables of a receipt of `rows` positions as a host sends them: shop prices,
// quantities with weights among them, discounts that spread and ones that fold.
Variant ReceiptTables(int32_t rows) {
  TSafeArray items = TSafeArray::Table(14, rows);
  const double quantities[] = {1, 3, 7, 0.375, 2.5};
  for (int32_t r = 0; r < rows; ++r) {
    const int64_t price = 100 + (r * 7919) % 9999900;  // kopecks
    const double quantity = quantities[r % 5];
    const int64_t discount = r % 3 == 0 ? 0 : (r % 3 == 1 ? 15 : -7);
    const int64_t total = std::llround(static_cast<double>(price) * quantity) - discount;
    items.At(0, r) = Variant("Товар " + std::to_string(r));
    items.At(2, r) = Variant("A-" + std::to_string(r));
    items.At(3, r) = Variant(1);
    items.At(4, r) = Variant(static_cast<double>(price) / 100);
    items.At(5, r) = Variant(quantity);
    items.At(6, r) = Variant(std::string());
    items.At(7, r) = Variant(TCurrency{discount * 100});
    items.At(8, r) = Variant(TCurrency{total * 100});
    items.At(9, r) = Variant(TCurrency{total * 100});
    items.At(10, r) = Variant(1);
  }
  TSafeArray payments = TSafeArray::Table(4, 2);
  for (int32_t r = 0; r < 2; ++r) {
    payments.At(0, r) = Variant(r);
    payments.At(1, r) = Variant(TCurrency{100000});
    payments.At(2, r) = Variant(std::string());
    payments.At(3, r) = Variant(r == 0 ? "Наличные" : "Карта");
  }
  return MakeArray({Variant(items), Variant(payments)});
}

// Reading and checking a receipt's tables and laying out what goes to the register (the
// position fields, discount and payment lines), without the line: linear in the rows.
void ReceiptParseAndLayout(benchmark::State& state) {
  const Variant tables = ReceiptTables(static_cast<int32_t>(state.range(0)));
  const Variant& itemTable = tables.Array().At(0);
  const Variant& paymentTable = tables.Array().At(1);
  for (auto _ : state) {
    const TReceiptPlan plan = PlanReceipt(itemTable, paymentTable, true, 1);
    size_t bytes = 0;
    for (const TPlannedItem& item : plan.Items) {
      const TFields fields = RegisterItemFields(item.Name, item.Article, item.Quantity, item.Price,
                                                item.TaxCode, item.Amount, item.DiscountName);
      bytes += fields[0].size();
      if (item.DiscountSum != 0)
        bytes += TwoColumnLine("Скидка ", "=" + FormatAmount(item.DiscountSum), 48).size();
    }
    for (const TPlannedPayment& payment : plan.Payments)
      bytes +=
          TwoColumnLine(LeftChars(payment.Name, 23), "=" + FormatAmount(payment.Amount), 48).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReceiptParseAndLayout)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long CurrentRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// One object printing 10,000 receipts on an instant line (the mandated waits skipped): the
// resident memory after warm-up and at the end. The register runs in this process and keeps
// every fiscal document; its share is reported apart.
void Memory10000Receipts(benchmark::State& state) {
  TCountingClock clock(false);
  TScopedClock scoped(clock);
  TBenchRegister reg(0);
  TBenchDriver driver(reg);
  driver.OpenDay();
  long warm = 0, end = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      driver.Sale();
      if (i == 999) warm = CurrentRssKb();
    }
    end = CurrentRssKb();
  }
  const size_t registerBytes = reg.Server().WithRegister(
      [](TVirtualRegister& r) { return r.State().Documents.capacity() * sizeof(TFiscalDocument); });
  state.counters["rss_after_1000_kb"] = static_cast<double>(warm);
  state.counters["rss_after_10000_kb"] = static_cast<double>(end);
  state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
  state.counters["register_documents_kb"] = static_cast<double>(registerBytes) / 1024;
}
BENCHMARK(Memory10000Receipts)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Runs one `korund` process to its end with `args`, its output dropped; true when it answered 0.
bool RunProgram(const std::vector<std::string>& args, const fs::path& home) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One whole `korund call PrintReceipt` process as an integrator runs it (start, Enable with its
// two beeps, the receipt, Disable, exit) against the register on a 57600 bit/s line. Ideal: the
// wire time of every byte both ways, Enable's included, plus the mandated waits (50 ms between
// Enable's beeps, 500 ms before the storage is read). Target: 1.10 x ideal + 100 ms of process
// start.
void ProgramCallPrintReceipt(benchmark::State& state) {
  TBenchRegister reg(kWireSpeed);
  const std::string port = std::to_string(reg.Server().PortNumber());
  const fs::path receipt = reg.Folder() / "receipt.json";
  std::ofstream(receipt) << R"([
    {"rows": [["Хлеб", null, "", 1, {"currency": "45.50"}, 2, "", {"currency": "0"},
               {"currency": "91"}, {"currency": "91"}, 1],
              ["Молоко", null, "", 1, {"currency": "80"}, 1, "", {"currency": "5"},
               {"currency": "75"}, {"currency": "75"}, 1]]},
    {"rows": [[0, {"currency": "166"}, "", "Наличные"]]},
    [0, true, 0, {"currency": "0"}, {"currency": "0"}, "", "", "", 0, 0, 0, null, "Кассир"]])";
  if (!RunProgram({KORUND_PROGRAM, "call", "OpenDay", R"(["1", "Кассир"])", "--port", port},
                  reg.Folder()))
    throw Exception("OpenDay failed");
  const std::vector<std::string> call = {KORUND_PROGRAM,         "call",   "PrintReceipt",
                                         "@" + receipt.string(), "--port", port};
  double ideal = 0, measured = 0;
  for (auto _ : state) {
    const TLineStatistics before = reg.Server().Statistics();
    const auto start = std::chrono::steady_clock::now();
    if (!RunProgram(call, reg.Folder())) throw Exception("PrintReceipt failed");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const TLineStatistics after = reg.Server().Statistics();
    const double bytes =
        static_cast<double>((after.Bytes - before.Bytes) + (after.Sent - before.Sent));
    ideal += bytes * 10 / kWireSpeed + 0.050 + 0.500;
    measured += seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ideal_ms"] = ideal / n * 1000;
  state.counters["ratio"] = measured / ideal;
  state.counters["target_ms"] = (ideal / n * 1.10 + 0.100) * 1000;
}
BENCHMARK(ProgramCallPrintReceipt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace korund

BENCHMARK_MAIN();
