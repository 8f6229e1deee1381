// A register's state at a glance: read through the driver's own query methods and put together
// with the device's link and its latest jobs into the answer of GET /v1/devices/{id}/status.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/date_time.h"
#include "serve/device_worker.h"
#include "serve/job.h"

namespace korund {

class TDriverSession;

enum class TLinkState { lsUnknown, lsOk, lsUnreachable, lsError };

// What one read of the register showed. Fields past the link are valid only with lsOk.
struct TRegisterStatus {
  TLinkState Link = TLinkState::lsUnknown;
  std::string LinkError;  // why the read failed
  TDateTime ReadAt = 0;   // local time of the read; 0: never read
  bool Busy = false;      // the device was busy with a job: this is the read before
  std::string SerialNumber;
  int DayState = -1;  // as GetFPStateInfo: 0 open, 1 closed, 2 open for more than 24 hours
  bool DocumentOpen = false;
  bool PaperOut = false;
  bool CoverOpen = false;
  bool UnsentRead = false;  // false: the unsent documents' query failed (UnsentError says why)
  std::string UnsentError;
  int UnsentCount = 0;
  TDateTime OldestUnsent = 0;  // date of the first document not passed to the operator
};

// Whether a GetFPStateInfo DayState shows the shift open (for up to or more than 24 hours).
inline bool ShiftOpen(int dayState) {
  return dayState == 0 || dayState == 2;
}

// How old the oldest unsent document may get before the page warns. The fiscal storage stops
// taking documents when the operator has confirmed nothing for 30 days; a warning after three
// days leaves time to fix the shop's connection, the alarm after 25 leaves days to act.
struct TUnsentLimits {
  static constexpr double kWarningDays = 3;
  static constexpr double kCriticalDays = 25;
};

// Reads GetFPStateInfo, then CheckUnsentDocuments. Call on the device's queue only; `session`
// null or `device.Enabled` false answer without touching the register. The driver answers every
// failure, a dead line or a register's refusal, as the same code, so a status query that fails
// counts as the register being out of reach, with the driver's message as the reason.
TRegisterStatus ReadRegisterStatus(TDriverSession* session, const TDeviceSummary& device);

// "ok", "warning" or "critical" for the oldest unsent document's age in days.
const char* UnsentLevel(int count, double ageDays);

// The status answer: device, link, register state, unsent documents with their level, the
// device's last error and whether it is paused, and `jobs` (newest first) with their document
// numbers and whether the operator has to check the register for them. `now` is the local
// time the unsent documents' age is counted to.
nlohmann::ordered_json StatusJson(const TDeviceSummary& device, const TRegisterStatus& status,
                                  const std::vector<TJob>& jobs, TDateTime now);

}  // namespace korund
