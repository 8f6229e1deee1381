/*
 * Converts jobs and their notes to and from the JSON that the journal and the API use. Job states
 * map to fixed names and back, and an unknown name throws. A note is written by field name and
 * read back only when every field is an integer and the proof lies in range; otherwise it reads as
 * nullopt. ToJson adds the outcome fields only for finished jobs.
 */
#include "serve/job.h"

#include "core/exception.h"

namespace korund {

const char* JobStateName(TJobState state) {
  switch (state) {
    case TJobState::jsQueued:
      return "queued";
    case TJobState::jsRunning:
      return "running";
    case TJobState::jsDone:
      return "done";
    case TJobState::jsFailed:
      return "failed";
  }
  // Reached only for a value outside the enum, which maps to queued.
  return "queued";
}

TJobState JobStateFromName(const std::string& name) {
  // Each state is compared through JobStateName, so the names are defined in one place.
  for (TJobState s :
       {TJobState::jsQueued, TJobState::jsRunning, TJobState::jsDone, TJobState::jsFailed})
    if (name == JobStateName(s)) return s;
  throw Exception("Журнал: неизвестное состояние задания \"" + name + "\"");
}

nlohmann::json NoteToJson(const TDocumentNote& note) {
  return {{"proof", static_cast<int>(note.Proof)},
          {"storage_count", note.StorageCount},
          {"shift", note.ShiftNumber},
          {"cash_count", note.CashCount},
          {"cash_sum", note.CashSum}};
}

std::optional<TDocumentNote> NoteFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  for (const char* field : {"proof", "storage_count", "shift", "cash_count", "cash_sum"})
    if (!j.contains(field) || !j[field].is_number_integer()) return std::nullopt;
  const int proof = j["proof"].get<int>();
  // A proof below pfNothing or above pfCash gives nullopt rather than an enum value outside the
  // range.
  if (proof < static_cast<int>(TProof::pfNothing) || proof > static_cast<int>(TProof::pfCash))
    return std::nullopt;
  TDocumentNote note;
  note.Proof = static_cast<TProof>(proof);
  note.StorageCount = j["storage_count"].get<uint32_t>();
  note.ShiftNumber = j["shift"].get<int32_t>();
  note.CashCount = j["cash_count"].get<uint32_t>();
  note.CashSum = j["cash_sum"].get<int64_t>();
  return note;
}

nlohmann::ordered_json TJob::ToJson() const {
  nlohmann::ordered_json j;
  j["key"] = Key;
  j["state"] = JobStateName(State);
  j["method"] = Method;
  if (Finished()) {
    j["result"] = Result;
    // OutText is parsed so that out appears as JSON rather than as a string.
    j["out"] = nlohmann::ordered_json::parse(OutText);
    j["code"] = Code;
    j["description"] = Description;
    // settled and unrecorded appear only when true.
    if (Settled) j["settled"] = true;
    if (Unrecorded) j["unrecorded"] = true;
  }
  return j;
}

}  // namespace korund
