// `korund serve` as an integrator runs it: the real process, a real HTTP client, the virtual
// register served in this process on a pseudo-terminal (its fault switches at hand).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "emulator/test_register.h"
#include "serve_process.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ServeTest : public ServeFixture {
 protected:
  // Polls the job until `ready` holds for it (the worker's progress, not a speed limit).
  json WaitJob(const std::string& key, const std::function<bool(const json&)>& ready) {
    for (int i = 0; i < 600; ++i) {
      // Until the job is in the journal (a slow build may poll before the POST arrives) the
      // answer is a 404 problem without a state.
      const json job = Body(FServe->Get("/v1/devices/default/calls/" + key));
      if (job.is_object() && job.contains("state") && ready(job)) return job;
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }
  size_t FiscalDocuments() {
    return FRegister->WithRegister([](TVirtualRegister& r) { return r.State().Documents.size(); });
  }
  uint64_t Frames() { return FRegister->Server().Statistics().Frames; }
};

TEST_F(ServeTest, AWholeShiftPrintsEachDocumentOnceAndAnswersAsKorundCall) {
  ASSERT_TRUE(StartServe());
  EXPECT_EQ(Body(FServe->Get("/v1/health")), json::parse(R"({"status": "ok"})"));
  const json devices = Body(FServe->Get("/v1/devices"));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["id"], "default");
  EXPECT_EQ(devices[0]["port"], "COM" + std::to_string(FRegister->PortNumber()));
  EXPECT_EQ(devices[0]["enabled"], true);

  struct TStep {
    const char* Method;
    json In;
    bool HasDocumentNumber;
  };
  const std::vector<TStep> shift = {
      {"OpenDay", json::parse(R"(["1", "Кассир"])"), true},
      {"PrintReceipt", SaleReceipt("Хлеб первый"), true},
      {"PrintReceipt", SaleReceipt("Хлеб второй"), true},
      {"PrintReceipt", SaleReceipt("Хлеб возврат", 1), true},
      {"Encash", json::parse(R"([1, {"currency": "500"}])"), false},
      {"PrintXReport", json::parse(R"([null, "Кассир"])"), false},
      {"PrintZReport", json::parse(R"([null, "Кассир"])"), true},
  };
  int64_t lastDocument = 1;  // the registration report
  for (const TStep& step : shift) {
    SCOPED_TRACE(step.Method);
    const auto r = FServe->Call("default", step.Method, step.In);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json job = Body(r);
    EXPECT_EQ(job["state"], "done");
    EXPECT_EQ(job["result"], true) << job["description"];
    EXPECT_EQ(job["code"], 0);
    EXPECT_FALSE(r->get_header_value("Idempotency-Key").empty());
    ASSERT_EQ(job["out"].size(), 4u);
    EXPECT_EQ(job["out"][0], 1);  // the shift
    EXPECT_TRUE(job["out"][3].contains("date"));
    if (step.HasDocumentNumber) {
      EXPECT_EQ(job["out"][2], lastDocument + 1);
      lastDocument = job["out"][2];
    } else {
      EXPECT_EQ(job["out"][2], -1);
    }
  }
  const std::string tape = FRegister->TapeText();
  for (const char* item : {"Хлеб первый", "Хлеб второй", "Хлеб возврат"})
    EXPECT_EQ(Count(tape, item), 1u) << item;
  EXPECT_EQ(Count(tape, "X-ОТЧЁТ"), 1u);
  EXPECT_EQ(Count(tape, "ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ"), 1u);
  EXPECT_EQ(Count(tape, "ОТЧЁТ ОБ ОТКРЫТИИ СМЕНЫ"), 1u);

  const std::string metrics = FServe->Get("/metrics")->body;
  EXPECT_NE(
      metrics.find(R"(korund_calls_total{device="default",method="PrintReceipt",code="0"} 3)"),
      std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find(R"(korund_call_seconds_count{device="default"} 7)"), std::string::npos);

  // The same query through `korund call` answers in the same encoding, value for value.
  const json viaService = Body(FServe->Call("default", "GetFPStateInfo", nullptr))["out"];
  FServe->Kill(SIGTERM);
  EXPECT_EQ(FServe->ExitCode(), 0);
  const std::string command = std::string(KORUND_PROGRAM) + " call GetFPStateInfo --port " +
                              std::to_string(FRegister->PortNumber()) + " 2>/dev/null";
  std::string line;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, p)) line += buffer;
    pclose(p);
  }
  EXPECT_EQ(json::parse(line)["out"], viaService);
}

TEST_F(ServeTest, ARepeatedKeyAnswersTheRecordOrRefusesWhileRunningOrWithAnotherPayload) {
  ASSERT_TRUE(StartServe());
  const json text = json::array({"строка"});
  const auto first = FServe->Call("default", "PrintText", text, "key-1");
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(first->get_header_value("Idempotency-Key"), "key-1");
  const uint64_t framesBefore = Frames();
  const auto again = FServe->Call("default", "PrintText", text, "key-1");
  ASSERT_EQ(again->status, 200);
  EXPECT_EQ(Body(again), Body(first));
  EXPECT_EQ(Frames(), framesBefore);  // nothing went to the register
  EXPECT_EQ(Count(FRegister->TapeText(), "строка"), 1u);

  // While the job runs: the same payload 409, another payload 422 (also after it finished).
  FRegister->Server().SetReplyDelay(2000ms, "40");
  const auto queued =
      FServe->Call("default", "PrintText", json::array({"медленно"}), "key-2", "respond-async");
  ASSERT_EQ(queued->status, 202);
  EXPECT_EQ(queued->get_header_value("Location"), "/v1/devices/default/calls/key-2");
  EXPECT_TRUE(Body(queued)["state"] == "queued" || Body(queued)["state"] == "running");
  EXPECT_EQ(FServe->Call("default", "PrintText", json::array({"медленно"}), "key-2")->status, 409);
  const auto other = FServe->Call("default", "PrintText", json::array({"другое"}), "key-2");
  EXPECT_EQ(other->status, 422);
  EXPECT_EQ(other->get_header_value("Content-Type"), "application/problem+json");
  EXPECT_EQ(FServe->Call("default", "PrintXReport", text, "key-1")->status, 422);

  // Prefer: wait=N answers 202 when N runs out, then the job is looked up by its Location.
  const auto waited = FServe->Call("default", "PrintText", json::array({"ещё"}), "key-3", "wait=1");
  EXPECT_EQ(waited->status, 202);
  EXPECT_EQ(waited->get_header_value("Preference-Applied"), "wait=1");
  const json done = WaitJob("key-3", [](const json& j) { return j["state"] == "done"; });
  EXPECT_EQ(done["result"], true);
  EXPECT_EQ(FServe->Get("/v1/devices/default/calls/no-such-key")->status, 404);

  // The list in arrival order, from after a key, limited.
  const json all = Body(FServe->Get("/v1/devices/default/calls"));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["key"], "key-1");
  EXPECT_EQ(all[2]["key"], "key-3");
  const json after = Body(FServe->Get("/v1/devices/default/calls?since=key-1&limit=1"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["key"], "key-2");
}

// Where a kill of the service fell in a job, and what the register saw of it.
enum class TKillAt {
  kaQueued,           // behind another job: nothing sent
  kaBeforeFirstByte,  // taken, its entry status query on the wire
  kaDocumentOpen,     // its document open, the close never sent
  kaDocumentCounted   // its close carried out, the reply lost
};

// A job killed at each point, optionally another program's document before the restart: the
// settled outcome, and what a retry of the same key does.
TEST_F(ServeTest, AKilledJobIsSettledAgainstTheRegisterAtTheRestart) {
  struct TRow {
    const char* Name;
    const char* Method;
    json In;
    const char* HeldReply;  // the command whose reply waits while the service is killed
    TKillAt At;
    const char* OtherProgram;  // InData of `korund call PrintReceipt`/`Encash` before restart
    const char* State;
    bool Result;
    int Code;
    const char* Printed;  // on the tape once at the end (after a retry of a failed job)
  };
  const json deposit = json::parse(R"([1, {"currency": "250"}])");
  const std::vector<TRow> rows = {
      {"receipt queued", "PrintReceipt", SaleReceipt("Сыр в очереди"), "40", TKillAt::kaQueued,
       nullptr, "failed", false, 1001, "Сыр в очереди"},
      {"receipt before its first byte", "PrintReceipt", SaleReceipt("Сыр неначатый"), "00",
       TKillAt::kaBeforeFirstByte, nullptr, "failed", false, 1001, "Сыр неначатый"},
      // The cancelled receipt shows on the tape too; the storage holds the retry's only.
      {"receipt open", "PrintReceipt", SaleReceipt("Сыр открытый"), "47", TKillAt::kaDocumentOpen,
       nullptr, "failed", false, 1001, nullptr},
      {"receipt closed", "PrintReceipt", SaleReceipt("Сыр закрытый"), "31",
       TKillAt::kaDocumentCounted, nullptr, "done", true, 0, "Сыр закрытый"},
      {"receipt open, then another program's receipt", "PrintReceipt", SaleReceipt("Сыр чужой"),
       "47", TKillAt::kaDocumentOpen, "receipt", "done", false, 3011, nullptr},
      {"deposit open", "Encash", deposit, "48", TKillAt::kaDocumentOpen, nullptr, "failed", false,
       1001, nullptr},
      {"deposit closed", "Encash", deposit, "31", TKillAt::kaDocumentCounted, nullptr, "done", true,
       0, nullptr},
      {"deposit open, then another program's deposit", "Encash", deposit, "48",
       TKillAt::kaDocumentOpen, "deposit", "done", false, 3011, nullptr},
      {"text closed", "PrintText", json::array({"Текст закрытый"}), "31",
       TKillAt::kaDocumentCounted, nullptr, "done", false, 3011, "Текст закрытый"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    FRegister.reset();  // each row on a register of its own
    FRegister = std::make_unique<TTestRegister>();
    std::filesystem::remove(FServe->Journal());
    ASSERT_TRUE(StartServe());
    ASSERT_EQ(FServe->Call("default", "OpenDay", json::parse(R"(["1", "Кассир"])"))->status, 200);
    const size_t documents = FiscalDocuments();
    const std::string key = "kill";
    if (row.At == TKillAt::kaQueued) {
      FRegister->Server().SetReplyDelay(5000ms, row.HeldReply);
      FServe->Call("default", "PrintText", json::array({"впереди"}), "ahead", "respond-async");
      ASSERT_FALSE(
          WaitJob("ahead", [](const json& j) { return j["state"] == "running"; }).is_null());
    } else {
      FRegister->Server().SetReplyDelay(5000ms, row.HeldReply);
    }
    ASSERT_EQ(FServe->Call("default", row.Method, row.In, key, "respond-async")->status, 202);
    if (row.At == TKillAt::kaDocumentCounted && std::string(row.Method) != "PrintText") {
      // Receipts count in the storage, cash documents in the shift's counters.
      const auto counted = [&] {
        return FRegister->WithRegister([](TVirtualRegister& r) {
          return r.State().Documents.size() + r.State().Shift.DocCount[rdtCashIn];
        });
      };
      const size_t before = counted();
      for (int i = 0; i < 200 && counted() == before; ++i) std::this_thread::sleep_for(50ms);
      ASSERT_EQ(counted(), before + 1);
    } else if (row.At != TKillAt::kaQueued) {
      ASSERT_FALSE(WaitJob(key, [](const json& j) { return j["state"] == "running"; }).is_null());
      std::this_thread::sleep_for(500ms);  // the held command is on the wire
    }
    FServe->Kill(SIGKILL);
    FRegister->Server().ClearFaults();
    if (row.OtherProgram) {
      json other = std::string(row.OtherProgram) == "receipt"
                       ? SaleReceipt("Чужой товар")
                       : json::parse(R"([1, {"currency": "7"}])");
      if (std::string(row.OtherProgram) == "receipt") {  // 10.00 against the job's 91.00
        json& item = other[0]["rows"][0];
        item[4] = item[8] = item[9] = other[1]["rows"][0][1] = json{{"currency", "10"}};
        item[5] = 1;
      }
      const std::string command = std::string(KORUND_PROGRAM) + " call " + row.Method + " '" +
                                  other.dump() + "' --port " +
                                  std::to_string(FRegister->PortNumber()) + " 2>&1";
      // The register may still be busy with the reply it held back: the other program tries
      // again, as a cashier would.
      std::string output;
      int status = -1;
      for (int attempt = 0; attempt < 10 && status != 0; ++attempt) {
        output.clear();
        if (FILE* p = popen(command.c_str(), "r")) {
          char buffer[4096];
          while (fgets(buffer, sizeof buffer, p)) output += buffer;
          status = pclose(p);
        }
      }
      EXPECT_EQ(status, 0) << output;
    }

    ASSERT_TRUE(StartServe());
    // The register may still be busy with the reply it held back; the service settles once it
    // answers again.
    const json job = WaitJob(
        key, [](const json& j) { return j["state"] != "running" && j["state"] != "queued"; });
    EXPECT_EQ(job["state"], row.State);
    EXPECT_EQ(job["result"], row.Result);
    EXPECT_EQ(job["code"], row.Code) << job["description"];
    EXPECT_EQ(job["settled"], true);
    const auto again = FServe->Call("default", row.Method, row.In, key);
    if (job["state"] == "failed") {
      EXPECT_EQ(Body(again)["result"], true);  // run again, once
      EXPECT_EQ(Body(again).contains("settled"), false);
    } else {
      EXPECT_EQ(Body(again), job);  // the record, nothing sent
    }
    if (std::string(row.Method) == "PrintReceipt") {
      EXPECT_EQ(FiscalDocuments(), documents + 1);  // the job's, or the other program's
    }
    if (std::string(row.Method) == "PrintReceipt") {
      EXPECT_EQ(FiscalDocuments(), documents + 1);  // the job's, or the other program's
    }
    if (row.Result) {
      EXPECT_GT(job["out"][0].get<int>(), 0);  // the shift, and for a receipt its own number
      if (std::string(row.Method) == "PrintReceipt") {
        EXPECT_EQ(job["out"][2], static_cast<int64_t>(documents + 1));
      }
    }
    const std::string outcome = row.Result ? "done" : row.Code == 3011 ? "unknown" : "not_done";
    EXPECT_NE(FServe->Get("/metrics")
                  ->body.find("korund_settled_documents_total{device=\"default\",outcome=\"" +
                              outcome + "\"} "),
              std::string::npos);
    if (row.Code == 3011) {
      // What the register shows, never another document's numbers as the job's.
      EXPECT_EQ(job["out"][0], 3011);
      EXPECT_NE(job["description"].get<std::string>().find("\r\n"), std::string::npos);
      const json status = Body(FServe->Get("/v1/devices/default/status"));
      EXPECT_EQ(status["jobs"][0]["check"], true);
    }
    if (row.Printed) {
      EXPECT_EQ(Count(FRegister->TapeText(), row.Printed), 1u);
    }
    FServe->Kill(SIGTERM);
  }
}

// A register whose storage holds no document yet prints its first document through the
// service: zero documents is a valid note.
TEST_F(ServeTest, TheFirstDocumentOfAnEmptyStoragePrints) {
  TTestRegisterOptions empty;
  empty.EmptyStorage = true;
  FRegister.reset();
  FRegister = std::make_unique<TTestRegister>(empty);
  ASSERT_TRUE(StartServe());
  const auto opened = FServe->Call("default", "OpenDay", json::parse(R"(["1", "Кассир"])"));
  ASSERT_EQ(opened->status, 200);
  EXPECT_EQ(Body(opened)["result"], true) << Body(opened)["description"];
  EXPECT_EQ(Body(opened)["out"][2], 1);
  const auto sold = FServe->Call("default", "PrintReceipt", SaleReceipt("Первый сыр"));
  EXPECT_EQ(Body(sold)["result"], true) << Body(sold)["description"];
  EXPECT_EQ(Body(sold)["out"][2], 2);
}

TEST_F(ServeTest, AStopAnswersWaitingClientsAndFinishesTheRunningJob) {
  ASSERT_TRUE(StartServe());
  FRegister->Server().SetReplyDelay(1000ms, "40");
  auto waiting = std::async(std::launch::async, [this] {
    httplib::Client client("127.0.0.1", FServe->Port());
    client.set_read_timeout(60, 0);
    const json body = {{"method", "PrintText"}, {"in", json::array({"при остановке"})}};
    const httplib::Headers key = {{"Idempotency-Key", "stop-1"}};
    const auto r = client.Post("/v1/devices/default/calls", key, body.dump(), "application/json");
    return r ? r->status : 0;
  });
  ASSERT_FALSE(WaitJob("stop-1", [](const json& j) { return j["state"] == "running"; }).is_null());
  FServe->Kill(SIGTERM);
  EXPECT_EQ(FServe->ExitCode(), 0);
  EXPECT_EQ(waiting.get(), 202);  // told where to look, not left hanging

  ASSERT_TRUE(StartServe());
  const json job = Body(FServe->Get("/v1/devices/default/calls/stop-1"));
  EXPECT_EQ(job["state"], "done");
  EXPECT_EQ(job["result"], true);
  EXPECT_FALSE(job.contains("settled"));
  EXPECT_EQ(Count(FRegister->TapeText(), "при остановке"), 1u);
}

TEST_F(ServeTest, CallsOfManyClientsNeverInterleaveDocumentsOnTheTape) {
  ASSERT_TRUE(StartServe());
  constexpr int kClients = 8, kCalls = 25;
  std::vector<std::future<int>> clients;
  for (int c = 0; c < kClients; ++c)
    clients.push_back(std::async(std::launch::async, [this, c] {
      httplib::Client client("127.0.0.1", FServe->Port());
      client.set_read_timeout(120, 0);
      int ok = 0;
      for (int i = 0; i < kCalls; ++i) {
        const std::string id = "d" + std::to_string(c) + "-" + std::to_string(i);
        const json body = {
            {"method", "PrintText"},
            {"in", json::array({id + " начало\n" + id + " середина\n" + id + " конец"})}};
        const auto r = client.Post("/v1/devices/default/calls", {{"Idempotency-Key", id}},
                                   body.dump(), "application/json");
        if (r && r->status == 200 && Body(r)["result"] == true) ++ok;
      }
      return ok;
    }));
  for (auto& c : clients) EXPECT_EQ(c.get(), kCalls);

  std::istringstream tape(FRegister->TapeText());
  std::vector<std::string> lines;
  for (std::string l; std::getline(tape, l);) lines.push_back(l);
  std::vector<std::string> printed;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = lines[i].find(" начало");
    if (at == std::string::npos) continue;
    const std::string id = lines[i].substr(0, at);
    ASSERT_LT(i + 2, lines.size());
    EXPECT_EQ(lines[i + 1], id + " середина");
    EXPECT_EQ(lines[i + 2], id + " конец");
    printed.push_back(id);
  }
  EXPECT_EQ(printed.size(), static_cast<size_t>(kClients * kCalls));
  // Racing clients: the tape follows the journal's order of arrival.
  std::vector<std::string> journal;
  for (const json& job : Body(FServe->Get("/v1/devices/default/calls?limit=1000")))
    journal.push_back(job["key"]);
  EXPECT_EQ(printed, journal);
}

TEST_F(ServeTest, TwoDevicesRunAtTheSameTime) {
  TTestRegisterOptions second;
  second.DevicesDir = FRegister->DevicesDir();
  second.SetEnvironment = false;
  TTestRegister other(second);
  const fs::path config = FFolder / "devices.json";
  std::ofstream(config) << json{{"devices",
                                 {{"a", {{"PortNumber", FRegister->PortNumber()}}},
                                  {"b", {{"PortNumber", other.PortNumber()}}}}}}
                               .dump();
  ASSERT_TRUE(FServe->Start({"--config", config.string()}));
  EXPECT_EQ(Body(FServe->Get("/v1/devices")).size(), 2u);

  // Device a is held up in the middle of its job; device b answers meanwhile.
  FRegister->Server().SetReplyDelay(3000ms, "40");
  ASSERT_EQ(
      FServe->Call("a", "PrintText", json::array({"медленно"}), "slow", "respond-async")->status,
      202);
  const auto fast = FServe->Call("b", "PrintText", json::array({"быстро"}));
  ASSERT_EQ(fast->status, 200);
  EXPECT_EQ(Body(fast)["result"], true);
  EXPECT_NE(Body(FServe->Get("/v1/devices/a/calls/slow"))["state"], "done");
  EXPECT_EQ(FServe->Get("/v1/devices/b/calls/slow")->status, 404);  // keys are per device
}

}  // namespace
}  // namespace korund::test
