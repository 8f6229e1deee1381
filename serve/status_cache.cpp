#include "serve/status_cache.h"

#include <algorithm>

#include "serve/device_worker.h"
#include "serve/journal.h"

namespace korund {

TStatusCache::TStatusCache(TDeviceWorker& worker, std::chrono::milliseconds fresh,
                           std::chrono::milliseconds wait, std::function<double()> shiftOpenedAt)
    : FWorker(worker), FFresh(fresh), FWait(wait), FShiftOpenedAt(std::move(shiftOpenedAt)) {}

void TStatusCache::StartRead(const std::string& mark) {
  FReading = true;
  // The read takes its turn between jobs, never between the commands of a document.
  FWorker.RunOnQueue([this, mark](TDriverSession* session) {
    TRegisterStatus status;
    try {
      status = ReadRegisterStatus(session, FWorker.Summary());
    } catch (const std::exception& e) {
      // An answer of an unexpected shape: shown as the reason, and later reads still run.
      status.Link = TLinkState::lsError;
      status.LinkError = e.what();
    }
    const bool open = status.Link == TLinkState::lsOk && ShiftOpen(status.DayState);
    double openedAt = 0;
    if (open && FShiftOpenedAt) {
      bool firstSeen = false;
      {
        std::lock_guard seen(FLock);
        firstSeen = FShiftOpenSince == 0;
      }
      try {
        if (firstSeen) openedAt = FShiftOpenedAt();  // outside the lock: it reads the journal
      } catch (const std::exception&) {
        openedAt = 0;  // an unreadable journal leaves the first read as the shift's start
      }
    }
    {
      std::lock_guard done(FLock);
      FLastAtSeconds = NowSeconds();
      // A read that could not reach the register does not tell that the shift was closed.
      if (status.Link == TLinkState::lsOk) FShiftOpenSince = open ? FShiftOpenSince : 0;
      if (open && FShiftOpenSince == 0)
        FShiftOpenSince = openedAt > 0 ? std::min(openedAt, FLastAtSeconds) : FLastAtSeconds;
      FLast = std::move(status);
      FLastAt = std::chrono::steady_clock::now();
      FLastMark = mark;
      FReading = false;
      ++FReads;
    }
    FRead.notify_all();
  });
}

TStatusReading TStatusCache::Latest(std::chrono::milliseconds refreshAfter) {
  std::lock_guard guard(FLock);
  const bool old = FReads == 0 || std::chrono::steady_clock::now() - FLastAt >= refreshAfter;
  // The read is shown with the jobs mark it had, so a status page still reads anew after a job.
  if (old && !FReading) StartRead(FLastMark);
  TStatusReading reading;
  if (FReads == 0) return reading;
  reading.Status = FLast;
  reading.ReadAtSeconds = FLastAtSeconds;
  reading.ShiftOpenSince = FShiftOpenSince;
  return reading;
}

TRegisterStatus TStatusCache::Get(const std::string& mark) {
  std::unique_lock guard(FLock);
  const auto now = std::chrono::steady_clock::now();
  if (FReads > 0 && !FReading && mark == FLastMark && now - FLastAt < FFresh) return FLast;
  const uint64_t before = FReads;
  if (!FReading) StartRead(mark);
  if (FRead.wait_for(guard, FWait, [&] { return FReads > before; })) return FLast;
  TRegisterStatus stale = FLast;
  stale.Busy = true;
  return stale;
}

}  // namespace korund
