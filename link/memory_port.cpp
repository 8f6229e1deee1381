/*
 * Connects a port and a peer in the same process through two shared byte queues: the port reads
 * ToPort and writes FromPort, and the peer does the reverse. Each queue guards its deque with a
 * mutex and wakes its waiters after every Push. Port writes are taken in full at once, and
 * settings and modem lines are only recorded so they can be inspected.
 */
#include "link/memory_port.h"

#include <algorithm>

namespace korund {

void TByteQueue::Push(std::string_view bytes) {
  {
    std::lock_guard lock(FLock);
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
  }
  // Waiters are notified after the lock is released, so a woken waiter can take the mutex at once.
  FChanged.notify_all();
}

size_t TByteQueue::Pop(char* buffer, size_t capacity) {
  std::lock_guard lock(FLock);
  const size_t n = std::min(capacity, FBytes.size());
  std::copy_n(FBytes.begin(), n, buffer);
  FBytes.erase(FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

std::string TByteQueue::PopWait(size_t capacity, const TDeadline& deadline) {
  // An empty result means the deadline passed with nothing queued.
  if (!WaitNotEmpty(deadline)) return {};
  std::string out(capacity, '\0');
  out.resize(Pop(out.data(), capacity));
  return out;
}

size_t TByteQueue::Size() const {
  std::lock_guard lock(FLock);
  return FBytes.size();
}

void TByteQueue::Clear() {
  std::lock_guard lock(FLock);
  FBytes.clear();
}

bool TByteQueue::WaitNotEmpty(const TDeadline& deadline) {
  std::unique_lock lock(FLock);
  for (;;) {
    if (!FBytes.empty()) return true;
    const int left = deadline.RemainingMs();
    // A negative remaining time counts as no deadline, so the wait has no limit. After each wake
    // the loop checks the queue again, which covers spurious wakeups and timed waits that ran out.
    if (left == 0) return false;
    if (left < 0)
      FChanged.wait(lock);
    else
      FChanged.wait_for(lock, std::chrono::milliseconds(left));
  }
}

bool TMemoryPort::Open(int portNumber) {
  if (!FOpenError.empty()) {
    FLastError = FOpenError;
    return false;
  }
  FPortNumber = portNumber;
  FOpen = true;
  return true;
}

bool TMemoryPort::ConfigureLine(const TLineSettings& settings) {
  FSettings = settings;
  FDtr = settings.FlowControl.FControlDtr != dtrDisable;
  FRts = settings.FlowControl.FControlRts != rtsDisable;
  return true;
}

// Purging output does nothing, because written bytes are already in the peer's queue.
bool TMemoryPort::Purge(bool input, bool) {
  if (input) FLine.ToPort->Clear();
  return true;
}

bool TMemoryPort::BytesWaiting(size_t& count) {
  count = FLine.ToPort->Size();
  return true;
}

TWaitResult TMemoryPort::WaitReadable(const TDeadline& deadline) {
  return FLine.ToPort->WaitNotEmpty(deadline) ? wrReady : wrTimeout;
}

bool TMemoryPort::ReadAvailable(char* buffer, size_t capacity, size_t& got) {
  got = FLine.ToPort->Pop(buffer, capacity);
  return true;
}

bool TMemoryPort::WriteSome(const char* data, size_t size, size_t& written) {
  FLine.FromPort->Push(std::string_view(data, size));
  written = size;
  return true;
}

bool TMemoryPort::SetModemLine(TModemLine line, bool raised) {
  (line == mlDtr ? FDtr : FRts) = raised;
  return true;
}

}  // namespace korund
