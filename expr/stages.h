// The four stages an expression goes through: cutting the text into items, checking the item
// sequence, reordering it into postfix order, and evaluating it with a value stack.
//
// The stages share the parser's error record and operation table; each does nothing when the
// record already holds an error. None of them throws, and each runs in time linear in the
// number of items (a bad text cannot make them hang).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "expr/operations.h"
#include "expr/parser_error.h"
#include "expr/parser_item.h"
#include "expr/variables.h"

namespace korund {

// The operation an operator or function item names; uses the item's cached table index when it
// still names the same operation.
const TOperator* OperationOf(const TOperatoren& ops, const TParserItem& item);

class TParser {
 public:
  TParser(TError& error, const TOperatoren& operations) : FError(error), FOperations(operations) {}
  // Appends the items of the text, in text order, to the list; stops at the first error.
  void ExpressionToStack(std::string_view Expression, TParserStack& out);
  // The lower-cased text after the exponent rewrite; error positions count in it.
  const std::string& WorkingText() const { return FExpression; }

 private:
  // Reads the number at the current position; false when there was none or it did not convert
  // (then the error is recorded).
  bool ReadNumber(double& value);
  void ReadName(TParserStack& out);
  void ReadExponent(TParserStack& out);

  TError& FError;
  const TOperatoren& FOperations;
  size_t FParsePosition = 0;  // 0-based here; items and errors get 1-based positions
  std::string FExpression;
  std::string FNumber;
  std::vector<size_t> FExponents;
};

class TProzessbasis {
 public:
  TProzessbasis(TParserStack& stack, TError& error, const TOperatoren& operations)
      : FStack(stack), FError(error), FOperations(operations) {}
  virtual ~TProzessbasis() = default;
  virtual void Prozess() = 0;

 protected:
  TParserStack& FStack;
  TError& FError;
  const TOperatoren& FOperations;
};

// Checks brackets and placement, counts function arguments, turns leading signs into unary
// operators and inserts implicit multiplications.
class TValidate : public TProzessbasis {
 public:
  using TProzessbasis::TProzessbasis;
  void Prozess() override;

 private:
  void CheckBrackets();
  void SignsAndImplicitProducts();
  void CheckPlacement();
  void CheckArguments();

  TParserStack::TItems FScratch;
};

// Reorders the items into postfix order by operator priority; every operator is
// left-associative.
class TPriority : public TProzessbasis {
 public:
  using TProzessbasis::TProzessbasis;
  void Prozess() override;

 private:
  int32_t PriorityOf(const TParserItem& item) const;

  TParserStack::TItems FTmpStack;
  TParserStack::TItems FPStack;
};

class TCalculator {
 public:
  TCalculator(TError& error, const TOperatoren& operations, const TVariables& variables)
      : FVariables(variables), FError(error), FOperations(operations) {}
  // The value of the postfix items; 0 with the error recorded when the evaluation fails.
  // Functions bound to variables or custom operations are called here; what they throw passes.
  double calcResult(const TParserStack& AStack);
  // The last evaluation stopped because an operation found fewer values than it takes ("--3").
  // It is recorded as "Cannot parse" at the operation, but it is no answer of the arithmetic:
  // callers that print numbers treat it as a failed expression, not as a result of 0.
  bool ShortOfOperands() const { return FShortOfOperands; }

 private:
  void Apply(const TParserItem& item);

  bool FShortOfOperands = false;
  const TVariables& FVariables;
  std::vector<double> FResultStack;
  TError& FError;
  const TOperatoren& FOperations;
};

}  // namespace korund
