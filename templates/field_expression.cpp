#include "templates/field_expression.h"

#include "expr/math_parser.h"

namespace korund {

bool EvaluateFieldExpression(const std::string& expression, double& result) {
  TMathParser parser;
  parser.SetExpression(expression);
  if (!parser.GetLastError().IsNoError()) return false;
  // An evaluation error (a division by zero, say) leaves the result 0.
  result = parser.ParserResult();
  return true;
}

}  // namespace korund
