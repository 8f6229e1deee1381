// The `korund` program talks to the configured port only. Two virtual registers share the
// device-name folder: one on the configured port, a bystander on COM1 (on a shop computer that
// may be another register, a scale or a customer display). Every fiscal method through `call`
// and `run` leaves COM1 without a single byte, and InData the driver cannot read is refused
// before any command of the method reaches the configured register.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "emulator/test_register.h"

namespace korund {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct TMethodCase {
  const char* Method;
  const char* InData;  // JSON; empty for none
};

// Every fiscal method in an order a shift allows (a shift opened first, closed last).
const TMethodCase kMethods[] = {
    {"OpenDay", R"(["1", "Кассир"])"},
    {"PrintReceipt", R"([
      {"rows": [["Хлеб", null, "", 1, {"currency": "45.50"}, 2, "", {"currency": "0"},
                 {"currency": "91"}, {"currency": "91"}, 1]]},
      {"rows": [[0, {"currency": "100"}, "", "Наличные"]]},
      [0, true, 0, {"currency": "0"}, {"currency": "0"}, "", "", "", 0, 0, 0, null, "Кассир"]])"},
    {"Encash", R"([1, 500])"},
    {"PrintXReport", R"([null, "Кассир"])"},
    {"PrintExtReport", R"([1, {"date": "2026-12-01"}, {"date": "2026-12-12"}])"},
    {"GetCountersInfo", ""},
    {"GetLastDocInfo", ""},
    {"OpenDrawer", ""},
    {"GetFPStateInfo", ""},
    {"GetDateTime", ""},
    {"SetDateTime", R"([{"date": "2026-12-12T10:00:00"}])"},
    {"PrintText", R"(["строка"])"},
    {"UploadTemplate", R"([5, "Мой", [["x"]]])"},
    {"DownloadTemplate", R"([0])"},
    {"PrintTemplateDocument", R"([[[]], 0, 0])"},
    {"PrintEGAISSubReport", R"(["7701234567", "770101001", 7, "QR", ""])"},
    {"PrintSettlementsCurrentStatus", ""},
    {"CheckUnsentDocuments", ""},
    {"PrintDocumentCopy", R"([1])"},
    {"PrintCorrectionReceipt", R"([0, 10, 0])"},
    {"PrintZReport", R"([null, "Кассир"])"},
};

// InData each method cannot read.
const TMethodCase kUnreadable[] = {
    {"OpenDay", R"([[1, 2], [3]])"}, {"PrintReceipt", R"([1, 2, 3])"},
    {"Encash", R"(["много", 5])"},   {"PrintText", R"([])"},
    {"SetDateTime", R"(["вчера"])"}, {"PrintEGAISSubReport", R"(["7701234567"])"},
};

class PortIsolation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korund-ports-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    fs::create_directories(FFolder / "devices");
    TTestRegisterOptions options;
    options.SetEnvironment = false;
    options.DevicesDir = FFolder / "devices";
    options.PortNumber = 1;
    FBystander = std::make_unique<TTestRegister>(options);
    options.PortNumber = 9;
    FConfigured = std::make_unique<TTestRegister>(options);
  }
  void TearDown() override {
    FConfigured.reset();
    FBystander.reset();
    fs::remove_all(FFolder);
  }

  // Runs `korund <args...> --port 9` to its end; returns the exit code and standard output.
  std::pair<int, std::string> Korund(const std::vector<std::string>& args) {
    const fs::path out = FFolder / "out.txt";
    std::string command = "KORUND_DEVICES='" + (FFolder / "devices").string() + "'" +
                          " XDG_CONFIG_HOME='" + (FFolder / "config").string() + "'" +
                          " XDG_DATA_HOME='" + (FFolder / "data").string() + "' '" +
                          KORUND_PROGRAM + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " --port 9 >'" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
  }
  // A file holding `text`; its path.
  std::string File(const std::string& name, const std::string& text) {
    const fs::path path = FFolder / name;
    std::ofstream(path) << text;
    return path.string();
  }
  uint64_t Heard(TTestRegister& reg) { return reg.Server().Statistics().Bytes; }

  fs::path FFolder;
  std::unique_ptr<TTestRegister> FBystander, FConfigured;
};

TEST_F(PortIsolation, EveryMethodThroughCallTouchesOnlyTheConfiguredPort) {
  for (const TMethodCase& c : kMethods) {
    SCOPED_TRACE(c.Method);
    std::vector<std::string> args = {"call", c.Method};
    if (*c.InData) args.push_back("@" + File("in.json", c.InData));
    const auto [code, out] = Korund(args);
    EXPECT_NE(code, 2) << out;
    EXPECT_EQ(Heard(*FBystander), 0u) << "COM1 heard the call";
  }
  EXPECT_GT(Heard(*FConfigured), 0u);
  // The shift was opened and closed on the configured register only.
  EXPECT_EQ(FConfigured->WithRegister([](TVirtualRegister& r) { return r.State().ShiftNumber; }),
            1u);
}

TEST_F(PortIsolation, AScriptOfEveryMethodTouchesOnlyTheConfiguredPort) {
  json script = json::array();
  for (const TMethodCase& c : kMethods) {
    json step = {{"method", c.Method}};
    if (*c.InData) step["in"] = json::parse(c.InData);
    script.push_back(step);
  }
  const auto [code, out] = Korund({"run", File("script.json", script.dump()), "--keep-going"});
  EXPECT_NE(code, 2) << out;
  EXPECT_EQ(Heard(*FBystander), 0u);
  EXPECT_GT(Heard(*FConfigured), 0u);
}

TEST_F(PortIsolation, UnreadableInDataIsRefusedBeforeAnyCommand) {
  for (const TMethodCase& c : kUnreadable) {
    SCOPED_TRACE(c.Method);
    const auto [code, out] = Korund({"call", c.Method, "@" + File("in.json", c.InData)});
    EXPECT_EQ(code, 1);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(json::parse(out)["code"], 1004) << out;
    const auto [runCode, runOut] = Korund(
        {"run", File("script.json",
                     json::array({{{"method", c.Method}, {"in", json::parse(c.InData)}}}).dump())});
    EXPECT_EQ(runCode, 1) << runOut;
  }
  EXPECT_EQ(Heard(*FConfigured), 0u) << "a command reached the register";
  EXPECT_EQ(Heard(*FBystander), 0u);
}

}  // namespace
}  // namespace korund
