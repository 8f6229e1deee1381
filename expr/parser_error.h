// The evaluator's error record: a code, the 1-based text position it refers to, and its text.
//
// The four stages share one record; the first error wins and later stages do nothing. The
// evaluator never throws for a bad expression: only a malformed saved stream, a missing
// variable asked for by name and a number assigned to a function variable raise
// `EMathParserError`.
#pragma once

#include <cstdint>
#include <string>

#include "core/exception.h"

namespace korund {

enum TErrorCode : int32_t {
  ecNone = 0,
  ecCannotParse = 1,
  ecInvalidChar = 2,
  ecUnknownName = 3,
  ecInvalidNumber = 4,
  ecOperatorPlacement = 5,
  ecNotEnoughArguments = 7,
  ecMissingArgument = 8,
  ecMissingLeftBracket = 9,
  ecMissingRightBracket = 10,
  ecLeftBracketPlacement = 11,
  ecRightBracketPlacement = 12,
  ecSeparatorPlacement = 13,
  ecOperatorAtEnd = 14,
  ecTooManyArguments = 15,
  ecInvalidOperation = 100,
  ecDivisionByZero = 101,
  ecInvalidPower = 102,
  ecInvalidParameter = 103,
  ecInvalidTangent = 104,
};

struct TError {
  int32_t FCode = ecNone;
  int32_t FPosition = -1;

  TError() = default;
  TError(int32_t ACode, int32_t APosition) : FCode(ACode), FPosition(APosition) {}

  void Clear() {
    FCode = ecNone;
    FPosition = -1;
  }
  bool IsNoError() const { return FCode == ecNone; }
  // The message of the code; empty for 0, 15 and every code without a text.
  std::string ToString() const;
};

// The message `TError::ToString` gives for a code.
const char* ErrorText(int32_t code);

class EMathParserError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EMathParserError"; }
};

}  // namespace korund
