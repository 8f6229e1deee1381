// What the service refuses on a request's headers before its body, through the real process:
// bodies that are not JSON, pages of other origins, names in Host that are not its own; the
// cross-origin answers for a page the operator allowed; the modes of the token file and the
// journal.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "emulator/test_register.h"
#include "serve_process.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// BytesToRegister reads the byte count of the virtual register's server, so a test can compare it
// before and after its requests. Own joins a host with the service's current port, the form the
// Host and Origin checks expect.
class ServeSecurityTest : public ServeFixture {
 protected:
  uint64_t BytesToRegister() { return FRegister->Server().Statistics().Bytes; }
  std::string Own(const std::string& host = "127.0.0.1") const {
    return host + ":" + std::to_string(FServe->Port());
  }
};

// All cases run against one service and the register's byte count is taken once before them, so
// any request that reached the device would show in the final comparison.
TEST_F(ServeSecurityTest, RequestsAreRefusedOnTheirHeadersAndNothingReachesTheRegister) {
  ASSERT_TRUE(StartServe());
  const std::string calls = "/v1/devices/default/calls";
  const std::string drawer = R"({"method": "OpenDrawer", "in": []})";
  // An unknown method passes every header check and stops at the router: nothing is printed.
  const std::string harmless = R"({"method": "PrintNothing"})";
  struct TCase {
    const char* What;
    const char* Method;
    std::string Path;
    httplib::Headers Headers;
    std::string ContentType;
    std::string Body;
    int Status;
  };
  const std::vector<TCase> cases = {
      {"text body", "POST", calls, {}, "text/plain", drawer, 415},
      {"form body",
       "POST",
       calls,
       {},
       "application/x-www-form-urlencoded",
       "method=OpenDrawer",
       415},
      {"form body over 8 KiB",
       "POST",
       calls,
       {},
       "application/x-www-form-urlencoded",
       "x=" + std::string(20000, 'a'),
       415},
      {"multipart body", "POST", calls, {}, "multipart/form-data; boundary=x", drawer, 415},
      {"no type", "POST", calls, {}, "", drawer, 415},
      {"JSON in another charset",
       "POST",
       calls,
       {},
       "application/json; charset=koi8-r",
       drawer,
       415},
      {"JSON with its charset",
       "POST",
       calls,
       {},
       "Application/JSON; charset=UTF-8",
       harmless,
       404},
      {"foreign origin",
       "POST",
       calls,
       {{"Origin", "http://127.0.0.2:8080"}},
       "application/json",
       drawer,
       403},
      {"foreign origin reading",
       "GET",
       "/v1/devices",
       {{"Origin", "http://attacker.example"}},
       "",
       "",
       403},
      {"sandboxed page", "POST", calls, {{"Origin", "null"}}, "application/json", drawer, 403},
      {"own origin",
       "POST",
       calls,
       {{"Origin", "http://" + Own()}},
       "application/json",
       harmless,
       404},
      {"another site without origin",
       "GET",
       "/v1/devices",
       {{"Sec-Fetch-Site", "cross-site"}},
       "",
       "",
       403},
      {"a link from another site to the page",
       "GET",
       "/",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}},
       "",
       "",
       200},
      {"the same site", "GET", "/v1/devices", {{"Sec-Fetch-Site", "same-origin"}}, "", "", 200},
      {"rebound name",
       "GET",
       "/v1/devices",
       {{"Host", "rebind.attacker.example:" + std::to_string(FServe->Port())}},
       "",
       "",
       421},
      {"rebound name sending JSON",
       "POST",
       calls,
       {{"Host", "rebind.attacker.example"}},
       "application/json",
       drawer,
       421},
      {"a name starting like loopback",
       "GET",
       "/v1/health",
       {{"Host", "127.0.0.1.attacker.example"}},
       "",
       "",
       421},
      {"localhost", "GET", "/v1/health", {{"Host", Own("localhost")}}, "", "", 200},
      {"IPv6 loopback", "GET", "/v1/health", {{"Host", Own("[::1]")}}, "", "", 200},
      {"without the port", "GET", "/v1/health", {{"Host", "127.0.0.1"}}, "", "", 200},
      {"a port that is no number", "GET", "/v1/health", {{"Host", "127.0.0.1:x"}}, "", "", 421},
      {"preflight of a foreign origin",
       "OPTIONS",
       calls,
       {{"Origin", "http://127.0.0.2:8080"}, {"Access-Control-Request-Method", "POST"}},
       "",
       "",
       403},
      {"number out of range",
       "POST",
       calls,
       {},
       "application/json",
       R"({"method": "PrintText", "in": [1e400]})",
       400},
  };
  const uint64_t before = BytesToRegister();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case opens its own client and sends a hand-built Request, so the listed method, OPTIONS
    // included, and headers such as Host go out as given.
    httplib::Client client("127.0.0.1", FServe->Port());
    httplib::Request request;
    request.method = c.Method;
    request.path = c.Path;
    request.headers = c.Headers;
    // An empty ContentType sends no Content-Type header at all, which the "no type" case needs.
    if (!c.ContentType.empty()) request.set_header("Content-Type", c.ContentType);
    request.body = c.Body;
    const httplib::Result r = client.send(request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.Status) << r->body;
    // Every refusal must be a problem document without Access-Control-Allow-Origin, so a page of
    // another origin cannot read it; the 200 and 404 cases are checked for their status only.
    if (c.Status >= 400) {
      EXPECT_EQ(r->get_header_value("Content-Type"), "application/problem+json");
      EXPECT_EQ(Body(r)["status"], c.Status);
      EXPECT_TRUE(r->get_header_value("Access-Control-Allow-Origin").empty());
    }
  }
  // Equal counts mean that no case, not even the 404 ones that passed every header check, sent a
  // byte to the register.
  EXPECT_EQ(BytesToRegister(), before);

  // A number too large is bad JSON at its place, not a fault of the service.
  const auto r = FServe->Client().Post(calls.c_str(), R"({"in": [1e400], "method": "PrintText"})",
                                       "application/json");
  // This body puts "in" first, so the number takes characters 9 to 13, and the detail names
  // position 13 with an out-of-range reason instead of a fault of the service.
  EXPECT_EQ(Body(r)["detail"], "Неверный JSON в позиции 13: число вне допустимого диапазона");
}

// The answer comes before the body, which may never come: a refused request costs its headers.
TEST_F(ServeSecurityTest, ABodyOfTheWrongTypeIsNeverWaitedFor) {
  ASSERT_TRUE(StartServe());
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(FServe->Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Five seconds bound each recv, so a service that waited for the body ends the read loop with a
  // timeout instead of hanging the test.
  const timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // Only the headers are sent: they announce 900,000 bytes of text/plain that never follow.
  const std::string head = "POST /v1/devices/default/calls HTTP/1.1\r\nHost: " + Own() +
                           "\r\nContent-Type: text/plain\r\nContent-Length: 900000\r\n\r\n";
  ASSERT_EQ(send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  std::string answer;
  char buffer[4096];
  // recv returns 0 once the service closes the connection and -1 on the timeout; either ends the
  // loop.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  close(fd);
  // rfind at position 0 checks that the answer starts with the 415 status line, and Connection:
  // close shows the service drops the connection instead of reading the announced body.
  EXPECT_EQ(answer.rfind("HTTP/1.1 415", 0), 0u) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
}

TEST_F(ServeSecurityTest, AnAllowedOriginGetsItsPreflightAndReadsTheAnswer) {
  const std::string page = "http://pos.shop.example:8080";
  std::vector<std::string> args = RegisterArgs();
  // The origin is given with a trailing slash, yet the answers below echo it without one, so the
  // slash is accepted and dropped.
  args.insert(args.end(), {"--allow-origin", page + "/"});
  ASSERT_TRUE(FServe->Start(args));
  const std::string calls = "/v1/devices/default/calls";

  httplib::Request preflight;
  preflight.method = "OPTIONS";
  preflight.path = calls;
  // The preflight asks for POST with the content-type and idempotency-key headers and for private
  // network access, as a page would before the call below.
  preflight.headers = {{"Origin", page},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "content-type,idempotency-key"},
                       {"Access-Control-Request-Private-Network", "true"}};
  auto r = FServe->Client().send(preflight);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), page);
  // Vary: Origin is needed because the answer differs per origin, so a cache must not hand one
  // origin's answer to another.
  EXPECT_EQ(r->get_header_value("Vary"), "Origin");
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Methods"), "GET, POST");
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"),
            "Content-Type, Idempotency-Key, Prefer, Authorization");
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Private-Network"), "true");

  const httplib::Headers fromPage = {{"Origin", page}, {"Idempotency-Key", "pos-1"}};
  // A real call from the allowed page; it must succeed, and the page's script may read Location
  // and Idempotency-Key.
  r = FServe->Client().Post(calls.c_str(), fromPage, R"({"method": "GetDateTime", "in": []})",
                            "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), page);
  EXPECT_EQ(r->get_header_value("Access-Control-Expose-Headers"), "Location, Idempotency-Key");
  // Its refusals are readable too; the body rule holds for it as for anyone.
  r = FServe->Client().Post(calls.c_str(), fromPage, "{}", "text/plain");
  EXPECT_EQ(r->status, 415);
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), page);
  // Another origin gets neither.
  preflight.headers.erase("Origin");
  preflight.headers.emplace("Origin", "http://pos.shop.example:8081");
  r = FServe->Client().send(preflight);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(r->get_header_value("Access-Control-Allow-Origin").empty());
}

TEST_F(ServeSecurityTest, OffLoopbackOnlyTheAddressAndTheGivenNamesStandInHost) {
  std::vector<std::string> args = RegisterArgs();
  // Listening on all addresses needs a token, and --host-name adds one name that Host may carry
  // besides the address and the loopback names.
  args.insert(args.end(), {"--token-file", TokenFile("host-token").string(), "--host-name",
                           "Kassa-1.shop.example"});
  ASSERT_TRUE(FServe->Start(args, "0.0.0.0"));
  struct TCase {
    std::string Host;
    int Status;
  };
  // The given name matches in any letter case and with any port, e.g. 8700; another name, a name
  // differing in one character and another address all get 421.
  for (const TCase& c : {TCase{Own(), 200}, TCase{"kassa-1.shop.example:8700", 200},
                         TCase{"KASSA-1.SHOP.EXAMPLE", 200}, TCase{Own("localhost"), 200},
                         TCase{"rebind.attacker.example:8700", 421},
                         TCase{"kassa-2.shop.example", 421}, TCase{"192.0.2.7", 421}}) {
    SCOPED_TRACE(c.Host);
    // Every request carries the right token, so the status reflects the Host check alone.
    const auto r = FServe->Client().Get("/v1/devices",
                                        {{"Host", c.Host}, {"Authorization", "Bearer host-token"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.Status);
  }
}

// The start refuses what would leave the service open; the message says what to change.
TEST_F(ServeSecurityTest, BadTokenFilesAndOptionsStopTheStart) {
  const fs::path token = TokenFile("mode-token");
  struct TCase {
    const char* What;
    fs::perms Mode;
    uid_t Owner;  // 0: the test's own user
    std::vector<std::string> Options;
    const char* Message;
  };
  // rw is 0600; each mode case adds one group or others bit, e.g. rw plus group_read is 0640, the
  // figure its expected message quotes.
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  // Every case must stop the start with exit code 2 and an error text containing its Message; the
  // three option cases keep the 0600 mode, so only their option causes the refusal.
  const std::vector<TCase> cases = {
      {"readable by the group", rw | fs::perms::group_read, 0, {}, "(права 0640)"},
      {"readable by anyone", rw | fs::perms::others_read, 0, {}, "(права 0604)"},
      {"writable by the group", rw | fs::perms::group_write, 0, {}, "(права 0620)"},
      {"another user's", rw, 65534, {}, "принадлежит другому пользователю"},
      {"an origin with a path", rw, 0, {"--allow-origin", "http://pos/app"}, "--allow-origin"},
      {"any origin", rw, 0, {"--allow-origin", "*"}, "--allow-origin"},
      {"a wait too long", rw, 0, {"--max-wait", "86400"}, "--max-wait"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The mode is set before each case, so a mode from an earlier case never carries over.
    fs::permissions(token, c.Mode);
    // The chown is tried only when the test runs as root, by the short-circuit; without root, or
    // when it fails, the case is reported and skipped.
    if (c.Owner != 0 && (geteuid() != 0 || chown(token.c_str(), c.Owner, c.Owner) != 0)) {
      std::printf("skipped \"%s\": files of another user need root\n", c.What);
      continue;
    }
    std::vector<std::string> args = RegisterArgs();
    args.insert(args.end(), {"--token-file", token.string()});
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    // A separate process object per case, its stderr captured into the folder, so ErrorText reads
    // this start's message.
    TServeProcess serve(FFolder);
    serve.CaptureErrors();
    EXPECT_FALSE(serve.Start(args, "0.0.0.0"));
    EXPECT_EQ(serve.ExitCode(), 2);
    EXPECT_NE(serve.ErrorText().find(c.Message), std::string::npos) << serve.ErrorText();
    // Ownership goes back to the test's user so that later cases and the final start read a file
    // of their own.
    if (c.Owner != 0) {
      ASSERT_EQ(chown(token.c_str(), geteuid(), getegid()), 0);
    }
  }
  // Mode 0400, readable by the owner alone, is accepted and the service starts on all addresses.
  fs::permissions(token, fs::perms::owner_read);
  std::vector<std::string> args = RegisterArgs();
  args.insert(args.end(), {"--token-file", token.string()});
  EXPECT_TRUE(FServe->Start(args, "0.0.0.0"));
  // Stopped here so that the starts below reuse FServe from a stopped state.
  FServe->Kill(SIGTERM);

  // A credential the service manager handed over is readable through an access list (its group
  // bits show the list's mask): taken as it is, in the credentials folder only.
  const fs::path credentials = FFolder / "credentials";
  fs::create_directory(credentials);
  fs::copy_file(token, credentials / "token");
  // Both copies get mode 0440; only the one inside CREDENTIALS_DIRECTORY must be accepted.
  fs::permissions(credentials / "token", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(token, fs::perms::owner_read | fs::perms::group_read);
  // Set in the test process, the variable is inherited by every service forked after it.
  setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);
  for (const fs::path& file : {credentials / "token", token}) {
    args = RegisterArgs();
    args.insert(args.end(), {"--token-file", file.string()});
    // Start must succeed exactly when the file is the copy inside the credentials folder.
    EXPECT_EQ(FServe->Start(args, "0.0.0.0"), file == credentials / "token") << file;
    FServe->Kill(SIGTERM);
  }
  // Removed so that it reaches neither later tests in this process nor the services they start.
  unsetenv("CREDENTIALS_DIRECTORY");
}

TEST_F(ServeSecurityTest, AStopRightAfterTheStartEndsTheService) {
  // The signal arrives as soon as the service has said where it listens, before or while its
  // loop starts: it ends every time, with status 0.
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    // Start returns only after the service printed its address line, so each SIGTERM lands right
    // at the moment the comment above names.
    ASSERT_TRUE(StartServe());
    FServe->Kill(SIGTERM);
    // Status 0, not kDidNotEnd, shows it ended within Kill's 20-second wait.
    EXPECT_EQ(FServe->ExitCode(), 0);
  }
}

TEST_F(ServeSecurityTest, TheJournalIsTheServiceUsersAlone) {
  // A journal left readable by an earlier version is closed on the next start.
  ASSERT_TRUE(StartServe());
  // The first run creates the journal; after it ends, the journal is opened to group and others,
  // mode 0644.
  FServe->Kill(SIGTERM);
  fs::permissions(FServe->Journal(), fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(StartServe());
  // The call writes to the journal, so the files with the -wal and -shm suffixes are expected to
  // exist for the check below.
  ASSERT_EQ(Body(FServe->Call("default", "PrintText", json::array({"строка"})))["result"], true);
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    struct stat info {};
    ASSERT_EQ(stat((FServe->Journal().string() + suffix).c_str(), &info), 0);
    // Only permission bits are compared: 0600, read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

}  // namespace
}  // namespace korund::test
