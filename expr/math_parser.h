// The expression evaluator: arithmetic over doubles with operators, functions and variables.
//
// Typical use, as the template engine does it for every value it formats:
//
//   TMathParser parser;
//   parser.SetExpression("roundto(12.5*1.2;-2)");
//   double value = parser.ParserResult();
//   if (!parser.GetLastError().IsNoError()) ... parser.GetLastError().ToString() ...
//
// A bad expression never throws: it leaves a code and a 1-based position in the error record
// (parse errors after SetExpression, evaluation errors after ParserResult) and the result 0.
// Only a malformed stream given to LoadFromStream, a failing stream in SaveToStream and
// functions a program binds to variables or custom operations throw. A parser is used by one
// thread at a time; parsers share nothing a program can change.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "expr/operations.h"
#include "expr/parser_error.h"
#include "expr/parser_item.h"
#include "expr/stages.h"
#include "expr/variables.h"

namespace korund {

class TMathParser;
using TNotifyError = std::function<void(TMathParser& Sender, const TError& Error)>;

class TMathParser {
 public:
  // The built-in operation table, the variable "pi" and an empty expression.
  TMathParser();
  TMathParser(const TMathParser&) = delete;
  TMathParser& operator=(const TMathParser&) = delete;

  const std::string& Expression() const { return FExpression; }
  // Parses the text, unless it equals the current one exactly (then nothing changes). The
  // number reader follows the decimal separator of the process format settings.
  void SetExpression(std::string_view text);
  // The value of the expression, 0 after an error. An expression without variables is
  // evaluated once; one with variables at every call, so that new variable values take effect.
  double ParserResult();
  TError GetLastError() const { return FError; }
  // The last evaluation failed because an operation found fewer values on the stack than it
  // takes ("--3"): the one evaluation failure that is not an arithmetic error code but a
  // malformed expression. The template engine prints "Error" for it, and 0 for the codes.
  bool EvaluationMalformed() const { return FCalculator.ShortOfOperands(); }

  TVariables& Variables() { return FVariables; }
  // The operation table, to add, rename or bind operations; changes affect the next parse.
  TOperatoren& Operations() { return FOperations; }
  // Called after a parse or an evaluation that ended with an error.
  void SetOnError(TNotifyError handler) { FOnError = std::move(handler); }

  // The items of the current expression, in postfix order once parsed.
  const TParserStack& Items() const { return FMainStack; }

  // Writes the expression, the error code and the postfix items; see the stream layout below.
  void SaveToStream(std::ostream& S) const;
  // Reads what SaveToStream wrote, from the start of the stream, without parsing. Raises
  // EMathParserError and leaves the parser unchanged when the data is truncated or malformed.
  void LoadFromStream(std::istream& S);

 private:
  void FireError();

  double FResult = 0;
  TError FError;
  TParserStack FMainStack;
  std::string FExpression;
  TNotifyError FOnError;
  TVariables FVariables;
  // True from creation: reading the result of an empty expression is an error.
  bool FIsToCalc = true;
  // The items are evaluated again at every reading.
  bool FHasVariables = false;
  // The error record holds a parse error (or one read from a stream): nothing to evaluate.
  bool FParseFailed = false;
  TOperatoren FOperations;
  TParser FParser;
  TValidate FValidate;
  TPriority FPriority;
  TCalculator FCalculator;
};

// Stream layout (integers 32-bit little-endian, texts UTF-8 without a byte order mark):
//   expression length n, expression (n bytes), error code, item count, then per item:
//   value (8 bytes IEEE 754), kind (1 byte), name length m, name (m bytes), argument count.

}  // namespace korund
