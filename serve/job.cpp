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
  return "queued";
}

TJobState JobStateFromName(const std::string& name) {
  for (TJobState s :
       {TJobState::jsQueued, TJobState::jsRunning, TJobState::jsDone, TJobState::jsFailed})
    if (name == JobStateName(s)) return s;
  throw Exception("Журнал: неизвестное состояние задания \"" + name + "\"");
}

nlohmann::json TStorageNote::ToJson() const {
  return {{"last_document", LastDocument},
          {"shift", Shift},
          {"deposits", Deposits},
          {"withdrawals", Withdrawals}};
}

std::optional<TStorageNote> TStorageNote::FromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  TStorageNote note;
  note.LastDocument = j.value("last_document", int64_t{-1});
  note.Shift = j.value("shift", int64_t{-1});
  note.Deposits = j.value("deposits", int64_t{-1});
  note.Withdrawals = j.value("withdrawals", int64_t{-1});
  return note;
}

nlohmann::ordered_json TJob::ToJson() const {
  nlohmann::ordered_json j;
  j["key"] = Key;
  j["state"] = JobStateName(State);
  j["method"] = Method;
  if (Finished()) {
    j["result"] = Result;
    j["out"] = nlohmann::ordered_json::parse(OutText);
    j["code"] = Code;
    j["description"] = Description;
    if (Settled) j["settled"] = true;
    if (Unrecorded) j["unrecorded"] = true;
  }
  return j;
}

}  // namespace korund
