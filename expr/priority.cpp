// TPriority: reorders the checked items into postfix order.
#include "expr/stages.h"

namespace korund {

int32_t TPriority::PriorityOf(const TParserItem& item) const {
  // Above every table priority (0 to 255).
  if (item.FExponent) return 256;
  const TOperator* op = OperationOf(FOperations, item);
  return op ? op->Priority() : 0;
}

void TPriority::Prozess() {
  if (!FError.IsNoError()) return;
  FTmpStack.clear();
  FPStack.clear();
  auto moveTop = [this] {
    FPStack.push_back(std::move(FTmpStack.back()));
    FTmpStack.pop_back();
  };
  for (auto& item : FStack.Items()) {
    switch (item.FTypeStack) {
      case tsOperator: {
        // Equal priority leaves first: every operator is left-associative, "^" and "neg" too.
        const int32_t priority = PriorityOf(item);
        while (!FTmpStack.empty() && FTmpStack.back().FTypeStack == tsOperator &&
               PriorityOf(FTmpStack.back()) >= priority)
          moveTop();
        FTmpStack.push_back(std::move(item));
        break;
      }
      case tsFunction:
      case tsLeftBracket:
        FTmpStack.push_back(std::move(item));
        break;
      case tsRightBracket:
        while (!FTmpStack.empty() && FTmpStack.back().FTypeStack != tsLeftBracket) moveTop();
        if (FTmpStack.empty()) {
          // Brackets that balance in number but not in order, such as 1)+(2.
          FError = TError(ecCannotParse, item.FTextPos);
          return;
        }
        FTmpStack.pop_back();
        if (!FTmpStack.empty() && FTmpStack.back().FTypeStack == tsFunction) moveTop();
        break;
      case tsSeparator:
        while (!FTmpStack.empty() && FTmpStack.back().FTypeStack != tsLeftBracket) moveTop();
        break;
      case tsValue:
      case tsVariable:
        FPStack.push_back(std::move(item));
        break;
    }
  }
  while (!FTmpStack.empty()) moveTop();
  FStack.Items().swap(FPStack);
}

}  // namespace korund
