// The journal under the real service: a damaged journal stops it before anything is printed, an
// outcome that cannot be written is answered as such at once and holds the device, and a
// journal of a million rows is opened, pruned and served.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <future>
#include <thread>

#include "journal_file.h"
#include "serve_process.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

class JournalServiceTest : public ServeFixture {
 protected:
  void Sql(const std::string& sql) { RunSql(FServe->Journal().string(), sql); }
  int64_t Rows() { return SqlNumber(FServe->Journal().string(), "SELECT count(*) FROM jobs"); }
  // Files the service may write grow no further than `bytes` (RLIM_INFINITY: as far as the
  // hard limit lets them).
  void LimitFileSize(rlim_t bytes) {
    rlimit limit{};
    ASSERT_EQ(prlimit(FServe->Pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = std::min(bytes, limit.rlim_max);
    ASSERT_EQ(prlimit(FServe->Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  }
  json Device() { return Body(FServe->Get("/v1/devices"))[0]; }
  size_t TapeCount(const std::string& what) {
    const std::string tape = FRegister->TapeText();
    size_t n = 0;
    for (size_t at = tape.find(what); at != std::string::npos; at = tape.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(JournalServiceTest, ADamagedKeyIndexStopsTheServiceBeforeAnythingRuns) {
  ASSERT_TRUE(StartServe());
  ASSERT_EQ(FServe->Call("default", "PrintText", json::array({"раз"}), "done-1")->status, 200);
  FServe->Kill(SIGTERM);
  EmptyKeyIndex(FServe->Journal().string());  // while the service is stopped

  const uint64_t frames = FRegister->Server().Statistics().Frames;
  EXPECT_FALSE(StartServe());
  EXPECT_EQ(FServe->ExitCode(), 2);
  EXPECT_EQ(FRegister->Server().Statistics().Frames, frames);  // the register was not touched
  EXPECT_EQ(TapeCount("раз"), 1u);
}

TEST_F(JournalServiceTest, AnOutcomeThatCannotBeWrittenAnswers500AtOnceAndPausesTheDevice) {
  ASSERT_TRUE(StartServe());
  ASSERT_EQ(FServe->Call("default", "OpenDay", json::parse(R"(["1", "Кассир"])"))->status, 200);
  FRegister->Server().SetReplyDelay(1500ms, "31");  // the receipt's close answers late
  auto waiting = std::async(std::launch::async, [this] {
    httplib::Client client("127.0.0.1", FServe->Port());
    client.set_read_timeout(600, 0);
    const json body = {{"method", "PrintReceipt"}, {"in", SaleReceipt("Сыр незаписанный")}};
    return client.Post("/v1/devices/default/calls", {{"Idempotency-Key", "lost-1"}}, body.dump(),
                       "application/json");
  });
  json running;
  for (int i = 0; i < 200 && !(running.is_object() && running.value("state", "") == "running");
       ++i) {
    std::this_thread::sleep_for(20ms);
    running = Body(FServe->Get("/v1/devices/default/calls/lost-1"));
  }
  ASSERT_EQ(running["state"], "running");
  // Nothing more fits into the journal's files: the outcome's write fails.
  const fs::path wal = FServe->Journal().string() + "-wal";
  LimitFileSize(fs::file_size(wal));

  const auto answer = waiting.get();  // at once, not after the client's whole wait
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500) << answer->body;
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/problem+json");
  EXPECT_NE(Body(answer)["detail"].get<std::string>().find("верно то, что показывает касса"),
            std::string::npos);
  EXPECT_EQ(FServe->Get("/v1/devices/default/calls/lost-1")->status, 500);
  EXPECT_EQ(
      FServe->Call("default", "PrintReceipt", SaleReceipt("Сыр незаписанный"), "lost-1")->status,
      500);
  EXPECT_TRUE(Device()["paused"].is_string());
  const json status = Body(FServe->Get("/v1/devices/default/status"));
  EXPECT_TRUE(status["paused"].is_string());
  EXPECT_EQ(status["jobs"][0]["check"], true);
  const auto refused = FServe->Call("default", "PrintText", json::array({"после"}), "after-1");
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(TapeCount("после"), 0u);

  // Space returns: the outcome is written, the device takes jobs again.
  LimitFileSize(RLIM_INFINITY);
  for (int i = 0; i < 200 && !Device()["paused"].is_null(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(Device()["paused"].is_null());
  const json job = Body(FServe->Get("/v1/devices/default/calls/lost-1"));
  EXPECT_EQ(job["state"], "done");
  EXPECT_EQ(job["result"], true);
  EXPECT_EQ(FServe->Call("default", "PrintText", json::array({"после"}), "after-1")->status, 200);
  EXPECT_EQ(TapeCount("Сыр незаписанный"), 1u);
  EXPECT_EQ(TapeCount("после"), 1u);
}

// A journal of a million rows (half of them queries older than the days kept) opens, drops the
// old queries, and answers the status and a new call with the newest jobs.
TEST_F(JournalServiceTest, AMillionRowJournalIsPrunedAndServed) {
  ASSERT_TRUE(StartServe());
  FServe->Kill(SIGTERM);
  Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
      "INSERT INTO jobs (device, key, method, indata, state, result, out, queued_at, changes) "
      "SELECT 'default', 'row-' || i, CASE WHEN i % 2 THEN 'GetDateTime' ELSE 'PrintText' END, "
      "'null', 'done', 1, 'null', strftime('%s', 'now') - 30 * 86400 + i / 100000.0, "
      "CASE WHEN i % 2 THEN 0 ELSE 1 END FROM n");
  ASSERT_TRUE(StartServe());
  EXPECT_EQ(Rows(), 500000);
  const auto posted = FServe->Call("default", "PrintText", json::array({"миллион"}), "new-1");
  ASSERT_EQ(posted->status, 200);
  const json status = Body(FServe->Get("/v1/devices/default/status"));
  ASSERT_FALSE(status["jobs"].empty());
  EXPECT_EQ(status["jobs"][0]["key"], "new-1");
  EXPECT_EQ(status["jobs"][1]["key"], "row-1000000");
  EXPECT_EQ(Body(FServe->Get("/v1/devices/default/calls?since=row-999998"))[1]["key"], "new-1");
}

}  // namespace
}  // namespace korund::test
