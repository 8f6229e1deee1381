// Settling a job that a kill left unfinished, in this process against the virtual register:
// every kind of job (each document method, a receipt copy, a print without a count, a query) by
// where the kill fell, by what the register shows at the restart. Never another document's
// numbers, never "not printed" for a document the register holds.
#include "serve/settlement.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "cli/driver_session.h"
#include "cli/headless_manager.h"
#include "cli/json_values.h"
#include "core/result_codes.h"
#include "emulator/test_register.h"
#include "fiscal/driver.h"
#include "serve_process.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Where the kill fell, and what the register saw of the job up to then.
enum class TKill {
  kQueued,           // before the worker took the job
  kBeforeFirstByte,  // note written, nothing sent
  kDocumentOpen,     // the document open on the register, its close never sent
  kCompleted,        // the register completed the job (its reply, or its journal entry, lost)
  kOtherDocument     // before the restart another program printed its own document
};

// The outcome the journal shows after the settlement.
enum class TSettledAs {
  saNotSent,  // failed: the same key may run again
  saBooked,   // done, result true, the job's own numbers
  saUnknown   // done, result false, 3011 with what the register shows
};

json NonFiscalReceipt() {
  json receipt = SaleReceipt("Копия");
  receipt[2][1] = false;
  return receipt;
}

struct TKind {
  const char* Name;
  const char* Method;
  json In;
  // Brings the register into the state the job needs (shift open or closed, cash in the drawer).
  const char* Prepare;
  uint8_t OpenType;  // the register's type of the job's document while it is open (0: none)
};

const std::vector<TKind>& Kinds() {
  static const std::vector<TKind> kinds = {
      {"sale", "PrintReceipt", SaleReceipt("Сыр"), "open", 2},
      {"sale return", "PrintReceipt", SaleReceipt("Сыр", 1), "open", 3},
      {"correction", "PrintCorrectionReceipt", json::parse("[0, 10, 0]"), "open", 0},
      {"settlements report", "PrintSettlementsCurrentStatus", nullptr, "open", 0},
      {"shift opening", "OpenDay", json::parse(R"(["1", "Кассир"])"), "closed", 0},
      {"Z report", "PrintZReport", json::parse(R"([null, "Кассир"])"), "open", 0},
      {"deposit", "Encash", json::parse(R"([1, {"currency": "250"}])"), "open", 4},
      {"withdrawal", "Encash", json::parse(R"([0, {"currency": "100"}])"), "cash", 5},
      {"receipt copy", "PrintReceipt", NonFiscalReceipt(), "open", 1},
      {"free text", "PrintText", json::array({"строка"}), "open", 1},
      {"stored copy", "PrintDocumentCopy", json::array({1}), "open", 0},
      {"X report", "PrintXReport", json::parse(R"([null, "Кассир"])"), "open", 0},
      {"query", "GetDateTime", nullptr, "open", 0},
  };
  return kinds;
}

// What the register ends up showing, by kind and where the kill fell (a dash: the row makes no
// sense for the kind).
struct TExpect {
  const char* Kind;
  char Outcome[5];  // by TKill: n not sent, b booked, u unknown, - no such case
};

const TExpect kExpected[] = {
    //                          queued, before, open, completed, other
    {"sale", {'n', 'n', 'n', 'b', 'u'}},
    {"sale return", {'n', 'n', 'n', 'b', 'u'}},
    {"correction", {'n', 'n', '-', 'b', 'u'}},
    {"settlements report", {'n', 'n', '-', 'b', 'u'}},
    {"shift opening", {'n', 'n', '-', 'b', '-'}},
    {"Z report", {'n', 'n', '-', 'b', 'u'}},
    {"deposit", {'n', 'n', 'n', 'b', 'u'}},
    {"withdrawal", {'n', 'n', 'n', 'b', 'u'}},
    // Proved only by being closed: after a kill a closed document and one never begun look
    // alike; one left open is cancelled at the restart.
    {"receipt copy", {'n', 'u', 'n', 'u', '-'}},
    {"free text", {'n', 'u', 'n', 'u', '-'}},
    {"stored copy", {'n', 'u', '-', 'u', '-'}},
    {"X report", {'n', 'u', '-', 'u', '-'}},
    {"query", {'n', 'n', '-', 'n', '-'}},
};

class SettlementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korund-settle-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    setenv("XDG_DATA_HOME", (FFolder / "data").c_str(), 1);
    FRegister = std::make_unique<TTestRegister>();
    FManager = TDispatchPtr(THeadlessManager::Create((FFolder / "data").string(), nullptr));
    FSession = std::make_unique<TDriverSession>(FManager.get());
    FSession->ApplySettings({{"PortNumber", FRegister->PortNumber()}});
    ASSERT_TRUE(FSession->CallTask("Enable", Variant()).Ok);
    FDriver = DriverOf(FSession->Object());
    ASSERT_NE(FDriver, nullptr);
  }
  void TearDown() override {
    FSession->CallTask("Disable", Variant());
    FSession.reset();
    FManager = TDispatchPtr();
    FRegister.reset();
    fs::remove_all(FFolder);
  }
  TTaskResult Call(const std::string& method, const json& in) {
    return FSession->CallTask(method, JsonToVariant(in));
  }
  void Prepare(const std::string& state) {
    // Each call fails harmlessly when the register is already so.
    if (state == "closed") Call("PrintZReport", json::parse(R"([null, "Кассир"])"));
    if (state != "closed") Call("OpenDay", json::parse(R"(["1", "Кассир"])"));
    if (state == "cash") Call("Encash", json::parse(R"([1, {"currency": "1000"}])"));
  }
  // Another program's document of the same kind, told apart by its sum where it has one.
  void OtherDocument(const TKind& kind) {
    if (std::string(kind.Method) == "Encash") {
      Call("Encash", json::parse(R"([1, {"currency": "7"}])"));  // a deposit of its own
      if (kind.OpenType == 5) Call("Encash", json::parse(R"([0, {"currency": "3"}])"));
      return;
    }
    if (std::string(kind.Method) == "PrintZReport") {
      Call("PrintZReport", json::parse(R"([null, "Другой"])"));
      Call("OpenDay", json::parse(R"(["2", "Другой"])"));  // the shift number moves on
      return;
    }
    // A receipt of the same type for another sum (10.00 against the job's 91.00).
    json other = SaleReceipt("Чужой товар", kind.OpenType == 3 ? 1 : 0);
    json& row = other[0]["rows"][0];
    row[4] = row[8] = row[9] = other[1]["rows"][0][1] = json{{"currency", "10"}};
    row[5] = 1;
    const TTaskResult r = Call("PrintReceipt", other);
    ASSERT_TRUE(r.Ok) << r.Description();
  }

  fs::path FFolder;
  std::unique_ptr<TTestRegister> FRegister;
  TDispatchPtr FManager;
  std::unique_ptr<TDriverSession> FSession;
  TDriver* FDriver = nullptr;
};

TEST_F(SettlementTest, AKilledJobIsSettledByTheRegistersViewOfItsOwnDocument) {
  for (const TKind& kind : Kinds()) {
    const TExpect* expect = nullptr;
    for (const TExpect& e : kExpected)
      if (std::string(e.Kind) == kind.Name) expect = &e;
    ASSERT_NE(expect, nullptr) << kind.Name;
    for (int stage = 0; stage < 5; ++stage) {
      const char wanted = expect->Outcome[stage];
      if (wanted == '-') continue;
      SCOPED_TRACE(std::string(kind.Name) + ", kill " + std::to_string(stage));
      Prepare(kind.Prepare);
      TJob job;
      job.Device = "default";
      job.Key = "k";
      job.Method = kind.Method;
      job.InText = kind.In.dump();
      job.State = TJobState::jsRunning;
      const TKill kill = static_cast<TKill>(stage);
      if (kill == TKill::kQueued) {
        job.State = TJobState::jsQueued;
      } else {
        job.Note = TakeNote(*FDriver, JobDocument(job, 0));
      }
      json answer;
      if ((kill == TKill::kDocumentOpen || kill == TKill::kOtherDocument) && kind.OpenType != 0)
        FDriver->Device().OpenDocument(kind.OpenType, 1, "");
      if (kill == TKill::kCompleted) {
        const TTaskResult r = Call(kind.Method, kind.In);
        ASSERT_TRUE(r.Ok) << r.Description();
        answer = VariantToJson(r.OutData);
      }
      // Another program's entry step cancels the job's open document, then it prints its own.
      if (kill == TKill::kOtherDocument) OtherDocument(kind);

      const TJob settled = SettleInterrupted(*FDriver, job, 0);
      EXPECT_TRUE(settled.Settled);
      const json out = json::parse(settled.OutText);
      switch (wanted) {
        case 'n':
          EXPECT_EQ(settled.State, TJobState::jsFailed);
          EXPECT_FALSE(settled.Result);
          EXPECT_EQ(settled.Code, rcUnknownError);
          break;
        case 'b':
          EXPECT_EQ(settled.State, TJobState::jsDone);
          EXPECT_TRUE(settled.Result) << settled.Description;
          EXPECT_EQ(settled.Code, rcOk);
          ASSERT_EQ(out.size(), 4u);
          for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], answer[i]) << i;
          break;
        case 'u':
          EXPECT_EQ(settled.State, TJobState::jsDone);
          EXPECT_FALSE(settled.Result);
          EXPECT_EQ(settled.Code, rcResultUnknown);
          EXPECT_EQ(out[0], rcResultUnknown);
          EXPECT_EQ(out[1], settled.Description);
          break;
      }
      // The register holds no document left open by the job.
      EXPECT_EQ(FRegister->WithRegister(
                    [](TVirtualRegister& r) { return r.State().Document.Type == rdtNone; }),
                true);
    }
  }
}

}  // namespace
}  // namespace korund::test
