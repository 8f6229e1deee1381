// The service's journal of calls in SQLite (WAL): every job that may change the register is on
// the disk (flushed) before its first byte goes to the register and again with its outcome, so a
// restart finds what was asked and what was answered. Thread-safe: one connection behind one lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serve/job.h"

struct sqlite3;

namespace korund {

// What a POST with an idempotency key finds in the journal.
enum class TAdmission {
  adNew,         // written as queued and handed to the device's queue
  adRecorded,    // finished before with the same payload: answer the recorded outcome
  adInProgress,  // same payload, still queued or running
  adUnrecorded,  // same payload, finished, but its outcome could not be written
  adMismatch     // the key was used with another method or InData
};

// The journal's file as this program writes it. A file of a later version is refused; an
// earlier one is brought up to this version when opened.
inline constexpr int kJournalSchemaVersion = 1;

class TJournal {
 public:
  // Opens or creates the file (and its folder), checks that it is whole and brings its schema
  // up to date. Throws Exception with the reason and what to do: a damaged journal or one of a
  // later version is never written to.
  explicit TJournal(const std::string& path);
  ~TJournal();
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  // Every write survives the service being killed (it is in the system's hands once written).
  // `flush` also waits until it is on the disk, so that it survives a power cut; a write
  // without it reaches the disk with the next flushed one.
  //
  // Looks the key up and, when it is free or its job is known not to have reached the register
  // (state failed), writes the job as queued and calls `enqueue` before any other job is
  // admitted, so the device's queue runs jobs in the journal's order. `job` receives the
  // journal's record. `changesRegister` false marks a query, which retention may drop once
  // finished. A job that the client waits for needs no flush here: the flush before its first
  // byte (MarkRunning) covers it, and a job lost before that was never started.
  TAdmission Admit(const TJob& asked, bool changesRegister, bool flush, TJob& job,
                   const std::function<void()>& enqueue);
  // The worker has taken the job; for documents with the storage note taken just before.
  // Always flushed: it must be on the disk before the job's first byte goes to the register.
  void MarkRunning(const std::string& device, const std::string& key,
                   const std::optional<TDocumentNote>& note);
  // The outcome (state done or failed) and whether it was settled after a restart. Outcomes
  // that change nothing on the register (queries, jobs known not sent) need no flush: losing one
  // in a power cut only lets the same key run again. When the write fails the outcome is kept
  // in memory as unrecorded (waiters are woken and see it so) and the error is thrown.
  void Finish(const TJob& outcome, bool flush);
  // Writes the outcomes kept as unrecorded; true when none of the device's is left.
  bool RecordPending(const std::string& device);

  std::optional<TJob> Find(const std::string& device, const std::string& key);
  // Jobs of a device in arrival order after the job `afterSeq` (0: from the start).
  std::vector<TJob> List(const std::string& device, int64_t afterSeq, int limit);
  // The newest `limit` jobs of a device, newest first.
  std::vector<TJob> Latest(const std::string& device, int limit);
  // Jobs of a device left queued or running, in arrival order.
  std::vector<TJob> Unfinished(const std::string& device);
  // Waits until the job is finished (or its outcome unrecorded) or the deadline passes; the
  // job as it is then.
  std::optional<TJob> WaitFinished(const std::string& device, const std::string& key,
                                   std::chrono::steady_clock::time_point deadline);
  // A number that changes whenever a job of the device is added, starts or finishes (no read
  // of the file).
  uint64_t ChangeMark(const std::string& device);
  // Every wait returns now and later ones at once (the service is stopping).
  void StopWaiting();

  // Drops finished queries admitted before `before` (seconds since the epoch); documents are
  // kept. Works in small steps, so calls go on meanwhile. Returns how many were dropped.
  int64_t DropQueriesBefore(double before);

 private:
  void Exec(const char* sql);
  void CheckWhole();
  void UpgradeSchema();
  // Sets the flush of the writes that follow (the lock held).
  void FlushWrites(bool flush);
  void WriteOutcome(const TJob& outcome);
  std::optional<TJob> FindLocked(const std::string& device, const std::string& key);
  std::vector<TJob> Select(const std::string& sql, const std::string& device, int64_t number,
                           int limit);

  sqlite3* FDb = nullptr;
  std::string FPath;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FStopWaiting = false;
  bool FFlushing = true;
  // Outcomes whose write failed, by (device, key), until written.
  std::map<std::pair<std::string, std::string>, TJob> FUnrecorded;
  std::map<std::string, uint64_t> FChanges;
};

// Seconds since the epoch, for the journal's time stamps.
double NowSeconds();

}  // namespace korund
