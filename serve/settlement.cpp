/*
 * Settles a journal job that a crash or kill left queued or running. The job ends in one of three
 * ways: not performed (failed, so the same key may run again), done with its document's numbers,
 * or done with the result unknown. SettleInterrupted reads the job's method and InData back into
 * the document asked for and looks up how that kind is proved. It then gives the stored note and
 * the register's fresh evidence to SettleDocument, which decides. Settled and Unknown mark the job
 * settled; OutcomeUnknown alone does not.
 */
#include "serve/settlement.h"

#include "cli/json_values.h"
#include "core/result_codes.h"
#include "fiscal/driver.h"
#include "fiscal/fiscal_params.h"

namespace korund {
namespace {

using json = nlohmann::json;

const char* const kNotSentText = "Вызов не выполнен: служба остановилась до его начала";
const char* const kNotPrintedText =
    "Документ не оформлен: работа службы прервалась до его закрытия";
const char* const kInterruptedText = "Работа службы прервалась во время вызова";
// A document proved only by being closed: after a kill nothing tells a document printed in full
// from one never begun.
const char* const kOpenOrNeverText =
    "Работа службы прервалась во время вызова; открытого документа в регистраторе нет: документ "
    "напечатан полностью или не начат";

// Sets every outcome field together, stores the JSON answer as text, and marks the job settled.
TJob Settled(TJob job, TJobState state, bool result, const json& out, int32_t code,
             const std::string& description) {
  job.State = state;
  job.Result = result;
  job.OutText = out.dump();
  job.Code = code;
  job.Description = description;
  job.Settled = true;
  return job;
}

// Known not to have reached the register, or not booked: the same key may run again.
TJob NotPerformed(TJob job, const std::string& text) {
  // The answer is the error pair [code, text] with rcUnknownError, and the job ends failed rather
  // than unknown.
  return Settled(std::move(job), TJobState::jsFailed, false, json::array({rcUnknownError, text}),
                 rcUnknownError, text);
}

TJob Unknown(TJob job, const std::string& reason) {
  // OutcomeUnknown leaves Settled as it was, so settling sets it here.
  job = OutcomeUnknown(std::move(job), reason);
  job.Settled = true;
  return job;
}

}  // namespace

TDocumentAsked JobDocument(const TJob& job, int32_t defaultTaxCode) {
  // Parsing raises no exception: unreadable InText is judged as an empty Variant.
  const json in = json::parse(job.InText, nullptr, false);
  return DocumentAskedFor(job.Method, in.is_discarded() ? Variant() : JsonToVariant(in),
                          defaultTaxCode);
}

bool ChangesRegister(const std::string& method) {
  return MethodDocumentKind(method) != TDocumentKind::dkNone;
}

std::optional<TDocumentNote> TakeNote(TDriver& driver, const TDocumentAsked& asked) {
  // Kinds proved by storage, shift or cash counters need a note taken before the job; the other
  // kinds need none.
  switch (DocumentKindInfo(asked.Kind).Proof) {
    case TProof::pfStorage:
    case TProof::pfShift:
    case TProof::pfCash:
      return driver.TakeNote(asked.Kind);
    case TProof::pfOpenDocument:
    case TProof::pfNothing:
      break;
  }
  return std::nullopt;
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

TJob SettleInterrupted(TDriver& driver, TJob job, int32_t defaultTaxCode) {
  // Nothing goes to the register before the worker marks a job running (documents: with the
  // note), so a queued job was never sent.
  if (job.State == TJobState::jsQueued) return NotPerformed(std::move(job), kNotSentText);
  const TDocumentAsked asked = JobDocument(job, defaultTaxCode);
  const TDocumentKindInfo& info = DocumentKindInfo(asked.Kind);
  if (asked.Kind == TDocumentKind::dkNone) return NotPerformed(std::move(job), kInterruptedText);
  // A kind that the register cannot prove either way can only end unknown.
  if (info.Proof == TProof::pfNothing) return Unknown(std::move(job), kInterruptedText);

  // Only pfOpenDocument is judged on the register's present state alone, so it gets a note that
  // carries just its proof.
  const bool counted = info.Proof != TProof::pfOpenDocument;
  if (counted && !job.Note) return Unknown(std::move(job), kInterruptedText);
  const TDocumentNote note = counted ? *job.Note : TDocumentNote{info.Proof};
  const TSettlement s = SettleDocument(asked, note, driver.ReadEvidence(asked.Kind), false);
  switch (s.Outcome) {
    case TSettled::stBooked:
      // No open document after a kill cannot tell a fully printed document from one never begun.
      if (!counted) return Unknown(std::move(job), kOpenOrNeverText);
      return Settled(std::move(job), TJobState::jsDone, true,
                     VariantToJson(PackDocumentResult(s.Numbers)), rcOk, "");
    case TSettled::stNotBooked:
      return NotPerformed(std::move(job), std::string(kNotPrintedText) + ": " + s.View);
    case TSettled::stUnknown:
      break;
  }
  return Unknown(std::move(job), s.View);
}

}  // namespace korund
