// The `EXPR` key of number formats: one expression evaluated by the expression evaluator.
#pragma once

#include <string>

namespace korund {

// Evaluates the expression with a new evaluator. False when the text does not parse (the
// evaluator's error record holds an error after setting it); an evaluation error, such as a
// division by zero, gives true and 0. May throw whatever the evaluator throws.
bool EvaluateFieldExpression(const std::string& expression, double& result);

}  // namespace korund
