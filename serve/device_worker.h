// One configured register as the service runs it: its own driver object on its own thread,
// kept enabled, running the device's jobs one at a time in arrival order. Jobs left unfinished
// by an earlier stop are settled against the register before any new one runs.
//
// Other reads of the device (a status view, say) go through `RunOnQueue`, so they take their
// turn between jobs on the same driver object.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/dispatch.h"

namespace korund {

class TDriver;
class TDriverSession;
class TJournal;
class TServeMetrics;

// The job a device is running now.
struct TRunningJob {
  std::string Key;
  std::string Method;
  double Since = 0;  // seconds since the epoch when the worker took it
};

struct TDeviceSummary {
  std::string Id;
  std::string Port;
  bool Enabled = false;
  std::string LastError;
  std::optional<TRunningJob> Running = std::nullopt;  // the job it runs now, if any
  // Not empty: the device takes no job, because the outcome of one could not be written to the
  // journal (the text says which and why). Cleared once it is written.
  std::string Paused = std::string();
};

class TDeviceWorker {
 public:
  // `settings` as for `korund call --settings`; `creation` serialises the creation of driver
  // objects (registration of the class) across the service's devices.
  TDeviceWorker(std::string id, nlohmann::json settings, TJournal& journal, TServeMetrics& metrics,
                std::mutex& creation);
  ~TDeviceWorker();
  TDeviceWorker(const TDeviceWorker&) = delete;
  TDeviceWorker& operator=(const TDeviceWorker&) = delete;

  // Starts the device's thread: driver, settings, Enable, then the settlement of interrupted jobs.
  void Start();
  // Blocks until the first connection and the settlement of interrupted jobs were tried.
  void WaitReady();
  // Finishes the running job, leaves queued ones in the journal, disables the device.
  void Stop();

  // A job the journal holds as queued.
  void Enqueue(const std::string& key);
  // Runs `action` on the device's thread between jobs (null session: no driver object).
  void RunOnQueue(std::function<void(TDriverSession*)> action);

  TDeviceSummary Summary() const;
  const std::string& Id() const { return FId; }

 private:
  void Loop();
  void Prepare();
  bool EnsureEnabled();
  bool EnsureSettled();
  void RunJob(const std::string& key);
  void RunJournaledJob(const std::string& key);
  void SetError(const std::string& text);
  void SetRunning(std::optional<TRunningJob> job);
  // Writes outcomes kept unrecorded; true (and the device takes jobs again) when none is left.
  bool RecordPending();

  const std::string FId;
  const nlohmann::json FSettings;
  TJournal& FJournal;
  TServeMetrics& FMetrics;
  std::mutex& FCreation;

  // Used on the device's thread only.
  TDispatchPtr FManager;
  std::unique_ptr<TDriverSession> FSession;
  TDriver* FDriver = nullptr;  // the session's driver object
  bool FEverEnabled = false;
  bool FSettled = false;

  mutable std::mutex FLock;  // guards everything below
  std::condition_variable FWake;
  std::deque<std::function<void()>> FTasks;
  bool FStopping = false;
  bool FReady = false;
  bool FEnabled = false;
  std::string FLastError;
  std::optional<TRunningJob> FRunning;
  std::string FPaused;
  std::thread FThread;
};

}  // namespace korund
