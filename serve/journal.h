// The service's journal of calls in SQLite (WAL, synchronous FULL): every job is on disk
// before its first byte goes to the register and again with its outcome, so a restart finds
// what was asked and what was answered. Thread-safe: one connection behind one lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serve/job.h"

struct sqlite3;

namespace korund {

// What a POST with an idempotency key finds in the journal.
enum class TAdmission {
  adNew,         // written as queued: the caller enqueues it
  adRecorded,    // finished before with the same payload: answer the recorded outcome
  adInProgress,  // same payload, still queued or running
  adMismatch     // the key was used with another method or InData
};

class TJournal {
 public:
  // Opens or creates the file (and its folder). Throws Exception with the reason.
  explicit TJournal(const std::string& path);
  ~TJournal();
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  // Looks the key up and, when it is free or its job is known not to have reached the register
  // (state failed), writes the job as queued. `job` receives the journal's record.
  TAdmission Admit(const std::string& device, const std::string& key, const std::string& method,
                   const std::string& inText, TJob& job);
  // The worker has taken the job; for documents with the storage note taken just before.
  void MarkRunning(const std::string& device, const std::string& key,
                   const std::optional<TStorageNote>& note);
  // The outcome (state done or failed) and whether it was settled after a restart.
  void Finish(const TJob& outcome);

  std::optional<TJob> Find(const std::string& device, const std::string& key);
  // Jobs of a device in arrival order after the job `afterSeq` (0: from the start).
  std::vector<TJob> List(const std::string& device, int64_t afterSeq, int limit);
  // The newest `limit` jobs of a device, newest first.
  std::vector<TJob> Latest(const std::string& device, int limit);
  // Jobs of a device left queued or running, in arrival order.
  std::vector<TJob> Unfinished(const std::string& device);
  // Waits until the job is finished or the deadline passes; the job as it is then.
  std::optional<TJob> WaitFinished(const std::string& device, const std::string& key,
                                   std::chrono::steady_clock::time_point deadline);
  // Every wait returns now and later ones at once (the service is stopping).
  void StopWaiting();

 private:
  void Exec(const char* sql);
  std::optional<TJob> FindLocked(const std::string& device, const std::string& key);
  std::vector<TJob> Select(const std::string& where, const std::string& device, int64_t number,
                           int limit);

  sqlite3* FDb = nullptr;
  std::string FPath;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FStopWaiting = false;
};

// Seconds since the epoch, for the journal's time stamps.
double NowSeconds();

}  // namespace korund
