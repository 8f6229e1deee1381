#include "serve/journal_retention.h"

#include <chrono>
#include <cstdio>

#include "serve/journal.h"

namespace korund {
namespace {

constexpr double kSecondsPerDay = 24 * 60 * 60;

}  // namespace

TJournalRetention::TJournalRetention(TJournal& journal, int keepDays)
    : FJournal(journal), FKeepDays(keepDays) {
  DropDue();
  FThread = std::thread([this] {
    std::unique_lock guard(FLock);
    while (!FWake.wait_for(guard, std::chrono::hours(24), [this] { return FStopping; })) {
      guard.unlock();
      DropDue();
      guard.lock();
    }
  });
}

TJournalRetention::~TJournalRetention() {
  {
    std::lock_guard guard(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TJournalRetention::DropDue() {
  try {
    FJournal.DropQueriesBefore(NowSeconds() - FKeepDays * kSecondsPerDay);
  } catch (const std::exception& e) {
    // A full disk must not stop the service: the queries are dropped on the next round.
    std::fprintf(stderr, "korund serve: %s\n", e.what());
  }
}

}  // namespace korund
