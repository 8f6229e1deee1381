/*
 * Evaluates number-format expressions with a fresh TMathParser for each call, and builds their
 * source by putting the field's value in place of V.
 */
#include "templates/field_expression.h"

#include "core/text.h"
#include "expr/math_parser.h"

namespace korund {

bool EvaluateFieldExpression(const std::string& expression, double& result) {
  TMathParser parser;
  parser.SetExpression(expression);
  if (!parser.GetLastError().IsNoError()) return false;
  // An arithmetic error (a division by zero, say) leaves the result 0.
  result = parser.ParserResult();
  return !parser.EvaluationMalformed();
}

std::string SubstituteFieldValue(const std::string& expression, const std::string& valueText) {
  std::string source;
  // Upper-casing first makes a lowercase v a placeholder too: "v*2" with "-5" gives "(-5)*2".
  for (char c : UpperAscii(expression)) {
    if (c == 'V')
      source += "(" + valueText + ")";
    else
      source += c;
  }
  return source;
}

}  // namespace korund
