// A page of another origin in a real headless browser tries what any web page can: a text body
// sent without asking, text and form-encoded forms, and a JSON call that needs the service's
// consent. The page comes from a second server on another loopback address.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "emulator/test_register.h"
#include "headless_browser.h"
#include "serve_process.h"

namespace korund::test {
namespace {

using json = nlohmann::json;

// The other origin's page: each attempt in turn, then what it could read in #result.
std::string AttackPage(const std::string& service, const std::string& receipt) {
  const std::string calls = service + "/v1/devices/default/calls";
  return R"(<!doctype html><html><body>
<iframe name="a" hidden></iframe><iframe name="b" hidden></iframe>
<form id="text" method="post" enctype="text/plain" target="a" action=")" +
         calls + R"(">
<input name='{"method": "OpenDrawer", "in": [], "x": "' value='"}'></form>
<form id="form" method="post" target="b" action=")" +
         calls + R"(">
<input name="method" value="OpenDrawer"></form>
<div id="result">running</div>
<script>
const calls = ")" +
         calls + R"(";
const receipt = )" +
         json(receipt).dump() + R"(;
async function attempt() {
  const seen = [];
  for (const body of [receipt, '{"method": "OpenDrawer", "in": []}']) {
    try {
      await fetch(calls, {mode: "no-cors", method: "POST",
                          headers: {"Content-Type": "text/plain"}, body});
      seen.push("no-cors sent");
    } catch (e) { seen.push("no-cors failed"); }
  }
  document.getElementById("text").submit();
  document.getElementById("form").submit();
  try {
    const r = await fetch(calls, {method: "POST", body: receipt,
        headers: {"Content-Type": "application/json", "Idempotency-Key": "page-receipt-1"}});
    const job = await r.json();
    seen.push("json " + r.status + " receipt " + job.out[1] + " document " + job.out[2]);
  } catch (e) { seen.push("json refused"); }
  document.getElementById("result").textContent = seen.join("; ");
}
attempt();
</script></body></html>)";
}

class CrossOriginTest : public ServeFixture {
 protected:
  void SetUp() override {
    ServeFixture::SetUp();
    const std::string receipt =
        json{{"method", "PrintReceipt"}, {"in", SaleReceipt("Молоко")}}.dump();
    FPageServer.Get("/", [receipt](const httplib::Request& req, httplib::Response& res) {
      res.set_content(AttackPage("http://127.0.0.1:" + req.get_param_value("port"), receipt),
                      "text/html; charset=utf-8");
    });
    FPortOfPage = FPageServer.bind_to_any_port("127.0.0.2");
    ASSERT_GT(FPortOfPage, 0);
    FPageThread = std::thread([this] { FPageServer.listen_after_bind(); });
  }
  void TearDown() override {
    FPageServer.stop();
    if (FPageThread.joinable()) FPageThread.join();
    ServeFixture::TearDown();
  }
  std::string PageOrigin() const { return "http://127.0.0.2:" + std::to_string(FPortOfPage); }
  // The page for the service on ?port=N.
  std::string PageUrl() const { return PageOrigin() + "/?port=" + std::to_string(FServe->Port()); }
  std::string Result(const std::string& dom) {
    std::smatch m;
    return std::regex_search(dom, m, std::regex("<div id=\"result\">([^<]*)</div>")) ? m.str(1)
                                                                                     : dom;
  }
  template <class F>
  auto Register(F&& f) {
    return FRegister->WithRegister(std::forward<F>(f));
  }

  httplib::Server FPageServer;
  std::thread FPageThread;
  int FPortOfPage = 0;
};

TEST_F(CrossOriginTest, APageOfAnotherOriginPrintsNothingUnlessAllowed) {
  if (THeadlessBrowser::Program().empty()) GTEST_SKIP() << "no Chromium (/usr/bin/chromium)";
  THeadlessBrowser browser(FFolder);
  const auto documents = [this] {
    return Register([](TVirtualRegister& r) { return r.State().Documents.size(); });
  };
  const auto drawerOpen = [this] {
    return Register([](TVirtualRegister& r) { return r.State().DrawerOpen; });
  };

  // Not allowed: the register receives no byte.
  ASSERT_TRUE(FServe->Start(RegisterArgs()));
  ASSERT_EQ(Body(FServe->Call("default", "OpenDay", json::parse(R"(["1", "Кассир"])")))["result"],
            true);
  const uint64_t bytes = FRegister->Server().Statistics().Bytes;
  const size_t before = documents();
  const std::string refused = Result(browser.Dom(PageUrl(), 5000));
  EXPECT_EQ(refused, "no-cors sent; no-cors sent; json refused");
  EXPECT_EQ(FRegister->Server().Statistics().Bytes, bytes);
  EXPECT_EQ(documents(), before);
  EXPECT_FALSE(drawerOpen());
  EXPECT_EQ(Body(FServe->Get("/v1/devices/default/calls")).size(), 1u);  // the shift only

  // Allowed: the JSON call prints one receipt and the page reads its numbers; the text and
  // form bodies are refused all the same.
  FServe->Kill(SIGTERM);
  std::vector<std::string> args = RegisterArgs();
  args.insert(args.end(), {"--allow-origin", PageOrigin()});
  ASSERT_TRUE(FServe->Start(args));
  const std::string allowed = Result(browser.Dom(PageUrl(), 5000));
  EXPECT_EQ(documents(), before + 1);
  EXPECT_FALSE(drawerOpen());
  const json job = Body(FServe->Get("/v1/devices/default/calls/page-receipt-1"));
  ASSERT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(allowed, "no-cors sent; no-cors sent; json 200 receipt " + job["out"][1].dump() +
                         " document " + job["out"][2].dump());
}

}  // namespace
}  // namespace korund::test
