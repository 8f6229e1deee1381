/*
 * Keeps a SQLite journal of jobs keyed by device and idempotency key, one row per key. The
 * constructor opens the file, refuses a damaged or newer one, switches to write-ahead logging and
 * brings the schema to kJournalSchemaVersion. Admit, MarkRunning and Finish move a row from queued
 * to running to done or failed, each under FLock and each bumping the device's counter in
 * FChanges; Finish also wakes WaitFinished through FChanged. An outcome whose write failed lives
 * in FUnrecorded and overlays the row in every read until RecordPending writes it. Retention
 * deletes finished queries in batches and releases the lock between them.
 */
#include "serve/journal.h"

#include <sqlite3.h>

#include <filesystem>

#include "core/exception.h"

namespace korund {
namespace {

// The first version's table, as journals written before the schema had a version hold it.
const char* const kJobsTable = R"(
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

// Version 1: a device's jobs by arrival (lists, the status, the unfinished jobs at start), and
// queries told from documents, so that retention drops old queries by their own index. Jobs
// written before are all taken for documents and kept.
const char* const kVersion1 = R"(
ALTER TABLE jobs ADD COLUMN changes INTEGER NOT NULL DEFAULT 1;
CREATE INDEX jobs_device_seq ON jobs (device, seq);
CREATE INDEX jobs_old_queries ON jobs (queued_at) WHERE changes = 0;
)";

// Indexes that hold every row: each must count as many rows as the table. A missing entry in
// the key index would let a finished job's key run again.
const char* const kWholeIndexes[] = {"sqlite_autoindex_jobs_1", "jobs_device_seq"};

// Finished queries dropped per step of retention.
constexpr int kDropStep = 500;

// The order here fixes the column indices that ReadJob reads: seq is 0, device 1, and so on up to
// queued_at at 12, so both must change together.
const char* const kColumns =
    "seq, device, key, method, indata, state, note, result, out, code, description, settled, "
    "queued_at";

// One prepared statement, finalized on scope exit.
class TStatement {
 public:
  // A failed prepare throws from the constructor, so the destructor does not run for that object;
  // the message comes from the connection's last error.
  TStatement(sqlite3* db, const std::string& sql) : FDb(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK) Fail();
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary string such as
  // std::string(index) may be destroyed right after the call. The explicit size keeps any zero
  // bytes inside the text. Parameter indices start at 1, and each Bind returns the statement so
  // binds can be chained.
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
    // SQLITE_ROW gives true and SQLITE_DONE gives false. Any other code, such as a busy database
    // still locked after the busy timeout, throws.
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  // A NULL column comes back as an empty string. The byte count is read after sqlite3_column_text,
  // so it is the length of the text form.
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

// Each index here matches its place in kColumns. A NULL note column leaves job.Note as
// default-constructed. The JSON is parsed with exceptions off, so bad text reaches NoteFromJson as
// a discarded value instead of throwing here. Nonzero integers become true for Result and Settled.
TJob ReadJob(const TStatement& s) {
  TJob job;
  job.Seq = s.Int(0);
  job.Device = s.Text(1);
  job.Key = s.Text(2);
  job.Method = s.Text(3);
  job.InText = s.Text(4);
  job.State = JobStateFromName(s.Text(5));
  if (!s.IsNull(6)) job.Note = NoteFromJson(nlohmann::json::parse(s.Text(6), nullptr, false));
  job.Result = s.Int(7) != 0;
  job.OutText = s.Text(8);
  job.Code = static_cast<int32_t>(s.Int(9));
  job.Description = s.Text(10);
  job.Settled = s.Int(11) != 0;
  job.QueuedAt = s.Real(12);
  return job;
}

}  // namespace

// Wall-clock time with its fraction kept. For example, half a second past a whole second ends in
// .5.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Errors from creating the folder are ignored; a folder that cannot be made shows up as the open
// failure below. SQLITE_OPEN_FULLMUTEX lets SQLite serialize any use of the one connection.
TJournal::TJournal(const std::string& path) : FPath(path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (sqlite3_open_v2(path.c_str(), &FDb,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so the message is taken from it
    // and the handle is closed. A null handle means SQLite could not allocate one.
    const std::string reason = FDb ? sqlite3_errmsg(FDb) : "нет памяти";
    sqlite3_close(FDb);
    FDb = nullptr;
    throw Exception("Не удалось открыть журнал \"" + path + "\": " + reason);
  }
  try {
    // Another connection's lock is waited on for up to 5000 ms before a statement fails as busy.
    sqlite3_busy_timeout(FDb, 5000);
    CheckWhole();
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    UpgradeSchema();
  } catch (...) {
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
}

void TJournal::CheckWhole() {
  const std::string damaged =
      "Журнал \"" + FPath +
      "\" повреждён, служба не запущена (по повреждённому журналу ключ завершённого вызова "
      "мог бы выполниться снова). Отложите файл журнала (вместе с файлами -wal и -shm рядом с "
      "ним) и запустите службу: она начнёт новый журнал; итог прерванных вызовов смотрите в ФН. ";
  std::string problem;
  try {
    TStatement check(FDb, "PRAGMA quick_check(5)");
    while (check.Step())
      if (check.Text(0) != "ok") problem += (problem.empty() ? "" : "; ") + check.Text(0);
    if (problem.empty()) {
      TStatement tables(FDb, "SELECT count(*) FROM sqlite_schema WHERE name = 'jobs'");
      tables.Step();
      // No jobs table means a fresh file, so there is nothing to compare.
      if (tables.Int(0) == 0) return;  // a new journal
      TStatement rows(FDb, "SELECT count(*) FROM jobs NOT INDEXED");
      rows.Step();
      for (const char* index : kWholeIndexes) {
        TStatement exists(FDb, "SELECT count(*) FROM sqlite_schema WHERE name = ?");
        exists.Bind(1, std::string(index)).Step();
        if (exists.Int(0) == 0) continue;  // not yet made by this version
        // The condition makes SQLite walk this index (a bare count may take another one).
        TStatement entries(FDb, std::string("SELECT count(*) FROM jobs INDEXED BY ") + index +
                                    " WHERE device >= ''");
        entries.Step();
        // The assignment replaces any earlier mismatch, so when both indexes differ the message
        // names the last one checked.
        if (entries.Int(0) != rows.Int(0))
          problem = "индекс " + std::string(index) + " содержит " + std::to_string(entries.Int(0)) +
                    " записей из " + std::to_string(rows.Int(0));
      }
    }
  } catch (const Exception& e) {
    problem = e.what();
  }
  if (!problem.empty()) throw Exception(damaged + "Проверка: " + problem);
}

// A file that has never been versioned reads user_version 0, which is SQLite's default. kJobsTable
// uses IF NOT EXISTS, so it creates the table for a new file and does nothing to an old one. Then
// each version step above the file's version runs. For example, a version-0 journal gets the
// changes column with default 1, so its existing rows count as documents.
void TJournal::UpgradeSchema() {
  TStatement read(FDb, "PRAGMA user_version");
  read.Step();
  const int64_t version = read.Int(0);
  if (version > kJournalSchemaVersion)
    throw Exception("Журнал \"" + FPath + "\" записан более новой версией программы (версия " +
                    std::to_string(version) + ", эта программа знает версии до " +
                    std::to_string(kJournalSchemaVersion) +
                    "): служба не запущена, журнал не изменён. Запустите новую версию программы");
  if (version == kJournalSchemaVersion) return;
  // One transaction: a journal is either at its old version or at this one.
  Exec("BEGIN IMMEDIATE");
  try {
    Exec(kJobsTable);
    if (version < 1) Exec(kVersion1);
    // The new version is written inside the same transaction, so it commits together with the
    // schema change or not at all.
    Exec(("PRAGMA user_version = " + std::to_string(kJournalSchemaVersion)).c_str());
    Exec("COMMIT");
  } catch (...) {
    // The result of ROLLBACK is ignored, so the error that caused the rollback is the one
    // rethrown.
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

TJournal::~TJournal() {
  sqlite3_close(FDb);
}

// sqlite3_exec runs every statement in the text in turn, which kVersion1's three statements need.
// The error text belongs to SQLite and is freed after it is copied into the message.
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

// The caller holds FLock. An outcome kept in FUnrecorded wins over the row on disk, because the
// row still holds the state from before the failed write.
std::optional<TJob> TJournal::FindLocked(const std::string& device, const std::string& key) {
  if (const auto kept = FUnrecorded.find({device, key}); kept != FUnrecorded.end()) {
    TJob job = kept->second;
    job.Unrecorded = true;
    return job;
  }
  TStatement s(FDb, std::string("SELECT ") + kColumns + " FROM jobs WHERE device = ? AND key = ?");
  s.Bind(1, device).Bind(2, key);
  if (!s.Step()) return std::nullopt;
  return ReadJob(s);
}

// The whole admission runs under FLock, including enqueue, so two admissions cannot reach the
// device queue in an order different from the journal's. Method and InText are compared first, so
// a reused key with other data is refused whatever its state. A key with a kept unrecorded outcome
// is never run again. Both the re-run of a failed job and a fresh insert return adNew, and job
// then holds the row as read back.
TAdmission TJournal::Admit(const TJob& asked, bool changesRegister, bool flush, TJob& job,
                           const std::function<void()>& enqueue) {
  std::lock_guard guard(FLock);
  FlushWrites(flush);
  if (const auto found = FindLocked(asked.Device, asked.Key)) {
    job = *found;
    if (found->Method != asked.Method || found->InText != asked.InText)
      return TAdmission::adMismatch;
    if (found->Unrecorded) return TAdmission::adUnrecorded;
    if (found->State == TJobState::jsDone) return TAdmission::adRecorded;
    if (found->State != TJobState::jsFailed) return TAdmission::adInProgress;
    // Known not to have reached the register: the same key runs again, last in the queue.
    TStatement s(FDb,
                 "UPDATE jobs SET seq = (SELECT MAX(seq) + 1 FROM jobs), state = 'queued', "
                 "note = NULL, result = 0, out = 'null', code = 0, description = '', "
                 "settled = 0, queued_at = ? WHERE device = ? AND key = ?");
    s.Bind(1, NowSeconds()).Bind(2, asked.Device).Bind(3, asked.Key);
    s.Step();
  } else {
    TStatement s(FDb,
                 "INSERT INTO jobs (device, key, method, indata, state, queued_at, changes) "
                 "VALUES (?, ?, ?, ?, 'queued', ?, ?)");
    s.Bind(1, asked.Device)
        .Bind(2, asked.Key)
        .Bind(3, asked.Method)
        .Bind(4, asked.InText)
        .Bind(5, NowSeconds())
        .Bind(6, int64_t{changesRegister});
    s.Step();
  }
  // The row is read back so that job carries its seq and the column defaults. The dereference
  // relies on the row written just above.
  job = *FindLocked(asked.Device, asked.Key);
  // The mark changes before enqueue, so a watcher of ChangeMark sees the new job even before a
  // worker takes it.
  ++FChanges[asked.Device];
  enqueue();
  return TAdmission::adNew;
}

// The flush is forced whatever mode the last write left. The note is stored as JSON text, or NULL
// when there is none, which ReadJob maps back to an empty note.
void TJournal::MarkRunning(const std::string& device, const std::string& key,
                           const std::optional<TDocumentNote>& note) {
  std::lock_guard guard(FLock);
  FlushWrites(true);
  TStatement s(FDb, "UPDATE jobs SET state = 'running', note = ? WHERE device = ? AND key = ?");
  if (note)
    s.Bind(1, NoteToJson(*note).dump());
  else
    s.BindNull(1);
  s.Bind(2, device).Bind(3, key);
  s.Step();
  ++FChanges[device];
}

// No lock is taken here; Finish and RecordPending call it with FLock held. Booleans are bound as 0
// or 1.
void TJournal::WriteOutcome(const TJob& outcome) {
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

// TWake is built before the guard, so it is destroyed after it: waiters are notified only once
// FLock is released, both on return and on throw. The change mark rises before the write, so it
// moves even when the write fails. A failed write keeps the outcome with Unrecorded false;
// FindLocked and Select set the flag when they read it.
void TJournal::Finish(const TJob& outcome, bool flush) {
  struct TWake {
    std::condition_variable& Changed;
    ~TWake() { Changed.notify_all(); }
  } wake{FChanged};
  std::lock_guard guard(FLock);
  ++FChanges[outcome.Device];
  try {
    FlushWrites(flush);
    WriteOutcome(outcome);
  } catch (...) {
    TJob kept = outcome;
    kept.Unrecorded = false;
    FUnrecorded[{outcome.Device, outcome.Key}] = std::move(kept);
    throw;
  }
}

// Entries are written in map order and erased once written. The first failed write stops the loop
// and returns false, leaving that entry and the device's later ones for another call. The flush is
// forced for each write.
bool TJournal::RecordPending(const std::string& device) {
  std::lock_guard guard(FLock);
  for (auto it = FUnrecorded.begin(); it != FUnrecorded.end();) {
    if (it->first.first != device) {
      ++it;
      continue;
    }
    try {
      FlushWrites(true);
      WriteOutcome(it->second);
    } catch (const Exception&) {
      return false;
    }
    it = FUnrecorded.erase(it);
  }
  return true;
}

std::optional<TJob> TJournal::Find(const std::string& device, const std::string& key) {
  std::lock_guard guard(FLock);
  return FindLocked(device, key);
}

// The fragment must use exactly three parameters, in this order: device, a number and a limit.
// Each row read is replaced by a kept unrecorded outcome for the same key if one exists.
std::vector<TJob> TJournal::Select(const std::string& sql, const std::string& device,
                                   int64_t number, int limit) {
  std::lock_guard guard(FLock);
  TStatement s(FDb, std::string("SELECT ") + kColumns + " FROM jobs " + sql);
  s.Bind(1, device).Bind(2, number).Bind(3, int64_t{limit});
  std::vector<TJob> jobs;
  while (s.Step()) {
    jobs.push_back(ReadJob(s));
    if (const auto kept = FUnrecorded.find({device, jobs.back().Key}); kept != FUnrecorded.end()) {
      jobs.back() = kept->second;
      jobs.back().Unrecorded = true;
    }
  }
  return jobs;
}

std::vector<TJob> TJournal::List(const std::string& device, int64_t afterSeq, int limit) {
  // Seq values start at 1, so afterSeq 0 lists from the first job.
  return Select("WHERE device = ? AND seq > ? ORDER BY seq LIMIT ?", device, afterSeq, limit);
}

std::vector<TJob> TJournal::Latest(const std::string& device, int limit) {
  // INT64_MAX makes seq < ? true for every row. This lets the newest-first query fit Select's
  // fixed three parameters.
  return Select("WHERE device = ? AND seq < ? ORDER BY seq DESC LIMIT ?", device, INT64_MAX, limit);
}

std::vector<TJob> TJournal::Unfinished(const std::string& device) {
  // seq > 0 holds for every row, and SQLite reads a negative LIMIT as no limit, so every queued or
  // running job of the device is returned.
  return Select(
      "WHERE device = ? AND seq > ? AND state IN ('queued', 'running') ORDER BY seq LIMIT ?",
      device, 0, -1);
}

// The loop checks again after each wake, so spurious wakeups and changes on other keys only cause
// another lookup. An unknown key returns nullopt at once. When the deadline passes, the job comes
// back in whatever state it is in.
std::optional<TJob> TJournal::WaitFinished(const std::string& device, const std::string& key,
                                           std::chrono::steady_clock::time_point deadline) {
  std::unique_lock guard(FLock);
  for (;;) {
    auto job = FindLocked(device, key);
    if (!job || job->Finished() || job->Unrecorded || FStopWaiting ||
        std::chrono::steady_clock::now() >= deadline)
      return job;
    FChanged.wait_until(guard, deadline);
  }
}

// operator[] adds a zero entry for a device never seen, so the first call returns 0.
uint64_t TJournal::ChangeMark(const std::string& device) {
  std::lock_guard guard(FLock);
  return FChanges[device];
}

// The flag is set under FLock, so a waiter between its check and its wait cannot miss it. The
// notify follows after the lock is released.
void TJournal::StopWaiting() {
  {
    std::lock_guard guard(FLock);
    FStopWaiting = true;
  }
  FChanged.notify_all();
}

// Each batch takes and releases FLock on its own, so other calls can run between batches. The
// deletes are not flushed; the next flushed write carries them to disk. The loop stops on a batch
// smaller than kDropStep. For example, 1200 due rows take 500, 500 and 200, and the call returns
// 1200. Exactly 1000 rows take a final empty batch.
int64_t TJournal::DropQueriesBefore(double before) {
  int64_t dropped = 0;
  for (;;) {
    std::lock_guard guard(FLock);
    FlushWrites(false);
    // The inner WHERE repeats changes = 0, so the partial index jobs_old_queries can serve a query
    // that INDEXED BY forces onto it. Only done or failed rows are taken, so queued or running
    // queries stay whatever their age.
    TStatement s(FDb,
                 "DELETE FROM jobs WHERE seq IN (SELECT seq FROM jobs INDEXED BY jobs_old_queries "
                 "WHERE changes = 0 AND queued_at < ? AND state IN ('done', 'failed') LIMIT ?)");
    s.Bind(1, before).Bind(2, int64_t{kDropStep});
    s.Step();
    const int64_t n = sqlite3_changes64(FDb);
    dropped += n;
    if (n < kDropStep) return dropped;
  }
}

}  // namespace korund
