#include "templates/field_expression.h"

namespace korund {

bool EvaluateFieldExpression(const std::string& expression, double& result) {
  (void)expression;
  result = 0;
  return false;
}

}  // namespace korund
