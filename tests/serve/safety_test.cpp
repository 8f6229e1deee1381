// What the service refuses, through the real process: every bad request answers its status as
// problem details and the service keeps serving; off loopback it wants its token.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>

#include "emulator/test_register.h"
#include "serve_process.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Joins `piece` to itself `times` times; zero or a negative count gives an empty string. The
// huge-table case builds its long row and its many empty rows with it.
std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class ServeSafetyTest : public ServeFixture {};

// All cases go in turn to the same running process, so every later case also shows that the
// refusals before it left the service answering.
TEST_F(ServeSafetyTest, BadRequestsAnswerTheirStatusAndTheServiceKeepsServing) {
  ASSERT_TRUE(FServe->Start(RegisterArgs()));
  struct TCase {
    const char* What;
    std::string Method;
    std::string Path;
    std::string Body;
    int Status;
    const char* DetailPart;
  };
  const std::string calls = "/v1/devices/default/calls";
  // The malformed text is 31 characters long and stops inside the "in" array, so its detail is
  // expected to name position 32, just past its end. The huge table has a first row of 400 numbers
  // (399 "1," plus a final 1) and 300 empty rows after it, 301 rows in all. The deep case nests
  // 100 arrays under "in", and the huge body carries one string of 1,100,000 characters.
  const std::vector<TCase> cases = {
      {"malformed JSON", "POST", calls, R"({"method": "PrintText", "in": [)", 400, "позиции 32"},
      {"not an object", "POST", calls, R"(["PrintText"])", 400, "объект"},
      {"method not a string", "POST", calls, R"({"method": 5})", 400, "method"},
      {"unknown field", "POST", calls, R"({"method": "PrintText", "inn": 1})", 400, "inn"},
      {"unreadable value", "POST", calls, R"({"method": "PrintText", "in": [{"date": "завтра"}]})",
       400, "in"},
      {"huge table", "POST", calls,
       R"({"method": "PrintReceipt", "in": [{"rows": [[)" + Repeat("1,", 399) + "1]" +
           Repeat(",[]", 300) + "]}]}",
       400, "Таблица"},
      {"deep JSON", "POST", calls,
       R"({"method": "PrintText", "in": )" + std::string(100, '[') + std::string(100, ']') + "}",
       400, "Вложенность"},
      {"huge body", "POST", calls,
       R"({"method": "PrintText", "in": [")" + std::string(1100000, 'x') + R"("]})", 413, ""},
      {"unknown device", "POST", "/v1/devices/nope/calls", R"({"method": "PrintText"})", 404,
       "nope"},
      {"unknown method", "POST", calls, R"({"method": "PrintNothing"})", 404, "PrintNothing"},
      {"life cycle method", "POST", calls, R"({"method": "Disable"})", 404, "Disable"},
      {"unknown route", "GET", "/v2/nothing", "", 404, ""},
      {"wrong HTTP method", "DELETE", "/v1/health", "", 405, "GET"},
      {"bad limit", "GET", calls + "?limit=many", "", 400, "limit"},
      {"unknown since", "GET", calls + "?since=nothing", "", 404, "nothing"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Only POST, GET and DELETE occur in the table; any method other than POST or GET is sent as
    // DELETE.
    httplib::Result r = c.Method == "POST"
                            ? FServe->Client().Post(c.Path.c_str(), c.Body, "application/json")
                        : c.Method == "GET" ? FServe->Client().Get(c.Path.c_str())
                                            : FServe->Client().Delete(c.Path.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.Status) << r->body;
    // Every refusal, whatever its status, must come as problem details with a numeric status and a
    // string type and title.
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/problem+json");
    const json problem = Body(r);
    EXPECT_EQ(problem["status"], c.Status);
    EXPECT_TRUE(problem["type"].is_string());
    EXPECT_TRUE(problem["title"].is_string());
    // An empty DetailPart always matches because find of an empty string returns 0, so the 413 and
    // unknown-route cases only check that the detail is a string.
    EXPECT_NE(problem["detail"].get<std::string>().find(c.DetailPart), std::string::npos)
        << problem["detail"];
  }
  // The key holds a slash and a space; the call is refused with 400 although its body is a valid
  // PrintText call.
  const httplib::Headers badKey = {{"Idempotency-Key", "a/b c"}};
  EXPECT_EQ(FServe->Client()
                .Post(calls.c_str(), badKey, R"({"method": "PrintText", "in": ["x"]})",
                      "application/json")
                ->status,
            400);
  EXPECT_EQ(FServe->Get("/v1/health")->status, 200);
  // This print must succeed after all the refusals, and it is the one call the journal count below
  // expects.
  const auto ok = FServe->Call("default", "PrintText", json::array({"после ошибок"}));
  EXPECT_EQ(Body(ok)["result"], true);
  // Nothing refused was journalled.
  EXPECT_EQ(Body(FServe->Get(calls)).size(), 1u);
}

TEST_F(ServeSafetyTest, OffLoopbackTheTokenIsRequiredAndChecked) {
  // Listening on all addresses without a token file stops the start: Start returns false and the
  // process exits with status 2.
  EXPECT_FALSE(FServe->Start(RegisterArgs(), "0.0.0.0"));
  EXPECT_EQ(FServe->ExitCode(), 2);

  const fs::path tokenFile = TokenFile("s3cret-token");
  std::vector<std::string> args = RegisterArgs();
  args.insert(args.end(), {"--token-file", tokenFile.string()});
  ASSERT_TRUE(FServe->Start(args, "0.0.0.0"));
  struct TCase {
    const char* Authorization;
    int Status;
  };
  // No header, a wrong token, the right token with one character appended (a matching prefix is
  // not enough) and the right token under the Basic scheme all get 401; only the exact Bearer
  // value gets 200.
  for (const TCase& c :
       {TCase{nullptr, 401}, TCase{"Bearer wrong", 401}, TCase{"Bearer s3cret-tokenX", 401},
        TCase{"Basic s3cret-token", 401}, TCase{"Bearer s3cret-token", 200}}) {
    SCOPED_TRACE(c.Authorization ? c.Authorization : "none");
    httplib::Headers headers;
    if (c.Authorization) headers.emplace("Authorization", c.Authorization);
    const auto r = FServe->Client().Get("/v1/devices", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.Status);
    if (c.Status == 401) {
      // Each 401 names the Bearer scheme in WWW-Authenticate.
      EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Bearer");
    }
  }
}

// The OpenAPI document in docs/ is the one served, and it names exactly the routes there are.
TEST_F(ServeSafetyTest, TheOpenApiDocumentDescribesTheRoutes) {
  ASSERT_TRUE(FServe->Start(RegisterArgs()));
  std::ifstream file(KORUND_OPENAPI_FILE);
  // The whole file is parsed, and the served document must equal it as JSON values, not byte for
  // byte.
  const json document = json::parse(file);
  EXPECT_EQ(Body(FServe->Get("/v1/openapi.json")), document);
  // The version string must begin with "3.", that is an OpenAPI 3.x document.
  EXPECT_EQ(document["openapi"].get<std::string>().substr(0, 2), "3.");

  std::set<std::string> described;
  // An OpenAPI path item may hold a shared "parameters" list beside its operations, so that key is
  // skipped; every other key is a lowercase method joined to the path, e.g. "get /v1/health".
  for (const auto& [path, operations] : document["paths"].items())
    for (const auto& [method, operation] : operations.items())
      if (method != "parameters") described.insert(method + " " + path);
  const std::set<std::string> served = {"get /v1/health",
                                        "get /v1/devices",
                                        "post /v1/devices/{id}/calls",
                                        "get /v1/devices/{id}/calls",
                                        "get /v1/devices/{id}/calls/{key}",
                                        "get /metrics",
                                        "get /v1/openapi.json",
                                        "get /v1/devices/{id}/status",
                                        "get /"};
  // Set equality fails both on a described route that is not in the list and on a listed route the
  // document leaves out.
  EXPECT_EQ(described, served);
  // Each described route is there (its answer is not "no such route" or "method not allowed").
  for (const std::string& route : described) {
    SCOPED_TRACE(route);
    const size_t space = route.find(' ');
    std::string path = route.substr(space + 1);
    // Placeholders become the real device and a key nobody stored, e.g.
    // "/v1/devices/{id}/calls/{key}" turns into "/v1/devices/default/calls/nothing".
    if (const size_t id = path.find("{id}"); id != std::string::npos)
      path.replace(id, 4, "default");
    if (const size_t key = path.find("{key}"); key != std::string::npos)
      path.replace(key, 5, "nothing");
    // The only route starting with 'p' is the POST one, sent an empty object; all others are plain
    // GETs.
    const auto r = route[0] == 'p' ? FServe->Client().Post(path.c_str(), "{}", "application/json")
                                   : FServe->Get(path);
    ASSERT_TRUE(r);
    EXPECT_NE(r->status, 405);
    // A 404 is accepted only as the unknown-key problem for the made-up key, never as a missing
    // route.
    if (r->status == 404) {
      EXPECT_EQ(Body(r)["type"], "urn:tarnEq:korund:problem:unknown-key");
    }
  }
}

}  // namespace
}  // namespace korund::test
