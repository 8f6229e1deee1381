#include "fiscal/document_life.h"

#include "core/clock.h"
#include "core/result_codes.h"
#include "fiscal/driver.h"
#include "link/deadline.h"

namespace korund {
namespace {

// Between two attempts to reach the register while the line stays lost.
constexpr auto kRetryPause = std::chrono::milliseconds(200);

TDeadline CommandWait(const TDevice& device, uint32_t timeout) {
  return TDeadline(static_cast<int64_t>(timeout * device.TimeoutScale()));
}

// Runs `attempt` until it succeeds, fails other than on the line, or `deadline` passes; a lost
// line drops the session before the next attempt. The last failure escapes.
template <class F>
auto WhileLineLost(const TDeadline& deadline, const std::function<void()>& loseSession,
                   F&& attempt) {
  for (;;) {
    try {
      return attempt();
    } catch (const std::exception& e) {
      if (!IsLineFault(e)) throw;
      loseSession();
      if (deadline.Expired()) throw;
    }
    Clock().Sleep(kRetryPause);
  }
}

}  // namespace

int32_t TDriver::RunDocument(const TDocumentPlan& plan, TDocumentResult& doc,
                             std::string& resultDescription) {
  return TDocumentLife(*this, plan, doc, resultDescription).Run();
}

TDocumentLife::TDocumentLife(TDriver& driver, const TDocumentPlan& plan, TDocumentResult& doc,
                             std::string& resultDescription)
    : FDriver(driver),
      FPlan(plan),
      FInfo(DocumentKindInfo(plan.Asked.Kind)),
      FDoc(doc),
      FDescription(resultDescription) {}

int32_t TDocumentLife::Run() {
  while (FStage != TStage::dsEnd) Step();
  return FCode;
}

void TDocumentLife::Step() {
  try {
    switch (FStage) {
      case TStage::dsOpen:
        if (FPlan.Open) FPlan.Open();
        FStage = TStage::dsLines;
        return;
      case TStage::dsLines:
        if (FPlan.Lines) FPlan.Lines();
        FStage = TStage::dsNote;
        return;
      case TStage::dsNote:
        // Taken after the storage's moment has passed, like every read of the storage.
        FNote = FDriver.DocumentNote(FInfo);
        FStage = TStage::dsClose;
        return;
      case TStage::dsClose:
        FPlan.Close();
        FCloseAnswered = true;
        FStage = TStage::dsNumbers;
        return;
      case TStage::dsNumbers:
        FillNumbers();
        if (FLinesError) {
          FCode = FLinesError->first;
          FDescription = FLinesError->second;
        }
        FStage = TStage::dsEnd;
        return;
      case TStage::dsSettle:
        Settle();
        FStage = TStage::dsEnd;
        return;
      case TStage::dsEnd:
        return;
    }
  } catch (const std::exception& e) {
    Failed(e);
  }
}

void TDocumentLife::Failed(const std::exception& error) {
  const bool line = IsLineFault(error);
  switch (FStage) {
    case TStage::dsOpen:
      // A free-text document the register refused to open leaves nothing to cancel.
      if (FPlan.FreeText && !line) {
        Answer(error);
        FStage = TStage::dsEnd;
        return;
      }
      break;
    case TStage::dsLines:
      if (FPlan.FreeText && !line) {
        Answer(error);
        FLinesError.emplace(FCode, FDescription);
        FStage = TStage::dsNote;
        return;
      }
      break;
    case TStage::dsClose:
    case TStage::dsNumbers:
      // From the close on, a lost line hides whether the register completed the document; so
      // does any failure once the close was answered.
      if (line || FStage == TStage::dsNumbers) {
        Answer(error);
        FFailure = error.what();
        FStage = TStage::dsSettle;
        return;
      }
      break;
    default:
      break;
  }
  Abandon(error);
  FStage = TStage::dsEnd;
}

void TDocumentLife::Answer(const std::exception& error) {
  FCode = FDriver.HookFailure(error, FDescription);
  const auto* refusal = dynamic_cast<const ERegisterRefusal*>(&error);
  if (refusal != nullptr && FPlan.RefusalText) {
    const std::string text = FPlan.RefusalText(refusal->DeviceCode());
    if (!text.empty()) FDescription = text;
  }
}

void TDocumentLife::Abandon(const std::exception& error) {
  Answer(error);
  FDriver.FDocumentMayBeOpen = true;
  try {
    if (FDriver.FSessionLost) {
      // A late reply may still be on its way: the port is opened afresh, and the register is
      // sought for an ordinary command's wait. Starting the session cancels what is open.
      WhileLineLost(
          CommandWait(*FDriver.FDevice, kOrdinaryTimeout), [this] { FDriver.LoseSession(); },
          [this] {
            FDriver.LoseSession();
            return FDriver.StartSession();
          });
    } else {
      FDriver.CancelOpenDocument();
    }
    FDriver.FDocumentMayBeOpen = false;
  } catch (const std::exception& e) {
    // The real cause is what the host needs; the next hook's entry step cancels.
    if (IsLineFault(e)) FDriver.LoseSession();
  }
}

void TDocumentLife::FillNumbers() {
  switch (FInfo.Numbers) {
    case TAnswerNumbers::anStorage:
      FDriver.FillDocumentNumbers(FDoc, true);
      break;
    case TAnswerNumbers::anShift:
      FDriver.FillDocumentNumbers(FDoc, false);
      break;
    case TAnswerNumbers::anNone:
      break;
  }
}

void TDocumentLife::Settle() {
  TDocumentEvidence evidence;
  bool cancelled = false;
  try {
    evidence = WhileLineLost(
        CommandWait(*FDriver.FDevice, FPlan.CloseTimeout), [this] { FDriver.LoseSession(); },
        [&] {
          // Starting afresh drops a late reply and cancels a document the register still holds
          // open: one whose close never arrived, so it was not completed.
          if (FDriver.FSessionLost && FDriver.StartSession()) cancelled = true;
          TDocumentEvidence read;
          read.OpenDocumentCancelled = cancelled;
          FDriver.ReadEvidenceInto(FInfo, read);
          return read;
        });
  } catch (const std::exception& e) {
    if (FInfo.Proof == TProof::pfOpenDocument) {
      // Nothing was booked either way: the failure is answered, and the next hook's entry
      // step cancels what is still open.
      FDescription = FFailure;
      FCode = rcUnknownError;
      return;
    }
    FDescription = GetEquipmentErrorDescription(rcResultUnknown) + "\r\n" + e.what();
    FCode = rcResultUnknown;
    return;
  }
  const TSettlement settled = SettleDocument(FPlan.Asked, FNote, evidence, FCloseAnswered);
  switch (settled.Outcome) {
    case TSettled::stBooked:
      if (FInfo.Numbers != TAnswerNumbers::anNone) FDoc = settled.Numbers;
      FDescription.clear();
      FCode = rcOk;
      FDriver.FLastFailure = TFailureKind::fkNone;
      return;
    case TSettled::stNotBooked:
      FDescription = FFailure;
      FCode = rcUnknownError;
      return;
    case TSettled::stUnknown:
      FDescription = GetEquipmentErrorDescription(rcResultUnknown) + "\r\n" + settled.View;
      FCode = rcResultUnknown;
      return;
  }
}

}  // namespace korund
