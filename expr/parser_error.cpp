/*
 * Turns the evaluator's numeric error codes into English messages; TError::ToString goes through
 * ErrorText, so both give the same text for a code.
 */
#include "expr/parser_error.h"

namespace korund {

// Returns pointers to string literals, so the text lives for the whole program and callers must
// not free it; any int32_t is accepted, not only TErrorCode values.
const char* ErrorText(int32_t code) {
  switch (code) {
    case ecCannotParse:
      return "Cannot parse";
    case ecInvalidChar:
      return "Invalid car";
    case ecUnknownName:
      return "Unknown function or variable";
    case ecInvalidNumber:
      return "Invalid float number";
    case ecOperatorPlacement:
      return "Operator cannot be placed here";
    case ecNotEnoughArguments:
      return "Not enough arguments or operands";
    case ecMissingArgument:
      return "Missing argument after separator";
    case ecMissingLeftBracket:
      return "Missing at least one left Bracket";
    case ecMissingRightBracket:
      return "Missing at least one right Bracket";
    case ecLeftBracketPlacement:
      return "Left Bracket cannot be placed here";
    case ecRightBracketPlacement:
      return "Right Bracket cannot be placed here";
    case ecSeparatorPlacement:
      return "Separator cannot be placed here";
    case ecOperatorAtEnd:
      return "Operator must be followed by argument";
    case ecInvalidOperation:
      return "Invalid operation";
    case ecDivisionByZero:
      return "Division by zero";
    case ecInvalidPower:
      return "Invalid use of power function";
    case ecInvalidParameter:
      return "Invalid parameter value for function";
    case ecInvalidTangent:
      return "Invalid parameter value for tangens-function";
    default:
      return "";
  }
}

// Copies the static message into a new string; the position FPosition is not part of the text.
std::string TError::ToString() const {
  return ErrorText(FCode);
}

}  // namespace korund
