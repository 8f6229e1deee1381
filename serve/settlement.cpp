#include "serve/settlement.h"

#include "cli/driver_session.h"
#include "cli/json_values.h"
#include "core/clock.h"
#include "core/result_codes.h"
#include "core/text.h"

namespace korund {
namespace {

using json = nlohmann::json;

// GetLastDocInfo: [DayNum, RecNum, DocumentNum, RecDate, RecType, RecSum].
constexpr int32_t kLastDocShift = 0;
constexpr int32_t kLastDocNumber = 2;
// GetCountersInfo's counters table: closed withdrawals and deposits of the shift.
constexpr int32_t kCountersWithdrawals = 15;
constexpr int32_t kCountersDeposits = 16;

const char* const kNotSentText = "Вызов не выполнен: служба остановилась до его начала";
const char* const kNotPrintedText =
    "Документ не оформлен: работа службы прервалась до его закрытия, ФН его не содержит";
const char* const kInterruptedText = "Работа службы прервалась во время вызова";

Variant Query(TDriverSession& session, const char* method) {
  const TTaskResult r = session.CallTask(method, Variant());
  if (!r.Ok) throw EQueryFailed(r.Code(), std::string(method) + ": " + r.Description());
  return r.OutData.Resolved();
}

int64_t Element(const Variant& array, int32_t index) {
  return array.Array().At(index).AsInt64();
}

TJob Outcome(TJob job, TJobState state, bool result, const json& out, int32_t code,
             const std::string& description) {
  job.State = state;
  job.Result = result;
  job.OutText = out.dump();
  job.Code = code;
  job.Description = description;
  job.Settled = true;
  return job;
}

TJob NotPerformed(TJob job, const char* text) {
  return Outcome(std::move(job), TJobState::jsFailed, false, json::array({rcUnknownError, text}),
                 rcUnknownError, text);
}

TJob Unknown(TJob job, const std::string& reason) {
  job = OutcomeUnknown(std::move(job), reason);
  job.Settled = true;
  return job;
}

TJob Completed(TJob job, const json& out) {
  return Outcome(std::move(job), TJobState::jsDone, true, out, rcOk, "");
}

}  // namespace

TCallKind ClassifyMethod(const std::string& method) {
  for (const char* name : {"OpenDay", "PrintReceipt", "PrintZReport", "PrintCorrectionReceipt",
                           "PrintSettlementsCurrentStatus"})
    if (SameTextAscii(method, name)) return TCallKind::ckFiscal;
  if (SameTextAscii(method, "Encash")) return TCallKind::ckCash;
  for (const char* name : {"GetDeviceInfo", "GetSettings", "CheckHealth", "GetCountersInfo",
                           "GetLastDocInfo", "GetFPStateInfo", "GetDateTime",
                           "CheckUnsentDocuments", "DownloadTemplate", "PrintExtReport"})
    if (SameTextAscii(method, name)) return TCallKind::ckQuery;
  return TCallKind::ckPrint;
}

bool ChangesRegister(const std::string& method) {
  return ClassifyMethod(method) != TCallKind::ckQuery;
}

TJob OutcomeUnknown(TJob job, const std::string& reason) {
  const std::string text = GetEquipmentErrorDescription(rcResultUnknown) + "\r\n" + reason;
  job.State = TJobState::jsDone;
  job.Result = false;
  job.OutText = json::array({rcResultUnknown, text}).dump();
  job.Code = rcResultUnknown;
  job.Description = text;
  return job;
}

namespace {

// The note from an answer of GetLastDocInfo, and the cash counters when the kind needs them.
TStorageNote NoteFrom(TDriverSession& session, TCallKind kind, const Variant& last) {
  TStorageNote note;
  note.LastDocument = Element(last, kLastDocNumber);
  note.Shift = Element(last, kLastDocShift);
  if (kind == TCallKind::ckCash) {
    const Variant counters = Query(session, "GetCountersInfo").Array().At(0);
    note.Deposits = Element(counters, kCountersDeposits);
    note.Withdrawals = Element(counters, kCountersWithdrawals);
  }
  return note;
}

}  // namespace

std::optional<TStorageNote> TakeNote(TDriverSession& session, const std::string& method) {
  const TCallKind kind = ClassifyMethod(method);
  if (kind != TCallKind::ckFiscal && kind != TCallKind::ckCash) return std::nullopt;
  return NoteFrom(session, kind, Query(session, "GetLastDocInfo"));
}

TJob SettleInterrupted(TDriverSession& session, TJob job) {
  const TCallKind kind = ClassifyMethod(job.Method);
  // Nothing goes to the register before the worker marks a job running (documents: with the
  // note), so a queued job was never sent.
  if (job.State == TJobState::jsQueued && kind != TCallKind::ckQuery)
    return NotPerformed(std::move(job), kNotSentText);
  if (kind == TCallKind::ckQuery) return NotPerformed(std::move(job), kInterruptedText);
  if (kind == TCallKind::ckPrint || !job.Note) return Unknown(std::move(job), kInterruptedText);

  const TStorageNote& before = *job.Note;
  const Variant last = Query(session, "GetLastDocInfo");
  const TStorageNote now = NoteFrom(session, kind, last);
  if (kind == TCallKind::ckFiscal) {
    if (now.LastDocument == before.LastDocument)
      return NotPerformed(std::move(job), kNotPrintedText);
    if (now.LastDocument < before.LastDocument)
      return Unknown(std::move(job), "Номер последнего документа ФН меньше записанного");
    // The storage has the document: its numbers as the call would have answered them.
    const json numbers = VariantToJson(last);
    return Completed(std::move(job), json::array({numbers[0], numbers[1], numbers[2], numbers[3]}));
  }
  if (now.Shift != before.Shift)
    return Unknown(std::move(job), "Смена сменилась после прерванного вызова");
  const int64_t cashBefore = before.Deposits + before.Withdrawals;
  const int64_t cashNow = now.Deposits + now.Withdrawals;
  if (cashNow == cashBefore) return NotPerformed(std::move(job), kNotPrintedText);
  if (cashNow < cashBefore)
    return Unknown(std::move(job), "Счётчик кассовых документов меньше записанного");
  return Completed(std::move(job),
                   json::array({now.Shift, -1, -1, VariantToJson(Variant::Date(Clock().Now()))}));
}

}  // namespace korund
