// One call of the service's queue as the journal keeps it: what was asked, what the register's
// storage showed before it, and what the driver answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fiscal/settlement.h"

namespace korund {

// queued: accepted, nothing sent yet; running: the worker has taken it (for documents the
// register's note is written); done: the driver answered (result true or false), or the outcome
// was settled from the storage; failed: known not to have reached the register, so the same key
// may run again.
enum class TJobState { jsQueued, jsRunning, jsDone, jsFailed };

const char* JobStateName(TJobState state);
TJobState JobStateFromName(const std::string& name);

// The driver's note before a document as the journal keeps it (its fields by name); nullopt
// for a note of another shape (a journal's from an earlier version).
nlohmann::json NoteToJson(const TDocumentNote& note);
std::optional<TDocumentNote> NoteFromJson(const nlohmann::json& j);

struct TJob {
  int64_t Seq = 0;  // order of arrival across the journal
  std::string Device;
  std::string Key;
  std::string Method;
  std::string InText;  // InData as compact JSON text
  TJobState State = TJobState::jsQueued;
  std::optional<TDocumentNote> Note;
  bool Result = false;
  std::string OutText = "null";
  int32_t Code = 0;
  std::string Description;
  bool Settled = false;  // the outcome came from the register after a restart
  // The outcome is known to the service but could not be written to the journal (not kept in
  // the journal itself): the register is the truth until it is written or settled.
  bool Unrecorded = false;
  double QueuedAt = 0;  // seconds since the epoch, for latency figures

  bool Finished() const { return State == TJobState::jsDone || State == TJobState::jsFailed; }
  // The job as the API shows it.
  nlohmann::ordered_json ToJson() const;
};

}  // namespace korund
