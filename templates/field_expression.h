// The `EXPR` key of number formats: one expression evaluated by the expression evaluator.
#pragma once

#include <string>

namespace korund {

// Evaluates the expression with a new evaluator. False when the text does not parse (the
// evaluator's error record holds an error after setting it) or when the evaluation fails
// without an arithmetic error code (an operation short of operands, as in "--3"); an
// arithmetic error, such as a division by zero, gives true and 0. May throw whatever the
// evaluator throws.
bool EvaluateFieldExpression(const std::string& expression, double& result);

// The expression of an `EXPR` format with every letter V (after upper-casing) replaced by the
// value's text in brackets, so that the value is one operand whatever its sign: "2V" is 2 × V
// by implicit multiplication and "-V" negates the value.
std::string SubstituteFieldValue(const std::string& expression, const std::string& valueText);

}  // namespace korund
