// Every documented behaviour of the evaluator on one table: the text, the decimal separator,
// and the value or the error code with its position and the stage that reports it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/format_settings.h"
#include "expr/math_parser.h"

namespace korund {
namespace {

// Names the step expected to report a row's error: stNone for success, stParse when SetExpression
// already reports it, stEval when it appears only once ParserResult runs.
enum TStage { stNone, stParse, stEval };

// One table row; value is checked only when code is ecNone, and a failing row expects a result of
// exactly 0.
struct TCase {
  const char* text;
  char separator;
  double value;
  int32_t code;
  int32_t position;
  TStage stage;
};

constexpr double kPi = 3.141592653589793;

// A success row expects the final error to carry ecNone with position -1, so a clean TError
// reports -1 as its position.
TCase Ok(const char* text, double value, char separator = '.') {
  return {text, separator, value, ecNone, -1, stNone};
}
TCase ParseError(const char* text, int32_t code, int32_t position, char separator = '.') {
  return {text, separator, 0, code, position, stParse};
}
TCase EvalError(const char* text, int32_t code, int32_t position, char separator = '.') {
  return {text, separator, 0, code, position, stEval};
}

// Lets gtest print a failing parameter as its text and separator instead of raw struct bytes.
std::ostream& operator<<(std::ostream& os, const TCase& c) {
  return os << '"' << c.text << "\" sep '" << c.separator << "'";
}

class EvaluationCases : public ::testing::TestWithParam<TCase> {
 protected:
  // FGuard is built before and destroyed after each test body, so it spans the test's change of
  // the shared decimal separator.
  TFormatSettingsGuard FGuard;
};

// Each row is checked twice: after SetExpression the error must match only for parse-stage rows
// and be clean otherwise; after ParserResult it must match for every row, so a parse error
// survives evaluation unchanged.
TEST_P(EvaluationCases, GivesValueOrError) {
  const TCase& c = GetParam();
  // Set before SetExpression so that both parsing and evaluation run under the row's separator.
  FormatSettings().DecimalSeparator = c.separator;
  TMathParser parser;
  parser.SetExpression(c.text);
  const TError afterParse = parser.GetLastError();
  if (c.stage == stParse) {
    EXPECT_EQ(afterParse.FCode, c.code) << afterParse.ToString();
    EXPECT_EQ(afterParse.FPosition, c.position);
  } else {
    EXPECT_TRUE(afterParse.IsNoError()) << afterParse.FCode << " at " << afterParse.FPosition;
  }
  // Evaluation runs here, so the error read next is whichever stage failed last.
  const double result = parser.ParserResult();
  const TError error = parser.GetLastError();
  EXPECT_EQ(error.FCode, c.code) << error.ToString();
  EXPECT_EQ(error.FPosition, c.position);
  if (c.code == ecNone) {
    // EXPECT_DOUBLE_EQ allows a few units in the last place, which trig rows such as sind(30) =
    // 0.5 and atan(1)*4 = pi rely on.
    EXPECT_DOUBLE_EQ(result, c.value);
  } else {
    EXPECT_EQ(result, 0.0);
  }
}

// Worked rules: "2^3^2" is 64, so ^ groups left as (2^3)^2; "-2^2" is 4, so unary minus binds
// tighter than ^; "-7%2" is -1, taking the sign of the dividend; "7.5%2" is 1.5, so % accepts
// fractions; "{1+2)" is 9, so any opening bracket closes with any closing one.
INSTANTIATE_TEST_SUITE_P(Priorities, EvaluationCases,
                         ::testing::Values(Ok("1+2*3", 7), Ok("(1+2)*3", 9), Ok("[1+2]*3", 9),
                                           Ok("{1+2)*3", 9), Ok("2^3^2", 64), Ok("-2^2", 4),
                                           Ok("2^-1", 0.5), Ok("2--3", 5), Ok("2*-3", -6),
                                           Ok("-2*-3", 6), Ok("+2", 2), Ok("1-+2", -1),
                                           Ok("8/2/2", 2), Ok("1-2-3", -4), Ok("10%4", 2),
                                           Ok("-7%2", -1), Ok("7.5%2", 1.5), Ok("-(-3)", 3)));

// A product is inserted between adjacent operands even across a blank ("2 3" is 6), and names
// ignore case ("PI", "SIN", "Max").
INSTANTIATE_TEST_SUITE_P(ImplicitProducts, EvaluationCases,
                         ::testing::Values(Ok("2pi", 2 * kPi), Ok("2 3", 6), Ok("2(3+4)", 14),
                                           Ok("(1)(2)", 2), Ok("2sin(0)+1", 1), Ok("PI", kPi),
                                           Ok("SIN(0)+Max(1;2)", 2)));

// Worked numbers: "1/2e3" is 1/2000; "8/(2)e1" is 8/20, so an exponent applies to a bracket;
// "1e3e2" chains to 1e5; "3e0,5" is 3*10^0.5. "max(1,5)" fails under either separator because a
// comma between digits is read as a decimal mark, leaving max one argument.
INSTANTIATE_TEST_SUITE_P(
    Numbers, EvaluationCases,
    ::testing::Values(
        Ok("1e3", 1000), Ok("1.5e-2", 0.015), Ok("1e3+2e3", 3000), Ok("1E+2", 100),
        Ok("(2)e2", 200),
        // An exponent binds tighter than any operator around it.
        Ok("1/2e3", 0.0005), Ok("2^1e1", 1024), Ok("8/(2)e1", 0.4), Ok("-1e2", -100),
        Ok("2e3^2", 4e6), Ok("1e3e2", 1e5), Ok("1e2(3)", 300), Ok("3e0,5", 3 * std::sqrt(10.0)),
        ParseError("1e2.3.4", ecInvalidNumber, 11), Ok(".5", 0.5), Ok("5.", 5), Ok("1,5", 1.5),
        Ok("1,5*2", 3, ','), Ok("1.5*2", 3, ','), Ok("max(1, 5)", 5, ','), Ok("max(1,5;2)", 2, ','),
        // A lone "e" is a name, not an exponent; positions count in the rewritten text.
        EvalError("2e", ecUnknownName, 2), EvalError("1e3+x", ecUnknownName, 8),
        ParseError("1.2.3", ecInvalidNumber, 6), ParseError(".", ecInvalidNumber, 2),
        ParseError("1,,5", ecInvalidNumber, 5, ','),
        // With a comma separator a lone comma is an argument separator.
        ParseError(", 2", ecSeparatorPlacement, 1, ','), Ok(",2", 0.2, ','),
        EvalError("max(1,5)", ecNotEnoughArguments, 1, ','),
        EvalError("max(1,5)", ecNotEnoughArguments, 1, '.')));

// Positions are 1-based and point at the offending character: "1+2)" fails at the bracket (4),
// "*2" at 1. "sin 0" counts as a call without arguments, although "2 3" elsewhere is an implicit
// product.
INSTANTIATE_TEST_SUITE_P(
    ParseErrors, EvaluationCases,
    ::testing::Values(
        ParseError("(1+2", ecMissingRightBracket, 1), ParseError("1+2)", ecMissingLeftBracket, 4),
        ParseError("(2))", ecMissingLeftBracket, 4), ParseError("*2", ecOperatorPlacement, 1),
        ParseError("2*", ecOperatorAtEnd, 2), ParseError("1+", ecOperatorAtEnd, 2),
        ParseError("2;;3", ecMissingArgument, 3), ParseError(";2", ecSeparatorPlacement, 1),
        ParseError("(;1)", ecSeparatorPlacement, 2), ParseError("(1+)", ecRightBracketPlacement, 4),
        ParseError("max(1;)", ecRightBracketPlacement, 7), ParseError("1\t2", ecInvalidChar, 2),
        ParseError("2 # 3", ecInvalidChar, 3), ParseError("\xC3\xA9", ecInvalidChar, 1),
        ParseError("max()", ecNotEnoughArguments, 1), ParseError("sin()", ecNotEnoughArguments, 1),
        ParseError("abs(1;2)", ecTooManyArguments, 1), ParseError("sin 0", ecNotEnoughArguments, 1),
        // Balanced in number, not in order.
        ParseError("1)+(2", ecCannotParse, 2)));

// "2;3" and the empty text pass parsing and fail only in evaluation, with position -1. "max()"
// fails while parsing, but "max(1)" only in evaluation, so zero arguments and too few are caught
// at different stages.
INSTANTIATE_TEST_SUITE_P(
    EvaluationErrors, EvaluationCases,
    ::testing::Values(
        EvalError("2;3", ecCannotParse, -1), EvalError("", ecCannotParse, -1),
        EvalError("2+x", ecUnknownName, 3), EvalError("max(1)", ecNotEnoughArguments, 1),
        EvalError("max(5)", ecNotEnoughArguments, 1),
        // "neg" is left-associative too: the first one leaves before it has an operand.
        EvalError("--3", ecCannotParse, 1), EvalError("-", ecCannotParse, 1)));

// Operator errors point at the operator ("7/0" at 2; in "1+(-8)^(1/3)" the ^ is the seventh
// character) and function errors at the name (1). "0^-1" reports division by zero rather than an
// invalid power.
INSTANTIATE_TEST_SUITE_P(
    DomainChecks, EvaluationCases,
    ::testing::Values(
        EvalError("7/0", ecDivisionByZero, 2), EvalError("7%0", ecDivisionByZero, 2),
        EvalError("0%0", ecDivisionByZero, 2), EvalError("1+(-8)^(1/3)", ecInvalidPower, 7),
        EvalError("0^-1", ecDivisionByZero, 2), EvalError("sqrt(-1)", ecInvalidParameter, 1),
        EvalError("ln(0)", ecInvalidParameter, 1), EvalError("log10(-1)", ecInvalidParameter, 1),
        EvalError("lnxp1(-1)", ecInvalidParameter, 1), EvalError("asin(2)", ecInvalidParameter, 1),
        EvalError("acosd(1.5)", ecInvalidParameter, 1),
        EvalError("logn(1;5)", ecInvalidParameter, 1), EvalError("tand(90)", ecInvalidTangent, 1),
        EvalError("tand(270)", ecInvalidTangent, 1),
        EvalError("roundto(12345;21)", ecInvalidParameter, 1),
        // A rounding position is not taken modulo 256.
        EvalError("roundto(1234.5678;254)", ecInvalidParameter, 1)));

// Worked results: int truncates (-1.5 gives -1) and frac keeps the sign (-0.5); roundto with -2
// keeps two decimals and with 2 rounds to hundreds (1234.5678 gives 1200); halves go to the even
// neighbour (2.5 gives 2, 3.5 gives 4, 0.125 gives 0.12).
INSTANTIATE_TEST_SUITE_P(
    Functions, EvaluationCases,
    ::testing::Values(
        Ok("(-8)^3", -512), Ok("0^0", 1), Ok("2^0.5", std::sqrt(2.0)), Ok("2^10", 1024),
        Ok("sind(30)", 0.5), Ok("asind(1)", 90), Ok("radtodeg(pi)", 180), Ok("degtorad(180)", kPi),
        Ok("max(3;1;3)", 3), Ok("min(2;-1)", -1), Ok("sum(1;2;3)", 6), Ok("ceil(-1.5)", -1),
        Ok("floor(-1.5)", -2), Ok("int(-1.5)", -1), Ok("frac(-1.5)", -0.5), Ok("sign(-0.0)", 0),
        Ok("sign(-2)", -1), Ok("abs(-2)", 2), Ok("sqr(3)", 9), Ok("sqrt(16)", 4),
        Ok("ceil(1e10+0.5)", 1e10 + 1), Ok("ldexp(3;2)", 12), Ok("logn(2;8)", 3), Ok("exp(0)", 1),
        Ok("ln(1)", 0), Ok("log10(1000)", 3), Ok("roundto(1234.5678;-2)", 1234.57),
        Ok("roundto(1234.5678;2)", 1200), Ok("roundto(2.5;0)", 2), Ok("roundto(3.5;0)", 4),
        Ok("roundto(0.125;-2)", 0.12), Ok("roundto(12.5*1.2;-2)", 15), Ok("max(-3;0)+1", 1),
        Ok("cos(0)", 1), Ok("atan(1)*4", kPi), Ok("neg(3)", -3)));

// Only 90 and 270 degrees are refused; tand(-90) and radian tan at pi/2 yield huge values without
// error, and the check accepts either a large finite value or infinity.
TEST(EvaluationEdges, DegreeTangentPassesOtherPoles) {
  TMathParser parser;
  parser.SetExpression("tand(-90)");
  EXPECT_GT(std::fabs(parser.ParserResult()), 1e10);
  EXPECT_TRUE(parser.GetLastError().IsNoError());
  parser.SetExpression("tan(1.5707963267948966)");
  EXPECT_GT(std::fabs(parser.ParserResult()), 1e10);
  EXPECT_TRUE(parser.GetLastError().IsNoError());
}

// Texts are compared exactly; some codes, and a default TError, produce an empty string.
TEST(EvaluationEdges, ErrorTexts) {
  EXPECT_EQ(TError(ecCannotParse, -1).ToString(), "Cannot parse");
  EXPECT_EQ(TError(ecInvalidChar, 1).ToString(), "Invalid car");
  EXPECT_EQ(TError(ecInvalidTangent, 1).ToString(), "Invalid parameter value for tangens-function");
  EXPECT_EQ(TError(ecTooManyArguments, 1).ToString(), "");
  EXPECT_EQ(TError(6, 1).ToString(), "");
  EXPECT_EQ(TError().ToString(), "");
  EXPECT_EQ(TError(ecInvalidOperation, 1).ToString(), "Invalid operation");
}

}  // namespace
}  // namespace korund
