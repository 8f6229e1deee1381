/*
 * Runs one register on a dedicated thread. Start launches Loop, which builds the driver session in
 * Prepare, enables the device, settles journal jobs left unfinished, and then releases WaitReady.
 * Enqueue and RunOnQueue push closures onto FTasks under FLock; Loop takes them one at a time in
 * arrival order and runs them outside the lock, so every driver call happens on that thread.
 * RunJob wraps RunJournaledJob, which rereads the job from the journal, takes the register's note,
 * calls the driver and writes the outcome back. If the journal refuses a write, FPaused is set and
 * every later job is refused until RecordPending writes the held outcomes.
 */
#include "serve/device_worker.h"

#include <chrono>
#include <cstdio>

#include "cli/driver_session.h"
#include "cli/headless_manager.h"
#include "cli/json_values.h"
#include "core/exception.h"
#include "core/result_codes.h"
#include "fiscal/driver.h"
#include "protocol/device_exception.h"
#include "serve/journal.h"
#include "serve/metrics.h"
#include "serve/settlement.h"

namespace korund {
namespace {

using json = nlohmann::json;

// How long Loop waits for a task before it tries again, on its own, to record, enable or settle.
constexpr std::chrono::seconds kRetryPause{2};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The tax code of positions that name none, as the device's settings give it.
int32_t DefaultTaxCode(const json& settings) {
  const auto code = settings.find("DefTaxCode");
  // A missing or non-integer DefTaxCode gives 0.
  return code != settings.end() && code->is_number_integer() ? code->get<int32_t>() : 0;
}

// For example, PortNumber 3 gives "COM3"; without an integer PortNumber the label is "COM1".
std::string PortName(const json& settings) {
  const auto port = settings.find("PortNumber");
  return "COM" + (port != settings.end() && port->is_number_integer()
                      ? std::to_string(port->get<int>())
                      : std::string("1"));
}

}  // namespace

TDeviceWorker::TDeviceWorker(std::string id, json settings, TJournal& journal,
                             TServeMetrics& metrics, std::mutex& creation)
    : FId(std::move(id)),
      FSettings(std::move(settings)),
      FJournal(journal),
      FMetrics(metrics),
      FCreation(creation) {}

TDeviceWorker::~TDeviceWorker() {
  // Stop joins the thread, so destroying a worker waits for the task in hand to end.
  Stop();
}

void TDeviceWorker::Start() {
  // The thread captures this, so the worker must outlive it until Stop joins.
  FThread = std::thread([this] { Loop(); });
}

void TDeviceWorker::Stop() {
  {
    std::lock_guard guard(FLock);
    // Set under FLock so Loop's wait predicate sees it; tasks still in FTasks are never run, and
    // their jobs stay queued in the journal.
    FStopping = true;
  }
  FWake.notify_all();
  // joinable is false for a worker never started or already joined, so the destructor's second
  // Stop only sets the flag.
  if (FThread.joinable()) FThread.join();
}

void TDeviceWorker::WaitReady() {
  std::unique_lock guard(FLock);
  // FReady is set once, after the first Enable and settlement were tried, whether or not they
  // succeeded.
  FWake.wait(guard, [this] { return FReady; });
}

void TDeviceWorker::Enqueue(const std::string& key) {
  {
    std::lock_guard guard(FLock);
    // Only the key is captured; the job itself is reread from the journal when its turn comes.
    FTasks.push_back([this, key] { RunJob(key); });
  }
  FWake.notify_all();
}

void TDeviceWorker::RunOnQueue(std::function<void(TDriverSession*)> action) {
  {
    std::lock_guard guard(FLock);
    // The session pointer is read on the device thread when the task runs, so it is null if
    // Prepare failed.
    FTasks.push_back([this, action = std::move(action)] { action(FSession.get()); });
  }
  FWake.notify_all();
}

TDeviceSummary TDeviceWorker::Summary() const {
  std::lock_guard guard(FLock);
  return {FId, PortName(FSettings), FEnabled, FLastError, FRunning, FPaused};
}

void TDeviceWorker::SetRunning(std::optional<TRunningJob> job) {
  std::lock_guard guard(FLock);
  FRunning = std::move(job);
}

void TDeviceWorker::SetError(const std::string& text) {
  std::lock_guard guard(FLock);
  FLastError = text;
}

void TDeviceWorker::Loop() {
  Prepare();
  // Enable is tried only with a session, and settlement only once enabled.
  if (FSession && EnsureEnabled()) EnsureSettled();
  {
    std::lock_guard guard(FLock);
    FReady = true;
  }
  FWake.notify_all();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock guard(FLock);
      // Without a connection or with jobs still to settle, the worker tries again now and then
      // on its own, so a register that comes back is settled before anyone asks.
      const bool retry = (FSession && (!FEnabled || !FSettled)) || !FPaused.empty();
      const auto ready = [this] { return FStopping || !FTasks.empty(); };
      // For example, with a session whose Enable failed, the wait ends after at most 2 seconds,
      // and the empty task below triggers another attempt.
      if (retry)
        FWake.wait_for(guard, kRetryPause, ready);
      else
        FWake.wait(guard, ready);
      // Stopping wins over queued tasks.
      if (FStopping) break;
      if (!FTasks.empty()) {
        task = std::move(FTasks.front());
        FTasks.pop_front();
      }
    }
    if (!task) {
      // The same order RunJournaledJob checks: held outcomes first, then enable, then settle.
      if (RecordPending() && FSession && EnsureEnabled()) EnsureSettled();
      continue;
    }
    try {
      // Runs outside FLock so Summary, Enqueue and Stop are not held up by the driver; a throw
      // ends only this task and becomes the last error.
      task();
    } catch (const std::exception& e) {
      SetError(e.what());
    }
  }
  // The register is disabled on the device thread; the non-owning driver pointer is cleared before
  // the session that holds it is released.
  if (FSession) FSession->CallTask("Disable", Variant());
  FDriver = nullptr;
  FSession.reset();
  FManager = TDispatchPtr();
}

void TDeviceWorker::Prepare() {
  try {
    // FCreation is shared with the other workers, so only one driver object is created at a time.
    std::lock_guard guard(FCreation);
    FManager = TDispatchPtr(THeadlessManager::Create(DefaultDataFolder(), stderr));
    FSession = std::make_unique<TDriverSession>(FManager.get(), FId);
    FSession->ApplySettings(FSettings);
    // Every exchange with the register is timed and its line faults counted by kind.
    FDriver = DriverOf(FSession->Object());
    if (!FDriver) throw Exception("Объект драйвера создан не в этом процессе");
    FDriver->Device().SetExchangeObserver(
        [this](std::string_view command, double seconds, TLineFaultKind fault) {
          FMetrics.Exchange(FId, command, seconds, fault);
        });
  } catch (const std::exception& e) {
    // Prepare runs once, so after any failure FSession stays null for the worker's life and jobs
    // fail as not sent.
    FSession.reset();
    FDriver = nullptr;
    SetError(e.what());
  }
}

bool TDeviceWorker::EnsureEnabled() {
  {
    std::lock_guard guard(FLock);
    // FEnabled is set only here, so once Enable succeeds it is not called again.
    if (FEnabled) return true;
  }
  // Called without FLock so Summary is not blocked while the driver works.
  const TTaskResult r = FSession->CallTask("Enable", Variant());
  std::lock_guard guard(FLock);
  FEnabled = r.Ok;
  FLastError = r.Ok ? std::string() : r.Description();
  // Reconnected counts a success only after an earlier success; each failed attempt counts a lost
  // line.
  if (r.Ok && FEverEnabled) FMetrics.Reconnected(FId);
  if (!r.Ok) FMetrics.LineLost(FId);
  FEverEnabled = FEverEnabled || r.Ok;
  return r.Ok;
}

bool TDeviceWorker::EnsureSettled() {
  // Read without FLock: FSettled is touched only on the device thread.
  if (FSettled) return true;
  try {
    // Jobs are settled and written one by one; a throw leaves the remaining ones unfinished and
    // FSettled false, so Loop retries after its pause.
    for (TJob job : FJournal.Unfinished(FId)) {
      const TJob settled = SettleInterrupted(*FDriver, std::move(job), DefaultTaxCode(FSettings));
      FJournal.Finish(settled, true);
      // done when the settled result is true, not_done when the job is known failed, unknown
      // otherwise.
      const char* outcome = settled.Result                         ? "done"
                            : settled.State == TJobState::jsFailed ? "not_done"
                                                                   : "unknown";
      FMetrics.Settled(FId, outcome);
      if (std::string(outcome) == "unknown") FMetrics.JobUnknown(FId);
    }
    FSettled = true;
  } catch (const std::exception& e) {
    SetError(std::string("Сверка прерванных вызовов с ФН не удалась: ") + e.what());
  }
  return FSettled;
}

bool TDeviceWorker::RecordPending() {
  {
    std::lock_guard guard(FLock);
    if (FPaused.empty()) return true;
  }
  // FPaused is cleared only when the journal reports every held outcome written.
  if (!FJournal.RecordPending(FId)) return false;
  std::lock_guard guard(FLock);
  FPaused.clear();
  return true;
}

void TDeviceWorker::RunJob(const std::string& key) {
  try {
    RunJournaledJob(key);
  } catch (const std::exception& e) {
    // The journal refused a write: the job's outcome is held in memory (its waiters see that it
    // is not recorded) and no job runs until it is written, or settled at the next start.
    const std::string text =
        "Исход вызова \"" + key +
        "\" не записан в журнал, устройство не принимает новые вызовы: " + e.what();
    std::lock_guard guard(FLock);
    // A non-empty FPaused makes RecordPending try the journal before any job, and keeps Loop on
    // its retry pause.
    FPaused = text;
    FLastError = text;
  }
}

void TDeviceWorker::RunJournaledJob(const std::string& key) {
  std::optional<TJob> found = FJournal.Find(FId, key);
  // Unknown keys and jobs that are no longer queued are skipped, so a duplicate enqueue does not
  // run a job twice.
  if (!found || found->State != TJobState::jsQueued) return;
  TJob job = std::move(*found);
  // Only register-changing methods are marked running, and only they get an unknown outcome when
  // the call throws.
  const bool changes = ChangesRegister(job.Method);

  // Known not sent: nothing reached the register for this job.
  auto notSent = [&](int32_t code, const std::string& description) {
    job.State = TJobState::jsFailed;
    job.Result = false;
    job.Code = code;
    job.Description = description;
    // For example, code rcNoAnswer gives OutText as a two-element JSON array of that code and the
    // error text.
    job.OutText = json::array({code, description}).dump();
    FJournal.Finish(job, false);
    FMetrics.CallDone(FId, job.Method, code, 0, NowSeconds() - job.QueuedAt);
  };
  // The first check that fails gives the job's code and the current error text as its description.
  if (!RecordPending()) return notSent(rcUnknownError, Summary().Paused);
  if (!FSession) return notSent(rcUnknownError, Summary().LastError);
  if (!EnsureEnabled()) return notSent(rcNoAnswer, Summary().LastError);
  if (!EnsureSettled()) return notSent(rcUnknownError, Summary().LastError);
  DISPID id = 0;
  // The name is resolved before anything reaches the register, so an unsupported method fails as
  // not sent.
  if (FSession->Object()->GetIDsOfNames(&job.Method, 1, &id) != kS_OK)
    return notSent(rcUnknownError, "Драйвер не поддерживает метод \"" + job.Method + "\"");

  // The thin note: what the register shows before the document, by the driver's own reads.
  std::optional<TDocumentNote> note;
  try {
    note = TakeNote(*FDriver, JobDocument(job, DefaultTaxCode(FSettings)));
  } catch (const std::exception& e) {
    if (FailureKindOf(e) == TFailureKind::fkLine) FMetrics.LineLost(FId);
    return notSent(rcUnknownError, e.what());
  }
  // The note is written with the running mark so that settlement after a restart can compare the
  // storage against it.
  if (changes) FJournal.MarkRunning(FId, key, note);

  const auto start = std::chrono::steady_clock::now();
  SetRunning(TRunningJob{key, job.Method, NowSeconds()});
  try {
    // A throw from parsing InText lands in the same catch as a throw from the driver.
    const TTaskResult r = FSession->CallTask(job.Method, JsonToVariant(json::parse(job.InText)));
    job.State = TJobState::jsDone;
    job.Result = r.Ok;
    job.OutText = VariantToJson(r.OutData).dump();
    job.Code = r.Code();
    job.Description = r.Description();
  } catch (const std::exception& e) {
    // The driver answers every failure itself; a call that throws may have stopped anywhere.
    SetRunning(std::nullopt);
    if (!changes) return notSent(rcUnknownError, e.what());
    job = OutcomeUnknown(std::move(job), e.what());
  }
  SetRunning(std::nullopt);
  // This covers only the driver call; the other figure passed to CallDone counts from queueing.
  const double driverSeconds = SecondsSince(start);
  FJournal.Finish(job, changes);
  FMetrics.CallDone(FId, job.Method, job.Code, driverSeconds, NowSeconds() - job.QueuedAt);
  if (FDriver->LastFailureKind() == TFailureKind::fkLine) FMetrics.LineLost(FId);
  if (job.Code == rcResultUnknown) FMetrics.JobUnknown(FId);
  // A successful job clears the last error; a failed one leaves its description.
  SetError(job.Result ? std::string() : job.Description);
}

}  // namespace korund
