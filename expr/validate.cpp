// TValidate: checks the item sequence and completes it for the priority stage.
#include "expr/stages.h"

namespace korund {
namespace {

bool IsOneOf(TTypeStack kind, std::initializer_list<TTypeStack> kinds) {
  for (TTypeStack k : kinds)
    if (kind == k) return true;
  return false;
}

// An item after which a sign is unary and a binary operator has no left operand.
bool OpensOperand(const TParserItem* prev) {
  return prev == nullptr || IsOneOf(prev->FTypeStack, {tsOperator, tsLeftBracket, tsSeparator});
}
bool OpensOperand(bool first, TTypeStack prevKind) {
  return first || IsOneOf(prevKind, {tsOperator, tsLeftBracket, tsSeparator});
}

bool IsSign(const TParserItem& item) {
  return item.FTypeStack == tsOperator && (item.FName == "+" || item.FName == "-");
}

}  // namespace

const TOperator* OperationOf(const TOperatoren& ops, const TParserItem& item) {
  if (item.FOpIndex >= 0 && static_cast<size_t>(item.FOpIndex) < ops.Count()) {
    const TOperator& op = ops[static_cast<size_t>(item.FOpIndex)];
    if (op.Name() == item.FName) return &op;
  }
  return ops.GetOp(item.FName);
}

void TValidate::Prozess() {
  if (!FError.IsNoError()) return;
  CheckBrackets();
  if (!FError.IsNoError()) return;
  FStack.SetArgCount();
  SignsAndImplicitProducts();
  CheckPlacement();
  if (!FError.IsNoError()) return;
  CheckArguments();
}

void TValidate::CheckBrackets() {
  const size_t left = FStack.CountType(tsLeftBracket);
  const size_t right = FStack.CountType(tsRightBracket);
  if (right < left) {
    FError = TError(ecMissingRightBracket, FStack.First(tsLeftBracket)->FTextPos);
  } else if (left < right) {
    FError = TError(ecMissingLeftBracket, FStack.Last(tsRightBracket)->FTextPos);
  }
}

void TValidate::SignsAndImplicitProducts() {
  // One pass over the list. A sign is unary when the item before it in the text (not the one
  // before it after earlier removals) opens an operand: "+" goes, "-" becomes "neg". A product
  // sign goes between a value, variable or closing bracket and a following value, variable,
  // function or opening bracket: 2pi, 2(3+4), (1)(2), 2 3, 2sin(x).
  auto& items = FStack.Items();
  FScratch.clear();
  FScratch.reserve(items.size() + items.size() / 2 + 1);
  TTypeStack prevKind = tsValue;
  for (size_t i = 0; i < items.size(); ++i) {
    TParserItem& item = items[i];
    const bool unary = IsSign(item) && OpensOperand(i == 0, prevKind);
    prevKind = item.FTypeStack;
    if (unary) {
      if (item.FName == "+") continue;
      item.FName = "neg";
      item.FOpIndex = -1;
    }
    if (!FScratch.empty()) {
      const TParserItem& prev = FScratch.back();
      if (IsOneOf(prev.FTypeStack, {tsValue, tsRightBracket, tsVariable}) &&
          IsOneOf(item.FTypeStack, {tsValue, tsFunction, tsLeftBracket, tsVariable})) {
        FScratch.emplace_back("*", prev.FTextPos);
      }
    }
    FScratch.push_back(std::move(item));
  }
  items.swap(FScratch);
}

void TValidate::CheckPlacement() {
  const auto& items = FStack.Items();
  for (size_t i = 0; i < items.size() && FError.IsNoError(); ++i) {
    const TParserItem& item = items[i];
    const TParserItem* prev = i == 0 ? nullptr : &items[i - 1];
    switch (item.FTypeStack) {
      case tsOperator:
        if (OpensOperand(prev)) {
          if (item.FName.size() == 1 &&
              std::string_view("%*/^").find(item.FName[0]) != std::string_view::npos)
            FError = TError(ecOperatorPlacement, item.FTextPos);
        } else if (i + 1 == items.size()) {
          FError = TError(ecOperatorAtEnd, item.FTextPos);
        }
        break;
      case tsRightBracket:
        if (prev && IsOneOf(prev->FTypeStack, {tsOperator, tsFunction, tsSeparator}))
          FError = TError(ecRightBracketPlacement, item.FTextPos);
        break;
      case tsSeparator:
        if (prev == nullptr || IsOneOf(prev->FTypeStack, {tsOperator, tsLeftBracket})) {
          FError = TError(ecSeparatorPlacement, item.FTextPos);
        } else if (prev->FTypeStack == tsSeparator) {
          FError = TError(ecMissingArgument, item.FTextPos);
        }
        break;
      default:
        break;
    }
  }
}

void TValidate::CheckArguments() {
  auto& items = FStack.Items();
  // Operators take what their operation takes; functions keep the arguments counted in the text.
  // An item whose operation is not in the table (an operator character after its operation was
  // renamed) cannot be evaluated.
  for (auto& item : items) {
    if (item.FTypeStack != tsOperator && item.FTypeStack != tsFunction) continue;
    const TOperator* op = OperationOf(FOperations, item);
    if (op == nullptr) {
      FError = TError(ecInvalidOperation, item.FTextPos);
      return;
    }
    item.FOpIndex = static_cast<int32_t>(op - &FOperations[0]);
    if (item.FTypeStack == tsOperator) item.FArgumentsCount = op->Arguments();
  }
  for (size_t i = 0; i < items.size() && FError.IsNoError(); ++i) {
    TParserItem& item = items[i];
    if (item.FTypeStack != tsOperator && item.FTypeStack != tsFunction) continue;
    const int32_t n = FOperations[static_cast<size_t>(item.FOpIndex)].Arguments();
    const int32_t c = item.FArgumentsCount;
    if (n >= 0 && c > n) {
      FError = TError(ecTooManyArguments, item.FTextPos);
    } else if (c < n || (c == 0 && n >= 0)) {
      FError = TError(ecNotEnoughArguments, item.FTextPos);
    } else if (i + 2 < items.size() && items[i + 1].FTypeStack == tsLeftBracket &&
               items[i + 2].FTypeStack == tsRightBracket) {
      // f() counts one argument in the text, but it is empty.
      item.FArgumentsCount = 0;
      FError = TError(ecNotEnoughArguments, item.FTextPos);
    }
  }
}

}  // namespace korund
