// The life of one document on the register as a state machine: the note of what the register
// shows, the open, the lines, the close, the numbers and, when the line is lost from the close
// on, the settlement by the document's identity. One transition step moves it on; every failure
// moves it to its outcome: booked (0 with its own numbers), failed (1001, never left open) or
// unknown (3011 with what the register shows).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fiscal/document_kinds.h"
#include "fiscal/fiscal_params.h"
#include "fiscal/settlement.h"
#include "protocol/commands.h"

namespace korund {

class TDriver;

// What a hook asks of a document.
struct TDocumentPlan {
  TDocumentAsked Asked;
  std::function<void()> Open;   // empty: a document of one command (reports, the correction)
  std::function<void()> Lines;  // empty: nothing between the open and the close
  std::function<void()> Close;  // the command that completes the document
  // The close command's own wait: it bounds the search for the register when settling.
  uint32_t CloseTimeout = kOrdinaryTimeout;
  // Free text: a refused open leaves nothing to cancel, and lines refused by the register or by
  // the driver's own checks are still closed, their error answered after the close.
  bool FreeText = false;
  // The text answered in place of the register's message for a refusal with this code; empty
  // keeps the message.
  std::function<std::string(int deviceCode)> RefusalText;
};

class TDocumentLife {
 public:
  TDocumentLife(TDriver& driver, const TDocumentPlan& plan, TDocumentResult& doc,
                std::string& resultDescription);
  // Runs the document to its outcome and answers its result code. Never throws.
  int32_t Run();

 private:
  enum class TStage { dsOpen, dsLines, dsNote, dsClose, dsNumbers, dsSettle, dsEnd };

  // The one transition: the stage's work, then the next stage; a failure goes to `Failed`.
  void Step();
  void Failed(const std::exception& error);
  // The document did not complete: 1001 with the failure, and what the register may hold open
  // is cancelled (after a lost line once the register is reached again within an ordinary
  // command's wait). A cancel that fails too leaves the next hook's entry step to cancel.
  void Abandon(const std::exception& error);
  void FillNumbers();
  void Settle();
  // 1001 with the error's message (or the plan's text for the refusal).
  void Answer(const std::exception& error);

  TDriver& FDriver;
  const TDocumentPlan& FPlan;
  const TDocumentKindInfo& FInfo;
  TDocumentResult& FDoc;
  std::string& FDescription;
  TStage FStage = TStage::dsOpen;
  int32_t FCode = 0;
  TDocumentNote FNote;
  bool FCloseAnswered = false;
  // The failure that led to the settlement: answered when the document was not booked.
  std::string FFailure;
  // Free text: the error of its lines, answered once the document is closed.
  std::optional<std::pair<int32_t, std::string>> FLinesError;
};

}  // namespace korund
