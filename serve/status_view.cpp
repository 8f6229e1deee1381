/*
 * Reads a register's state into a TRegisterStatus through the driver session's GetFPStateInfo and
 * CheckUnsentDocuments calls. It then turns that status, the device summary and the newest jobs
 * into the ordered JSON of the status answer. ReadRegisterStatus stops at the first failing query
 * and leaves the later fields at their defaults. StatusJson shows register fields only when the
 * link is ok, and unsent documents only when their query succeeded; otherwise it gives null. Each
 * job entry carries document numbers taken from a finished job's OutData and a check flag for
 * outcomes the operator must verify.
 */
#include "serve/status_view.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cli/driver_session.h"
#include "cli/json_values.h"
#include "core/array_items.h"
#include "core/clock.h"
#include "core/result_codes.h"
#include "serve/journal.h"

namespace korund {
namespace {

using ojson = nlohmann::ordered_json;

// Positions in GetFPStateInfo's OutData.
enum TFPStateIndex : int32_t {
  fpRecState = 2,  // 1: the receipt paper is out
  fpDayState = 5,
  fpCoverOpen = 8,
  fpFPState = 9,  // 2: a document is open
  fpSerialNumber = 10
};

// Empty text becomes JSON null, so the page sees null rather than "" for a missing error or serial
// number.
ojson TextOrNull(const std::string& text) {
  return text.empty() ? ojson() : ojson(text);
}

const char* LinkName(TLinkState link) {
  switch (link) {
    case TLinkState::lsOk:
      return "ok";
    case TLinkState::lsUnreachable:
      return "unreachable";
    case TLinkState::lsError:
      return "error";
    case TLinkState::lsUnknown:
      break;
  }
  return "unknown";
}

// A code outside 0 to 2 gives nullptr, shown as a null shift; an item missing from the state
// answer (-1) ends here too.
const char* ShiftName(int dayState) {
  switch (dayState) {
    case 0:
      return "open";
    case 1:
      return "closed";
    case 2:
      return "over_24h";
  }
  return nullptr;
}

// Shift, receipt and document numbers with the date of a document method's OutData
// ([shift, receipt, document, {"date": ...}]); null for any other answer.
ojson DocumentNumbers(const TJob& job) {
  // Only a finished, successful job can carry numbers; failed or unknown outcomes hold [code,
  // text] instead.
  if (!job.Finished() || !job.Result) return nullptr;
  const ojson out = ojson::parse(job.OutText, nullptr, false);
  // Any other shape, such as a query method's answer, gives null rather than a guessed number.
  if (!out.is_array() || out.size() != 4 || !out[3].is_object() || !out[3].contains("date"))
    return nullptr;
  for (int i = 0; i < 3; ++i)
    if (!out[i].is_number_integer()) return nullptr;
  // A negative number is shown as null; for example, [12, -1, 345, {...}] shows receipt null.
  const auto number = [&](int i) { return out[i].get<int64_t>() < 0 ? ojson() : out[i]; };
  return {{"shift", number(0)},
          {"receipt", number(1)},
          {"document", number(2)},
          {"date", out[3]["date"]}};
}

// Truncates to whole seconds and formats in local time without a zone; the 19-character result
// fits the buffer.
std::string EpochLocalText(double seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

ojson JobJson(const TJob& job) {
  ojson j;
  j["key"] = job.Key;
  j["time"] = EpochLocalText(job.QueuedAt);
  j["method"] = job.Method;
  j["state"] = JobStateName(job.State);
  if (job.Finished()) {
    j["result"] = job.Result;
    j["code"] = job.Code;
    j["description"] = job.Description;
  }
  j["numbers"] = DocumentNumbers(job);
  j["settled"] = job.Settled;
  // The register may or may not hold the job's document: someone has to look at it.
  j["check"] = job.Unrecorded || (job.Finished() && job.Code == rcResultUnknown);
  if (job.Unrecorded) j["unrecorded"] = true;
  return j;
}

}  // namespace

TRegisterStatus ReadRegisterStatus(TDriverSession* session, const TDeviceSummary& device) {
  TRegisterStatus status;
  status.ReadAt = Clock().Now();
  // With no session the link is error, and for a disabled device it is unreachable; both give the
  // device's last error as the reason and send nothing.
  if (session == nullptr || !device.Enabled) {
    status.Link = session == nullptr ? TLinkState::lsError : TLinkState::lsUnreachable;
    status.LinkError = device.LastError;
    return status;
  }
  const TTaskResult state = session->CallTask("GetFPStateInfo", Variant());
  // The driver answers every failure with the same code, so any failed state query counts as
  // unreachable.
  if (!state.Ok) {
    status.Link = TLinkState::lsUnreachable;
    status.LinkError = state.Description();
    return status;
  }
  const Variant& s = state.OutData;
  status.PaperOut = GetArrayItemInt(s, fpRecState, 0) == 1;
  status.DayState = GetArrayItemInt(s, fpDayState, -1);
  status.CoverOpen = GetArrayItemInt(s, fpCoverOpen, 0) == 1;
  status.DocumentOpen = GetArrayItemInt(s, fpFPState, 0) == 2;
  status.SerialNumber = GetArrayItemStr(s, fpSerialNumber, "");

  // The link is ok once the state query has answered, even if the unsent query fails next.
  status.Link = TLinkState::lsOk;

  const TTaskResult unsent = session->CallTask("CheckUnsentDocuments", Variant());
  status.UnsentRead = unsent.Ok;
  // A failed unsent query leaves UnsentCount at 0 and UnsentRead false, which StatusJson shows as
  // unsent null beside the error.
  if (!unsent.Ok) {
    status.UnsentError = unsent.Description();
    return status;
  }
  status.UnsentCount = GetArrayItemInt(unsent.OutData, 0, 0);
  // The oldest date is read only when something is unsent; otherwise OldestUnsent stays 0.
  if (status.UnsentCount > 0) status.OldestUnsent = GetArrayItemDate(unsent.OutData, 1);
  return status;
}

// Thresholds are inclusive: with count 2, an age of 3.0 days gives warning, 25.0 gives critical
// and 2.9 gives ok; no unsent documents is ok at any age.
const char* UnsentLevel(int count, double ageDays) {
  if (count <= 0) return "ok";
  if (ageDays >= TUnsentLimits::kCriticalDays) return "critical";
  if (ageDays >= TUnsentLimits::kWarningDays) return "warning";
  return "ok";
}

ojson StatusJson(const TDeviceSummary& device, const TRegisterStatus& status,
                 const std::vector<TJob>& jobs, TDateTime now) {
  ojson j;
  j["id"] = device.Id;
  j["port"] = device.Port;
  j["link"] = LinkName(status.Link);
  j["link_error"] = TextOrNull(status.LinkError);
  j["read_at"] = status.ReadAt > 0 ? ojson(IsoDate(status.ReadAt)) : ojson();
  j["busy"] = status.Busy;
  // Register fields keep their defaults unless the read reached the register, so they show as null
  // then.
  const bool known = status.Link == TLinkState::lsOk;
  j["serial_number"] = known ? TextOrNull(status.SerialNumber) : ojson();
  const char* shift = known ? ShiftName(status.DayState) : nullptr;
  j["shift"] = shift ? ojson(shift) : ojson();
  j["document_open"] = known ? ojson(status.DocumentOpen) : ojson();
  j["paper"] = known ? ojson(status.PaperOut ? "out" : "ok") : ojson();
  j["cover"] = known ? ojson(status.CoverOpen ? "open" : "closed") : ojson();
  if (known && status.UnsentRead) {
    const bool any = status.UnsentCount > 0;
    // The date difference is used as days, and age_days is cut down to tenths: 3.47 days shows as
    // 3.4.
    const double age = any ? now - status.OldestUnsent : 0;
    j["unsent"] = {{"count", status.UnsentCount},
                   {"oldest", any ? ojson(IsoDate(status.OldestUnsent)) : ojson()},
                   {"age_days", any ? ojson(static_cast<int64_t>(age * 10) / 10.0) : ojson()},
                   {"level", UnsentLevel(status.UnsentCount, age)},
                   {"warning_days", TUnsentLimits::kWarningDays},
                   {"critical_days", TUnsentLimits::kCriticalDays}};
  } else {
    j["unsent"] = nullptr;
  }
  j["unsent_error"] = TextOrNull(status.UnsentError);
  j["last_error"] = TextOrNull(device.LastError);
  if (device.Running) {
    // Clamped at 0 so that a clock step back never shows negative time; shown in whole seconds.
    const double elapsed = std::max(0.0, NowSeconds() - device.Running->Since);
    j["running"] = {{"key", device.Running->Key},
                    {"method", device.Running->Method},
                    {"since", EpochLocalText(device.Running->Since)},
                    {"elapsed_seconds", static_cast<int64_t>(elapsed)}};
  } else {
    j["running"] = nullptr;
  }
  j["paused"] = TextOrNull(device.Paused);
  ojson list = ojson::array();
  for (const TJob& job : jobs) list.push_back(JobJson(job));
  j["jobs"] = std::move(list);
  return j;
}

}  // namespace korund
