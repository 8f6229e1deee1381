// Keeps the journal from growing without bound: finished queries older than the days kept are
// dropped when the service starts and once a day after; documents are never dropped.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace korund {

class TJournal;

class TJournalRetention {
 public:
  // Drops what is due now, then starts the daily round.
  TJournalRetention(TJournal& journal, int keepDays);
  ~TJournalRetention();
  TJournalRetention(const TJournalRetention&) = delete;
  TJournalRetention& operator=(const TJournalRetention&) = delete;

 private:
  void DropDue();

  TJournal& FJournal;
  const int FKeepDays;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;
};

}  // namespace korund
