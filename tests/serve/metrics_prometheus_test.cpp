// The metrics as a chain's Prometheus sees them: the real Prometheus server from Debian on
// loopback scrapes two `korund serve` processes with two virtual registers each every second,
// with the token from a credentials file and the package's alert rules. Also `promtool check
// metrics` on the live text and the labels a configuration may give its devices.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "emulator/test_register.h"
#include "serve_process.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Every wait of these tests is bounded; a loaded machine gets this long.
constexpr auto kPatience = 90s;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Polls `check` until it holds or the patience runs out.
bool Eventually(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(250ms);
  }
  return false;
}

// `promtool check metrics` on a text: its exit code and what it said.
std::pair<int, std::string> PromtoolCheck(const fs::path& folder, const std::string& text) {
  const fs::path file = folder / "metrics.txt";
  WriteFile(file, text);
  const std::string command =
      std::string(KORUND_PROMTOOL) + " check metrics < '" + file.string() + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string said;
  char buffer[512];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

// The Prometheus server on a loopback port with its own storage in `folder`.
class TPrometheus {
 public:
  TPrometheus(const fs::path& folder, const std::string& config) : FFolder(folder) {
    fs::create_directories(folder);
    WriteFile(folder / "prometheus.yml", config);
    FPort = FreeLoopbackPort();
    const std::vector<std::string> argv = {
        KORUND_PROMETHEUS,
        "--config.file=" + (folder / "prometheus.yml").string(),
        "--storage.tsdb.path=" + (folder / "data").string(),
        "--web.listen-address=127.0.0.1:" + std::to_string(FPort),
        "--web.console.templates=" + (folder / "none").string(),
        "--web.console.libraries=" + (folder / "none").string(),
        "--log.level=warn"};
    const std::string log = (folder / "prometheus.log").string();
    FPid = fork();
    if (FPid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      if (getppid() == 1) _exit(127);
      std::FILE* out = std::fopen(log.c_str(), "w");
      if (out) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(out), STDERR_FILENO);
      }
      std::vector<char*> v;
      for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
      v.push_back(nullptr);
      execv(v[0], v.data());
      _exit(127);
    }
    FClient = std::make_unique<httplib::Client>("127.0.0.1", FPort);
    FClient->set_read_timeout(10, 0);
  }
  ~TPrometheus() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      int status = 0;
      waitpid(FPid, &status, 0);
    }
  }

  bool Ready() {
    return Eventually([&] {
      const auto r = FClient->Get("/-/ready");
      return r && r->status == 200;
    });
  }
  // The `data` of a GET on the HTTP API (null when it failed).
  json Api(const std::string& path, const httplib::Params& params = {}) {
    const auto r = FClient->Get(path, params, httplib::Headers{});
    if (!r || r->status != 200) return nullptr;
    const json body = json::parse(r->body, nullptr, false);
    return body.is_object() && body.value("status", "") == "success" ? body["data"] : json();
  }
  std::string Log() const { return ReadFile(FFolder / "prometheus.log"); }

 private:
  fs::path FFolder;
  pid_t FPid = -1;
  int FPort = 0;
  std::unique_ptr<httplib::Client> FClient;
};

// The package's alert rules with a register down alerting after 2 s instead of 2 min.
std::string ShortRules() {
  std::string rules = ReadFile(KORUND_ALERT_RULES);
  const std::string down = "alert: KorundRegisterDown";
  const size_t at = rules.find(down);
  const size_t wait = rules.find("for: 2m", at);
  if (at == std::string::npos || wait == std::string::npos) return std::string();
  return rules.replace(wait, 7, "for: 2s");
}

class PrometheusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korund-prometheus-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    fs::create_directories(FFolder / "devices");
    WriteFile(TokenFile(), kToken);
    fs::permissions(TokenFile(), fs::perms::owner_read | fs::perms::owner_write);
  }
  void TearDown() override {
    FServes.clear();
    FRegisters.clear();
    std::error_code ec;
    fs::remove_all(FFolder, ec);
  }

  // The services' token, which Prometheus reads from the same file.
  static constexpr const char* kToken = "chain-monitoring-token";
  fs::path TokenFile() const { return FFolder / "token"; }

  // A shop: one service with two virtual registers, "till1" and "till2", labelled with the
  // shop and the till.
  TServeProcess& StartShop(const std::string& shop) {
    json devices = json::object();
    for (const std::string till : {"1", "2"}) {
      TTestRegisterOptions options;
      options.DevicesDir = FFolder / "devices";
      FRegisters[shop + "/till" + till] = std::make_unique<TTestRegister>(options);
      devices["till" + till] = {{"PortNumber", FRegisters[shop + "/till" + till]->PortNumber()},
                                {"labels", {{"shop", shop}, {"till", till}}}};
    }
    const fs::path folder = FFolder / ("shop" + shop);
    fs::create_directories(folder);
    WriteFile(folder / "devices.json", json{{"devices", devices}}.dump());
    auto serve = std::make_unique<TServeProcess>(folder);
    EXPECT_TRUE(serve->Start(
        {"--config", (folder / "devices.json").string(), "--token-file", TokenFile().string()}));
    serve->Client().set_bearer_token_auth(kToken);
    return *(FServes[shop] = std::move(serve));
  }

  fs::path FFolder;
  std::map<std::string, std::unique_ptr<TTestRegister>> FRegisters;
  std::map<std::string, std::unique_ptr<TServeProcess>> FServes;
};

TEST_F(PrometheusTest, AChainsPrometheusSeesReceiptsAndARegisterGoingDown) {
  ASSERT_NE(std::string(KORUND_PROMETHEUS), "") << "prometheus is missing: make deps installs it";
  ASSERT_NE(std::string(KORUND_PROMTOOL), "") << "promtool is missing: make deps installs it";
  const std::string rules = ShortRules();
  ASSERT_NE(rules, "") << "no KorundRegisterDown with for: 2m in " << KORUND_ALERT_RULES;
  WriteFile(FFolder / "korund-alerts.yml", rules);

  TServeProcess& shop17 = StartShop("17");
  TServeProcess& shop18 = StartShop("18");
  ASSERT_FALSE(HasFailure());

  // A receipt in shop 17 at till 1.
  ASSERT_EQ(Body(shop17.Call("till1", "OpenDay", json::parse(R"(["1", "Кассир"])")))["result"],
            true);
  ASSERT_EQ(Body(shop17.Call("till1", "PrintReceipt", SaleReceipt("Хлеб")))["result"], true);

  // The live text, with every kind of series in it by now, passes promtool's checks. The first
  // scrape asks for the registers' states; they are there a moment later.
  ASSERT_TRUE(Eventually([&] {
    return shop17.Get("/metrics")->body.find("korund_register_up{device=\"till2\"") !=
           std::string::npos;
  }));
  const std::string text = shop17.Get("/metrics")->body;
  for (const char* family :
       {"korund_register_up", "korund_shift_open_seconds", "korund_unsent_oldest_age_seconds",
        "korund_exchange_seconds_bucket", "korund_line_faults_total", "korund_jobs_unknown_total",
        "korund_journal_bytes", "korund_calls_total"})
    EXPECT_NE(text.find(family), std::string::npos) << family;
  const auto [code, said] = PromtoolCheck(FFolder, text);
  EXPECT_EQ(code, 0) << said;
  EXPECT_EQ(said, "") << text;

  TPrometheus prometheus(FFolder / "prometheus", R"(
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - )" + (FFolder / "korund-alerts.yml").string() + R"(
scrape_configs:
  - job_name: korund
    authorization:
      type: Bearer
      credentials_file: )" + TokenFile().string() + R"(
    static_configs:
      - targets: ["127.0.0.1:)" + std::to_string(shop17.Port()) +
                                                     R"(", "127.0.0.1:)" +
                                                     std::to_string(shop18.Port()) + R"("]
)");
  ASSERT_TRUE(prometheus.Ready()) << prometheus.Log();

  // The receipt's call is visible through the query API with the device's labels.
  json receipts;
  EXPECT_TRUE(Eventually([&] {
    receipts = prometheus.Api("/api/v1/query",
                              {{"query", R"(korund_calls_total{method="PrintReceipt",code="0"})"}});
    return receipts.is_object() && receipts["result"].size() == 1;
  })) << receipts.dump()
      << prometheus.Log();
  if (receipts.is_object() && receipts["result"].size() == 1) {
    const json& sample = receipts["result"][0];
    EXPECT_EQ(sample["metric"]["device"], "till1");
    EXPECT_EQ(sample["metric"]["shop"], "17");
    EXPECT_EQ(sample["metric"]["till"], "1");
    EXPECT_EQ(sample["metric"]["instance"], "127.0.0.1:" + std::to_string(shop17.Port()));
    EXPECT_EQ(sample["value"][1], "1");
  }
  // The receipt's exchanges with the register are timed, by command.
  const auto value = [&](const std::string& query) {
    const json r = prometheus.Api("/api/v1/query", {{"query", query}});
    return r.is_object() && r["result"].size() == 1
               ? std::stod(r["result"][0]["value"][1].get<std::string>())
               : -1.0;
  };
  EXPECT_TRUE(Eventually([&] {
    return value(R"(sum(korund_exchange_seconds_count{shop="17",till="1"}))") >= 5;
  })) << prometheus.Log();
  EXPECT_EQ(value(R"(sum(korund_line_faults_total))"), 0);

  // Every register answers: four up, none down.
  EXPECT_TRUE(Eventually([&] {
    const json up = prometheus.Api("/api/v1/query", {{"query", "sum(korund_register_up)"}});
    return up.is_object() && up["result"].size() == 1 && up["result"][0]["value"][1] == "4";
  }));

  // Till 2 of shop 18 switched off: KorundRegisterDown for it, and for it alone.
  FRegisters["18/till2"]->PowerOff();
  json alerts;
  const auto down = [&](const json& alert) {
    return alert["labels"]["alertname"] == "KorundRegisterDown";
  };
  EXPECT_TRUE(Eventually([&] {
    alerts = prometheus.Api("/api/v1/alerts");
    if (!alerts.is_object()) return false;
    for (const json& alert : alerts["alerts"])
      if (down(alert) && (alert["state"] == "pending" || alert["state"] == "firing")) return true;
    return false;
  })) << alerts.dump()
      << prometheus.Log();
  // The failed reads of the register switched off count as line faults of that device.
  EXPECT_TRUE(Eventually([&] {
    return value(R"(sum(korund_line_faults_total{shop="18",till="2"}))") > 0;
  })) << prometheus.Log();
  EXPECT_EQ(value(R"(sum(korund_line_faults_total{till="1"}))"), 0);
  int downAlerts = 0;
  for (const json& alert : alerts.value("alerts", json::array())) {
    if (!down(alert)) continue;
    ++downAlerts;
    EXPECT_EQ(alert["labels"]["device"], "till2");
    EXPECT_EQ(alert["labels"]["shop"], "18");
    EXPECT_EQ(alert["labels"]["severity"], "critical");
  }
  EXPECT_EQ(downAlerts, 1) << alerts.dump();
}

// Labels come from the configuration as strings under names Prometheus takes; anything else
// stops the service at its start, before a register is touched.
TEST_F(PrometheusTest, LabelsTheServiceRefusesAtItsStart) {
  const struct {
    const char* Name;
    json Labels;
  } cases[] = {
      {"a label of the service's own", {{"device", "x"}}},
      {"a name Prometheus does not take", {{"shop-id", "17"}}},
      {"a number for a value", {{"shop", 17}}},
      {"a list instead of an object", json::array({"shop"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path folder = FFolder / "refused";
    fs::create_directories(folder);
    WriteFile(folder / "devices.json",
              json{{"devices", {{"till1", {{"PortNumber", 1}, {"labels", c.Labels}}}}}}.dump());
    TServeProcess serve(folder);
    EXPECT_FALSE(serve.Start({"--config", (folder / "devices.json").string()}));
    EXPECT_EQ(serve.ExitCode(), 2);
  }
}

}  // namespace
}  // namespace korund::test
