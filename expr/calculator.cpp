// TCalculator: evaluates the postfix items with a value stack.
#include "expr/stages.h"

namespace korund {

double TCalculator::calcResult(const TParserStack& AStack) {
  FResultStack.clear();
  FShortOfOperands = false;
  for (const auto& item : AStack) {
    if (!FError.IsNoError()) break;
    switch (item.FTypeStack) {
      case tsValue:
        FResultStack.push_back(item.FValue);
        break;
      case tsOperator:
      case tsFunction:
        Apply(item);
        break;
      case tsVariable:
        if (const TVar* var = FVariables.Find(item.FName)) {
          FResultStack.push_back(var->Value());
        } else {
          FError = TError(ecUnknownName, item.FTextPos);
        }
        break;
      default:
        break;
    }
  }
  if (!FError.IsNoError()) {
    FResultStack.clear();
    return 0;
  }
  if (FResultStack.size() != 1) {
    FError = TError(ecCannotParse, -1);
    FResultStack.clear();
    return 0;
  }
  return FResultStack.back();
}

void TCalculator::Apply(const TParserItem& item) {
  const int32_t c = item.FArgumentsCount;
  // Fewer values than the operation takes: "--3", where the first "neg" leaves before its
  // operand, or items read from a stream.
  if (c < 0 || static_cast<size_t>(c) > FResultStack.size()) {
    FShortOfOperands = true;
    FError = TError(ecCannotParse, item.FTextPos);
    return;
  }
  const TOperator* op = OperationOf(FOperations, item);
  if (op == nullptr || !op->Func()) {
    FError = TError(ecInvalidOperation, item.FTextPos);
    return;
  }
  // The functions read exactly as many arguments as they declare; only items read from a
  // stream can disagree with the table.
  const int32_t n = op->Arguments();
  if (n >= 0 && c != n) {
    FError = TError(c < n ? ecNotEnoughArguments : ecTooManyArguments, item.FTextPos);
    return;
  }
  // The arguments lie on top of the stack in written order.
  const size_t base = FResultStack.size() - static_cast<size_t>(c);
  const std::span<const double> args(FResultStack.data() + base, static_cast<size_t>(c));
  if (const int32_t code = op->Error(args)) {
    FError = TError(code, item.FTextPos);
    return;
  }
  const double result = op->Func()(args);
  FResultStack.resize(base);
  FResultStack.push_back(result);
}

}  // namespace korund
