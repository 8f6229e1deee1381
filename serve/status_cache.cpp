#include "serve/status_cache.h"

#include "serve/device_worker.h"

namespace korund {

TStatusCache::TStatusCache(TDeviceWorker& worker, std::chrono::milliseconds fresh,
                           std::chrono::milliseconds wait)
    : FWorker(worker), FFresh(fresh), FWait(wait) {}

TRegisterStatus TStatusCache::Get(const std::string& mark) {
  std::unique_lock guard(FLock);
  const auto now = std::chrono::steady_clock::now();
  if (FReads > 0 && !FReading && mark == FLastMark && now - FLastAt < FFresh) return FLast;
  const uint64_t before = FReads;
  if (!FReading) {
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
      {
        std::lock_guard done(FLock);
        FLast = std::move(status);
        FLastAt = std::chrono::steady_clock::now();
        FLastMark = mark;
        FReading = false;
        ++FReads;
      }
      FRead.notify_all();
    });
  }
  if (FRead.wait_for(guard, FWait, [&] { return FReads > before; })) return FLast;
  TRegisterStatus stale = FLast;
  stale.Busy = true;
  return stale;
}

}  // namespace korund
