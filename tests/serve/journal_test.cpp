// The journal on its own: what it refuses to open, how an older file is brought up to date,
// what retention drops, and that admission hands jobs to the queue in the journal's order.
#include "serve/journal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/exception.h"
#include "journal_file.h"

namespace korund::test {
namespace {

namespace fs = std::filesystem;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korund-journal-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
  }
  void TearDown() override { fs::remove_all(FFolder); }
  std::string Path() const { return (FFolder / "journal.db").string(); }

  void Sql(const std::string& sql) { RunSql(Path(), sql); }
  std::string OpenError() {
    try {
      TJournal journal(Path());
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }
  static TJob Asked(const std::string& key, const std::string& method = "PrintText") {
    TJob job;
    job.Device = "default";
    job.Key = key;
    job.Method = method;
    job.InText = "[\"text\"]";
    return job;
  }

  fs::path FFolder;
};

// A journal as the service wrote it before the schema had a version: one finished document.
const char* const kUnversionedJournal = R"(
CREATE TABLE jobs (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, device TEXT NOT NULL, key TEXT NOT NULL,
  method TEXT NOT NULL, indata TEXT NOT NULL, state TEXT NOT NULL, note TEXT,
  result INTEGER NOT NULL DEFAULT 0, out TEXT NOT NULL DEFAULT 'null',
  code INTEGER NOT NULL DEFAULT 0, description TEXT NOT NULL DEFAULT '',
  settled INTEGER NOT NULL DEFAULT 0, queued_at REAL NOT NULL, UNIQUE (device, key));
INSERT INTO jobs (device, key, method, indata, state, result, out, queued_at)
  VALUES ('default', 'old-1', 'PrintReceipt', '[]', 'done', 1, '[1, 2, 2, null]', 1000);
)";

TEST_F(JournalTest, AnOlderJournalIsBroughtUpToDateAndItsFinishedJobsStillAnswer) {
  Sql(kUnversionedJournal);
  {
    TJournal journal(Path());
    TJob job;
    EXPECT_EQ(journal.Admit(Asked("old-1", "PrintReceipt"), true, true, job, [] {}),
              TAdmission::adMismatch);  // same key, other InData: the old record still counts
    const auto found = journal.Find("default", "old-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->State, TJobState::jsDone);
    EXPECT_EQ(found->OutText, "[1, 2, 2, null]");
  }
  EXPECT_EQ(SqlNumber(Path(), "PRAGMA user_version"), kJournalSchemaVersion);
  EXPECT_EQ(SqlNumber(Path(), "SELECT count(*) FROM sqlite_schema WHERE name = 'jobs_device_seq'"),
            1);
  // Rows from before the version are taken for documents: retention never drops them.
  EXPECT_EQ(SqlNumber(Path(), "SELECT changes FROM jobs WHERE key = 'old-1'"), 1);
  EXPECT_EQ(OpenError(), "");  // opening again changes nothing
}

// What the journal refuses to open, each case from a good file of this version.
TEST_F(JournalTest, ADamagedOrNewerJournalIsRefusedAndLeftAsItIs) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string& path)> Spoil;
    const char* Expected;
  };
  const std::vector<TCase> cases = {
      {"written by a later version",
       [](const std::string& path) { RunSql(path, "PRAGMA user_version = 99"); },
       "записан более новой версией программы (версия 99"},
      // The key index loses its entries (its pages swapped with an empty index's): a finished
      // key would no longer be found and would run again.
      {"key index without entries", [](const std::string& path) { EmptyKeyIndex(path); },
       "повреждён"},
      {"not a database",
       [](const std::string& path) {
         fs::remove(path);
         std::ofstream(path) << std::string(8192, 'x');
       },
       "повреждён"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(FFolder);
    fs::create_directories(FFolder);
    {
      TJournal journal(Path());
      for (int i = 0; i < 50; ++i) {
        TJob job;
        journal.Admit(Asked("k" + std::to_string(i)), true, false, job, [] {});
      }
    }
    c.Spoil(Path());
    const auto size = fs::file_size(Path());
    const std::string error = OpenError();
    EXPECT_NE(error.find(c.Expected), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(Path()), size);
  }
}

TEST_F(JournalTest, RetentionDropsOnlyOldFinishedQueries) {
  TJournal journal(Path());
  struct TRow {
    const char* Key;
    bool Changes;
    TJobState State;
    double AgeDays;
    bool Kept;
  };
  const std::vector<TRow> rows = {
      {"old query", false, TJobState::jsDone, 8, false},
      {"old failed query", false, TJobState::jsFailed, 30, false},
      {"recent query", false, TJobState::jsDone, 6, true},
      {"old unfinished query", false, TJobState::jsRunning, 8, true},
      {"old document", true, TJobState::jsDone, 400, true},
      {"old failed document", true, TJobState::jsFailed, 400, true},
  };
  for (const TRow& r : rows) {
    TJob job;
    journal.Admit(Asked(r.Key), r.Changes, false, job, [] {});
    job.State = r.State;
    if (r.State == TJobState::jsRunning)
      journal.MarkRunning(job.Device, job.Key, std::nullopt);
    else
      journal.Finish(job, false);
  }
  for (const TRow& r : rows)
    Sql("UPDATE jobs SET queued_at = " + std::to_string(NowSeconds() - r.AgeDays * 86400) +
        " WHERE key = '" + r.Key + "'");
  EXPECT_EQ(journal.DropQueriesBefore(NowSeconds() - 7 * 86400), 2);
  for (const TRow& r : rows) EXPECT_EQ(journal.Find("default", r.Key).has_value(), r.Kept) << r.Key;
}

// Jobs admitted from many threads reach the queue in the order of their journal numbers, so
// the device runs them in the order the journal shows.
TEST_F(JournalTest, AdmissionHandsJobsToTheQueueInJournalOrder) {
  TJournal journal(Path());
  std::vector<std::string> queue;  // appended by the admission step itself
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < 50; ++i) {
        const std::string key = std::to_string(c) + "-" + std::to_string(i);
        TJob job;
        journal.Admit(Asked(key), true, false, job, [&] { queue.push_back(key); });
      }
    });
  for (auto& t : clients) t.join();
  std::vector<std::string> journalOrder;
  for (const TJob& job : journal.List("default", 0, 1000)) journalOrder.push_back(job.Key);
  EXPECT_EQ(queue, journalOrder);
  EXPECT_EQ(queue.size(), 200u);
}

}  // namespace
}  // namespace korund::test
