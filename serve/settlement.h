// What the service notes before a document and how it settles a job that a crash or kill left
// unfinished: the register's fiscal storage and its closed-document counters are the truth.
// Everything is read through the driver's own query methods on the device's session.
#pragma once

#include <optional>
#include <string>

#include "serve/job.h"

namespace korund {

class TDriverSession;

// How a method's outcome can be told after the fact.
enum class TCallKind {
  ckQuery,   // reads only: running it again is harmless
  ckFiscal,  // a fiscal document: the storage's last document number tells
  ckCash,    // a deposit or withdrawal: the shift's closed cash-document counters tell
  ckPrint    // prints or changes something the register does not count
};

TCallKind ClassifyMethod(const std::string& method);
// Whether the method may change the register (a document, a print, the clock): its job is on
// the disk before its first byte and kept by retention.
bool ChangesRegister(const std::string& method);

// A query the note or the settlement needs was refused; carries the driver's code.
class EQueryFailed : public std::exception {
 public:
  EQueryFailed(int32_t code, std::string description)
      : FCode(code), FDescription(std::move(description)) {}
  int32_t Code() const { return FCode; }
  const char* what() const noexcept override { return FDescription.c_str(); }

 private:
  int32_t FCode;
  std::string FDescription;
};

// Reads what the register shows before a document of this method; nullopt for a method that
// needs no note. Throws EQueryFailed.
std::optional<TStorageNote> TakeNote(TDriverSession& session, const std::string& method);

// The job answered as done, result false, "result unknown" (3011) with `reason`: the register
// may or may not hold its document, and the operator has to look.
TJob OutcomeUnknown(TJob job, const std::string& reason);

// The outcome of a job left queued or running, decided against the register. Throws
// EQueryFailed when the register cannot be read (the job stays unsettled then).
TJob SettleInterrupted(TDriverSession& session, TJob job);

}  // namespace korund
