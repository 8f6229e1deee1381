// The service keeps answering while others hold its connections: clients that trickle their
// requests or send nothing, from one address, and calls waiting on a register that does not
// answer. Loopback only: the slow clients use other loopback addresses as their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <future>
#include <thread>

#include "emulator/test_register.h"
#include "serve_process.h"

namespace korund::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connection to the service on 127.0.0.1 from the loopback address `source`.
class TRawClient {
 public:
  TRawClient(const char* source, int port) : FFd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = bind(FFd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                 connect(FFd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    fcntl(FFd, F_SETFL, O_NONBLOCK);
  }
  ~TRawClient() { close(FFd); }
  bool Connected() const { return FConnected; }
  void Send(const std::string& bytes) {
    (void)!send(FFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Whatever came back so far; notes when the service closed the connection.
  std::string Received() {
    char buffer[4096];
    for (ssize_t n; (n = recv(FFd, buffer, sizeof buffer, 0)) != 0;) {
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return FReceived;
        break;
      }
      FReceived.append(buffer, static_cast<size_t>(n));
    }
    if (FClosedAt == Clock::time_point()) FClosedAt = Clock::now();
    return FReceived;
  }
  bool Closed() {
    Received();
    return FClosedAt != Clock::time_point();
  }
  Clock::time_point ClosedAt() const { return FClosedAt; }

 private:
  int FFd;
  bool FConnected = false;
  std::string FReceived;
  Clock::time_point FClosedAt;
};

class ServeAvailabilityTest : public ServeFixture {};

TEST_F(ServeAvailabilityTest, SlowClientsAndWaitingCallsLeaveHealthStatusAndLookUpsAnswering) {
  std::vector<std::string> args = RegisterArgs();
  args.insert(args.end(), {"--max-wait", "16"});
  ASSERT_TRUE(FServe->Start(args));
  const int port = FServe->Port();
  ASSERT_EQ(Body(FServe->Get("/v1/devices/default/status"))["link"], "ok");

  // 32 calls wait on a register that has stopped answering.
  FRegister->Server().SetReplyDelay(60s);
  std::vector<std::future<std::pair<int, std::string>>> calls;
  for (int i = 0; i < 32; ++i)
    calls.push_back(std::async(std::launch::async, [port, i] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      const json body = {{"method", "PrintText"}, {"in", {"строка " + std::to_string(i)}}};
      const auto r = client.Post("/v1/devices/default/calls",
                                 {{"Idempotency-Key", "waiting-" + std::to_string(i)}}, body.dump(),
                                 "application/json");
      return r ? std::make_pair(r->status, r->get_header_value("Location"))
               : std::make_pair(-1, std::string());
    }));

  // 64 clients from one address trickle a request a byte a second; 8 from another send
  // nothing; one more from the first address is over its share.
  const Clock::time_point opened = Clock::now();
  std::vector<std::unique_ptr<TRawClient>> slow, idle;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<TRawClient>("127.0.0.2", port));
    ASSERT_TRUE(slow.back()->Connected());
    slow.back()->Send("G");
  }
  for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<TRawClient>("127.0.0.3", port));
  std::this_thread::sleep_for(500ms);
  TRawClient extra("127.0.0.2", port);
  const std::string trickle = "ET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

  std::chrono::milliseconds slowestHealth{0}, slowestStatus{0}, slowestLookUp{0};
  const auto timed = [](std::chrono::milliseconds& slowest, const std::function<int()>& ask) {
    const auto start = Clock::now();
    const int status = ask();
    slowest = std::max(slowest,
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
    return status;
  };
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  size_t sent = 0;
  for (int round = 0; Clock::now() - opened < 15s; ++round) {
    if (round % 4 == 0) {
      const char byte = trickle[std::min(sent++, trickle.size() - 1)];
      for (auto& s : slow)
        if (!s->Closed()) s->Send(std::string(1, byte));
    }
    for (auto& s : idle) s->Closed();  // notes the time they are closed
    for (auto& s : slow) s->Closed();
    EXPECT_EQ(timed(slowestHealth, [&] { return client.Get("/v1/health")->status; }), 200);
    if (round % 8 == 0) {
      EXPECT_EQ(
          timed(slowestStatus, [&] { return client.Get("/v1/devices/default/status")->status; }),
          200);
      EXPECT_EQ(timed(slowestLookUp,
                      [&] { return client.Get("/v1/devices/default/calls?limit=40")->status; }),
                200);
      EXPECT_NE(timed(slowestLookUp,
                      [&] { return client.Get("/v1/devices/default/calls/waiting-31")->status; }),
                -1);
    }
    std::this_thread::sleep_for(250ms);
  }
  std::printf("slowest answers while held: health %lld ms, status %lld ms, look-up %lld ms\n",
              static_cast<long long>(slowestHealth.count()),
              static_cast<long long>(slowestStatus.count()),
              static_cast<long long>(slowestLookUp.count()));
  EXPECT_LT(slowestHealth, 1s);
  // A busy register's status is its last read, given after two seconds.
  EXPECT_LT(slowestStatus, 3s);
  EXPECT_LT(slowestLookUp, 1s);

  EXPECT_EQ(extra.Received().rfind("HTTP/1.1 503", 0), 0u) << extra.Received();
  // Each request has ten seconds from its first byte; an idle connection five. (Closing is
  // noticed between questions, a status may take two seconds.)
  for (auto& s : slow) {
    ASSERT_TRUE(s->Closed());
    EXPECT_LT(s->ClosedAt() - opened, 13s);
    EXPECT_GT(s->ClosedAt() - opened, 9s);
  }
  for (auto& s : idle) {
    ASSERT_TRUE(s->Closed());
    EXPECT_LT(s->ClosedAt() - opened, 8s);
  }
  // The waiting calls end with their Location at the longest wait.
  for (auto& call : calls) {
    const auto [status, location] = call.get();
    EXPECT_TRUE(status == 200 || (status == 202 && !location.empty())) << status;
  }
  FRegister->Server().SetReplyDelay(0ms);
}

}  // namespace
}  // namespace korund::test
