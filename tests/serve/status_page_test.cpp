// The status page as a shop's administrator sees it: the real `korund serve` process, the
// virtual register in this process, and the page in a real headless browser. Also the status
// answer itself and the token rule for page and data.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "emulator/test_register.h"
#include "headless_browser.h"
#include "serve_process.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A status read is reused for a second when no job changed; tests that change the register
// behind the service's back wait that long before looking again.
constexpr auto kStatusFresh = 1100ms;

class StatusPageTest : public ServeFixture {
 protected:
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(FServe->Port()) + path;
  }
  json Status() { return Body(FServe->Get("/v1/devices/default/status")); }
  json Done(const std::string& method, const json& in) {
    const json job = Body(FServe->Call("default", method, in));
    EXPECT_EQ(job["result"], true) << job.dump();
    return job;
  }
};

// The attributes of the device's panel in the dumped DOM ("" when there is no panel).
std::string PanelTag(const std::string& dom, const std::string& device) {
  const std::regex tag("<section [^>]*data-device=\"" + device + "\"[^>]*>");
  std::smatch m;
  return std::regex_search(dom, m, tag) ? m.str() : std::string();
}

TEST_F(StatusPageTest, ThePageFollowsTheRegisterInARealBrowser) {
  if (THeadlessBrowser::Program().empty()) GTEST_SKIP() << "no Chromium (/usr/bin/chromium)";
  ASSERT_TRUE(FServe->Start(RegisterArgs()));
  THeadlessBrowser browser(FFolder);
  const size_t documentsBefore =
      FRegister->WithRegister([](TVirtualRegister& r) { return r.State().Documents.size(); });

  // A closed shift on a reachable register; looking prints and stores nothing.
  std::string dom = browser.Dom(Url());
  std::string panel = PanelTag(dom, "default");
  ASSERT_FALSE(panel.empty()) << dom;
  EXPECT_NE(panel.find("data-link=\"ok\""), std::string::npos) << panel;
  EXPECT_NE(panel.find("data-shift=\"closed\""), std::string::npos) << panel;
  EXPECT_NE(panel.find("data-unsent-level=\"ok\""), std::string::npos) << panel;
  EXPECT_NE(dom.find("Касса default"), std::string::npos);
  EXPECT_NE(dom.find("На связи"), std::string::npos);
  EXPECT_EQ(FRegister->TapeText(), "");
  EXPECT_EQ(FRegister->WithRegister([](TVirtualRegister& r) { return r.State().Documents.size(); }),
            documentsBefore);

  // The shift opened through the API; meanwhile the operator stopped confirming documents ten
  // days ago and the paper ran out.
  Done("OpenDay", json::parse(R"(["1", "Кассир"])"));
  FRegister->WithRegister([](TVirtualRegister& r) {
    r.HoldUnsentDocuments(10);
    r.SetPaperOut(true);
  });
  dom = browser.Dom(Url());
  panel = PanelTag(dom, "default");
  EXPECT_NE(panel.find("data-shift=\"open\""), std::string::npos) << panel;
  EXPECT_NE(panel.find("data-unsent-level=\"warning\""), std::string::npos) << panel;
  EXPECT_NE(panel.find("data-paper=\"out\""), std::string::npos) << panel;
  EXPECT_NE(dom.find("(10 дн.)"), std::string::npos);
  EXPECT_NE(dom.find("проверьте связь кассы"), std::string::npos);
  EXPECT_NE(dom.find("Закончилась"), std::string::npos);

  // A receipt shows in the job list with its numbers from the fiscal storage.
  FRegister->WithRegister([](TVirtualRegister& r) { r.SetPaperOut(false); });
  const json receipt = Done("PrintReceipt", SaleReceipt("Молоко"));
  const int document = receipt["out"][2];
  const int number = receipt["out"][1];
  dom = browser.Dom(Url());
  const std::regex receiptItem(
      "<li class=\"job\" data-method=\"PrintReceipt\" data-state=\"done\" "
      "data-document=\"" +
      std::to_string(document) + "\" data-receipt=\"" + std::to_string(number) + "\">");
  EXPECT_TRUE(std::regex_search(dom, receiptItem)) << dom;
  EXPECT_NE(dom.find("смена 1, чек " + std::to_string(number) + ", ФД " + std::to_string(document)),
            std::string::npos);
  EXPECT_NE(dom.find("data-method=\"OpenDay\""), std::string::npos);
  EXPECT_NE(PanelTag(dom, "default").find("data-paper=\"ok\""), std::string::npos);

  // A receipt still printing shows as the job running now, with its time so far.
  // The close answers late enough for the status to wait out its two seconds behind it.
  FRegister->Server().SetReplyDelay(8000ms, "31");
  ASSERT_EQ(FServe->Call("default", "PrintReceipt", SaleReceipt("Кефир"), "page-1", "respond-async")
                ->status,
            202);
  std::this_thread::sleep_for(300ms);  // the worker has taken the receipt
  dom = browser.Dom(Url(), 6000);
  EXPECT_NE(dom.find("data-fact=\"running\""), std::string::npos) << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex("идёт [0-9]+ с, с [0-9]{2}:[0-9]{2}"))) << dom;
  FRegister->Server().SetReplyDelay(0ms);
  json kefir = json::object();
  for (int i = 0; i < 100 && kefir.value("state", "") != "done"; ++i) {
    std::this_thread::sleep_for(100ms);
    kefir = Body(FServe->Get("/v1/devices/default/calls/page-1"));
  }
  EXPECT_EQ(kefir["state"], "done");

  // The register switched off: the page says so, without any call made.
  FRegister->PowerOff();
  std::this_thread::sleep_for(kStatusFresh);
  dom = browser.Dom(Url());
  panel = PanelTag(dom, "default");
  EXPECT_NE(panel.find("data-link=\"unreachable\""), std::string::npos) << panel;
  EXPECT_NE(dom.find("Нет связи с кассой"), std::string::npos);
}

// The status answer read through the driver: the shift past 24 hours, cover and unsent levels.
TEST_F(StatusPageTest, TheStatusAnswerReadsTheRegistersConditions) {
  ASSERT_TRUE(FServe->Start(RegisterArgs()));
  json status = Status();
  EXPECT_EQ(status["id"], "default");
  EXPECT_EQ(status["link"], "ok");
  EXPECT_EQ(status["shift"], "closed");
  EXPECT_EQ(status["paper"], "ok");
  EXPECT_EQ(status["cover"], "closed");
  EXPECT_EQ(status["document_open"], false);
  EXPECT_EQ(status["serial_number"], "0000000000012345");
  EXPECT_EQ(status["unsent"]["count"],
            FRegister->WithRegister([](TVirtualRegister& r) { return r.UnsentCount(); }));
  EXPECT_EQ(status["unsent"]["level"], "ok");
  EXPECT_EQ(status["jobs"], json::array());

  Done("OpenDay", json::parse(R"(["1", "Кассир"])"));
  struct TCase {
    const char* Name;
    std::function<void(TVirtualRegister&)> Change;
    const char* Field;
    json Expected;
  };
  const std::vector<TCase> cases = {
      {"unsent for two days", [](TVirtualRegister& r) { r.HoldUnsentDocuments(2); },
       "/unsent/level", "ok"},
      {"unsent for four days", [](TVirtualRegister& r) { r.HoldUnsentDocuments(4); },
       "/unsent/level", "warning"},
      {"unsent for 26 days", [](TVirtualRegister& r) { r.HoldUnsentDocuments(26); },
       "/unsent/level", "critical"},
      {"cover open", [](TVirtualRegister& r) { r.SetCoverOpen(true); }, "/cover", "open"},
      {"shift past 24 hours", [](TVirtualRegister& r) { r.AdvanceClock(1.1); }, "/shift",
       "over_24h"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FRegister->WithRegister(c.Change);
    std::this_thread::sleep_for(kStatusFresh);
    status = Status();
    EXPECT_EQ(status.at(json::json_pointer(c.Field)), c.Expected) << status.dump();
  }
  EXPECT_EQ(status["jobs"].size(), 1u);
  EXPECT_EQ(status["jobs"][0]["method"], "OpenDay");
  EXPECT_EQ(status["jobs"][0]["numbers"]["shift"], 1);
  EXPECT_EQ(status["jobs"][0]["settled"], false);

  EXPECT_EQ(FServe->Get("/v1/devices/other/status")->status, 404);
  EXPECT_EQ(FServe->Client().Post("/v1/devices/default/status", "{}", "application/json")->status,
            405);
}

// A document keeps the device busy: the status does not wait for it; its read queues behind it.
TEST_F(StatusPageTest, WhileADocumentRunsTheStatusAnswersTheLastReadMarkedBusy) {
  ASSERT_TRUE(FServe->Start(RegisterArgs()));
  Done("OpenDay", json::parse(R"(["1", "Кассир"])"));
  EXPECT_EQ(Status()["shift"], "open");
  FRegister->Server().SetReplyDelay(4000ms, "31");  // the receipt's close answers late
  const auto accepted =
      FServe->Call("default", "PrintReceipt", SaleReceipt("Сыр"), "busy-1", "respond-async");
  ASSERT_EQ(accepted->status, 202);
  std::this_thread::sleep_for(300ms);  // the worker has taken the receipt

  const json busy = Status();
  EXPECT_EQ(busy["busy"], true);
  EXPECT_EQ(busy["link"], "ok");
  EXPECT_EQ(busy["shift"], "open");  // the read before the receipt
  EXPECT_EQ(busy["jobs"][0]["state"], "running");
  // The running job with the time it has taken so far.
  EXPECT_EQ(busy["running"]["method"], "PrintReceipt");
  EXPECT_EQ(busy["running"]["key"], "busy-1");
  EXPECT_GE(busy["running"]["elapsed_seconds"].get<int>(), 0);
  EXPECT_LE(busy["running"]["elapsed_seconds"].get<int>(), 4);

  // Once the receipt is done, the read queued behind it answers.
  FRegister->Server().SetReplyDelay(0ms);
  json after;
  for (int i = 0; i < 100 && (after.empty() || after["busy"] == true); ++i) {
    std::this_thread::sleep_for(100ms);
    after = Status();
  }
  EXPECT_EQ(after["busy"], false);
  EXPECT_EQ(after["jobs"][0]["method"], "PrintReceipt");
  EXPECT_EQ(after["jobs"][0]["state"], "done");
  EXPECT_EQ(after["jobs"][0]["numbers"]["document"], 3);
  EXPECT_TRUE(after["running"].is_null());
}

// Off loopback the page's files are open (they hold no data), the register's state is not.
TEST_F(StatusPageTest, OffLoopbackTheStatusNeedsTheTokenAndThePageDoesNot) {
  const fs::path tokenFile = TokenFile("page-token");
  std::vector<std::string> args = RegisterArgs();
  args.insert(args.end(), {"--token-file", tokenFile.string()});
  ASSERT_TRUE(FServe->Start(args, "0.0.0.0"));
  struct TCase {
    const char* Path;
    const char* Authorization;
    int Status;
  };
  for (const TCase& c :
       {TCase{"/", nullptr, 200}, TCase{"/status.js", nullptr, 200},
        TCase{"/status.css", nullptr, 200}, TCase{"/v1/devices/default/status", nullptr, 401},
        TCase{"/v1/devices/default/status", "Bearer wrong", 401},
        TCase{"/v1/devices/default/status", "Bearer page-token", 200}}) {
    SCOPED_TRACE(std::string(c.Path) + " " + (c.Authorization ? c.Authorization : "none"));
    httplib::Headers headers;
    if (c.Authorization) headers.emplace("Authorization", c.Authorization);
    const auto r = FServe->Client().Get(c.Path, headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.Status);
  }
  const auto page = FServe->Get("/");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
  EXPECT_NE(page->body.find("<html lang=\"ru\">"), std::string::npos);
}

}  // namespace
}  // namespace korund::test
