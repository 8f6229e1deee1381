// What the service notes before a job and how it settles a job that a crash or kill left
// unfinished. The driver's table of document kinds says what a method makes and how the
// register proves it; the driver reads the note and the evidence and its settlement function
// decides. The service adds only what a crash adds: where in the job the kill may have fallen.
#pragma once

#include <optional>
#include <string>

#include "fiscal/document_kinds.h"
#include "fiscal/settlement.h"
#include "serve/job.h"

namespace korund {

class TDriver;

// The document the job asks for, as the driver reads its method and InData.
TDocumentAsked JobDocument(const TJob& job, int32_t defaultTaxCode);

// Whether the method may change the register (it makes a document or prints): its job is on
// the disk before its first byte, an exception in it leaves its outcome unknown, and retention
// keeps it.
bool ChangesRegister(const std::string& method);

// The thin note before the document (nullopt: its kind is proved without one). Raises the
// device layer's errors.
std::optional<TDocumentNote> TakeNote(TDriver& driver, const TDocumentAsked& asked);

// The job answered as done, result false, "result unknown" (3011) with `reason`: the register
// may or may not hold its document, and the operator has to look.
TJob OutcomeUnknown(TJob job, const std::string& reason);

// The outcome of a job left queued or running, decided against the register; call it right
// after Enable, before any other job. Raises the device layer's errors when the register cannot
// be read (the job stays unsettled then).
TJob SettleInterrupted(TDriver& driver, TJob job, int32_t defaultTaxCode);

}  // namespace korund
