#include "serve/journal.h"

#include <sqlite3.h>

#include <filesystem>

#include "core/exception.h"

namespace korund {
namespace {

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS jobs (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  device TEXT NOT NULL,
  key TEXT NOT NULL,
  method TEXT NOT NULL,
  indata TEXT NOT NULL,
  state TEXT NOT NULL,
  note TEXT,
  result INTEGER NOT NULL DEFAULT 0,
  out TEXT NOT NULL DEFAULT 'null',
  code INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '',
  settled INTEGER NOT NULL DEFAULT 0,
  queued_at REAL NOT NULL,
  UNIQUE (device, key));
)";

const char* const kColumns =
    "seq, device, key, method, indata, state, note, result, out, code, description, settled, "
    "queued_at";

// One prepared statement, finalized on scope exit.
class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& sql) : FDb(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK) Fail();
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(int i, const std::string& text) {
    Check(
        sqlite3_bind_text(FStmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  TStatement& Bind(int i, int64_t n) {
    Check(sqlite3_bind_int64(FStmt, i, n));
    return *this;
  }
  TStatement& Bind(int i, double x) {
    Check(sqlite3_bind_double(FStmt, i, x));
    return *this;
  }
  TStatement& BindNull(int i) {
    Check(sqlite3_bind_null(FStmt, i));
    return *this;
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  std::string Text(int i) const {
    const auto* p = sqlite3_column_text(FStmt, i);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(FStmt, i)))
             : std::string();
  }
  int64_t Int(int i) const { return sqlite3_column_int64(FStmt, i); }
  double Real(int i) const { return sqlite3_column_double(FStmt, i); }
  bool IsNull(int i) const { return sqlite3_column_type(FStmt, i) == SQLITE_NULL; }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Fail();
  }
  [[noreturn]] void Fail() { throw Exception(std::string("Журнал: ") + sqlite3_errmsg(FDb)); }
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

TJob ReadJob(const TStatement& s) {
  TJob job;
  job.Seq = s.Int(0);
  job.Device = s.Text(1);
  job.Key = s.Text(2);
  job.Method = s.Text(3);
  job.InText = s.Text(4);
  job.State = JobStateFromName(s.Text(5));
  if (!s.IsNull(6))
    job.Note = TStorageNote::FromJson(nlohmann::json::parse(s.Text(6), nullptr, false));
  job.Result = s.Int(7) != 0;
  job.OutText = s.Text(8);
  job.Code = static_cast<int32_t>(s.Int(9));
  job.Description = s.Text(10);
  job.Settled = s.Int(11) != 0;
  job.QueuedAt = s.Real(12);
  return job;
}

}  // namespace

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TJournal::TJournal(const std::string& path) : FPath(path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (sqlite3_open_v2(path.c_str(), &FDb,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string reason = FDb ? sqlite3_errmsg(FDb) : "нет памяти";
    sqlite3_close(FDb);
    FDb = nullptr;
    throw Exception("Не удалось открыть журнал \"" + path + "\": " + reason);
  }
  try {
    sqlite3_busy_timeout(FDb, 5000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec(kSchema);
  } catch (...) {
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
}

TJournal::~TJournal() {
  sqlite3_close(FDb);
}

void TJournal::Exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error ? error : sqlite3_errmsg(FDb);
    sqlite3_free(error);
    throw Exception("Журнал \"" + FPath + "\": " + reason);
  }
}

void TJournal::FlushWrites(bool flush) {
  if (flush == FFlushing) return;
  // In write-ahead mode NORMAL still keeps the database whole; it only leaves the flush to the
  // next FULL commit or checkpoint.
  Exec(flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  FFlushing = flush;
}

std::optional<TJob> TJournal::FindLocked(const std::string& device, const std::string& key) {
  TStatement s(FDb, std::string("SELECT ") + kColumns + " FROM jobs WHERE device = ? AND key = ?");
  s.Bind(1, device).Bind(2, key);
  if (!s.Step()) return std::nullopt;
  return ReadJob(s);
}

TAdmission TJournal::Admit(const std::string& device, const std::string& key,
                           const std::string& method, const std::string& inText, TJob& job,
                           bool flush) {
  std::lock_guard guard(FLock);
  FlushWrites(flush);
  if (const auto found = FindLocked(device, key)) {
    job = *found;
    if (found->Method != method || found->InText != inText) return TAdmission::adMismatch;
    if (found->State == TJobState::jsDone) return TAdmission::adRecorded;
    if (found->State != TJobState::jsFailed) return TAdmission::adInProgress;
    // Known not to have reached the register: the same key runs again, last in the queue.
    TStatement s(FDb,
                 "UPDATE jobs SET seq = (SELECT MAX(seq) + 1 FROM jobs), state = 'queued', "
                 "note = NULL, result = 0, out = 'null', code = 0, description = '', "
                 "settled = 0, queued_at = ? WHERE device = ? AND key = ?");
    s.Bind(1, NowSeconds()).Bind(2, device).Bind(3, key);
    s.Step();
  } else {
    TStatement s(FDb,
                 "INSERT INTO jobs (device, key, method, indata, state, queued_at) "
                 "VALUES (?, ?, ?, ?, 'queued', ?)");
    s.Bind(1, device).Bind(2, key).Bind(3, method).Bind(4, inText).Bind(5, NowSeconds());
    s.Step();
  }
  job = *FindLocked(device, key);
  return TAdmission::adNew;
}

void TJournal::MarkRunning(const std::string& device, const std::string& key,
                           const std::optional<TStorageNote>& note) {
  std::lock_guard guard(FLock);
  FlushWrites(true);
  TStatement s(FDb, "UPDATE jobs SET state = 'running', note = ? WHERE device = ? AND key = ?");
  if (note)
    s.Bind(1, note->ToJson().dump());
  else
    s.BindNull(1);
  s.Bind(2, device).Bind(3, key);
  s.Step();
}

void TJournal::Finish(const TJob& outcome, bool flush) {
  {
    std::lock_guard guard(FLock);
    FlushWrites(flush);
    TStatement s(FDb,
                 "UPDATE jobs SET state = ?, result = ?, out = ?, code = ?, description = ?, "
                 "settled = ? WHERE device = ? AND key = ?");
    s.Bind(1, std::string(JobStateName(outcome.State)))
        .Bind(2, int64_t{outcome.Result})
        .Bind(3, outcome.OutText)
        .Bind(4, int64_t{outcome.Code})
        .Bind(5, outcome.Description)
        .Bind(6, int64_t{outcome.Settled})
        .Bind(7, outcome.Device)
        .Bind(8, outcome.Key);
    s.Step();
  }
  FChanged.notify_all();
}

std::optional<TJob> TJournal::Find(const std::string& device, const std::string& key) {
  std::lock_guard guard(FLock);
  return FindLocked(device, key);
}

std::vector<TJob> TJournal::Select(const std::string& where, const std::string& device,
                                   int64_t number, int limit) {
  std::lock_guard guard(FLock);
  TStatement s(FDb, std::string("SELECT ") + kColumns + " FROM jobs WHERE device = ? AND " + where +
                        " ORDER BY seq LIMIT ?");
  s.Bind(1, device).Bind(2, number).Bind(3, int64_t{limit});
  std::vector<TJob> jobs;
  while (s.Step()) jobs.push_back(ReadJob(s));
  return jobs;
}

std::vector<TJob> TJournal::List(const std::string& device, int64_t afterSeq, int limit) {
  return Select("seq > ?", device, afterSeq, limit);
}

std::vector<TJob> TJournal::Latest(const std::string& device, int limit) {
  std::lock_guard guard(FLock);
  TStatement s(FDb, std::string("SELECT ") + kColumns +
                        " FROM jobs WHERE device = ? ORDER BY seq DESC LIMIT ?");
  s.Bind(1, device).Bind(2, int64_t{limit});
  std::vector<TJob> jobs;
  while (s.Step()) jobs.push_back(ReadJob(s));
  return jobs;
}

std::vector<TJob> TJournal::Unfinished(const std::string& device) {
  return Select("state IN ('queued', 'running') AND seq > ?", device, 0, -1);
}

std::optional<TJob> TJournal::WaitFinished(const std::string& device, const std::string& key,
                                           std::chrono::steady_clock::time_point deadline) {
  std::unique_lock guard(FLock);
  for (;;) {
    auto job = FindLocked(device, key);
    if (!job || job->Finished() || FStopWaiting || std::chrono::steady_clock::now() >= deadline)
      return job;
    FChanged.wait_until(guard, deadline);
  }
}

void TJournal::StopWaiting() {
  {
    std::lock_guard guard(FLock);
    FStopWaiting = true;
  }
  FChanged.notify_all();
}

}  // namespace korund
