// The evaluator against an independent one on generated expressions of their common syntax:
// numbers, + - * /, brackets, unary minus, sin, cos, sqrt, abs, min, max. Our argument
// separator is ";", the reference's ",".
#include <gtest/gtest.h>
#include <muParser.h>

#include <cmath>
#include <random>

#include "core/format_settings.h"
#include "expr/math_parser.h"

namespace korund {
namespace {

struct TPair {
  std::string Ours, Theirs;
  TPair& operator+=(const TPair& other) {
    Ours += other.Ours;
    Theirs += other.Theirs;
    return *this;
  }
};

TPair Both(const std::string& text) {
  return {text, text};
}

class TExpressionGenerator {
 public:
  explicit TExpressionGenerator(uint64_t seed) : FRng(seed) {}

  TPair Expression(int depth) {
    TPair out = Operand(depth);
    const int terms = Pick(4);
    for (int i = 0; i < terms; ++i) {
      out += Both(std::string(1, "+-*/"[Pick(4)]));
      out += Operand(depth);
    }
    return out;
  }

 private:
  int Pick(int n) { return static_cast<int>(FRng() % static_cast<uint64_t>(n)); }

  TPair Number() {
    switch (Pick(4)) {
      case 0:
        return Both(std::to_string(Pick(1000)));
      case 1:
        return Both(std::to_string(Pick(1000)) + "." + std::to_string(Pick(1000)));
      case 2:
        return Both("0." + std::to_string(Pick(100000)));
      default: {
        // Whole mantissas and exponents, whose products are exact: here the exponent is a
        // product, there a part of the number, and sin of a large number would show a
        // difference in the last bit.
        static const char* const exponents[] = {"e3", "e0", "E+1", "e6", "E2"};
        return Both(std::to_string(1 + Pick(99)) + exponents[Pick(5)]);
      }
    }
  }

  TPair Bracketed(int depth) {
    TPair out = Both("(");
    out += Expression(depth - 1);
    out += Both(")");
    return out;
  }

  TPair Function(int depth) {
    static const char* const unary[] = {"sin", "cos", "sqrt", "abs"};
    const int which = Pick(6);
    if (which < 4) {
      TPair out = Both(std::string(unary[which]) + "(");
      // Mostly keep square roots real, so that most cases compare values.
      const bool keepReal = which == 2 && Pick(4) != 0;
      if (keepReal) out += Both("abs(");
      out += Expression(depth - 1);
      if (keepReal) out += Both(")");
      out += Both(")");
      return out;
    }
    TPair out = Both(which == 4 ? "min(" : "max(");
    const int args = 2 + Pick(3);
    for (int i = 0; i < args; ++i) {
      if (i > 0) out += TPair{";", ","};
      out += Expression(depth - 1);
    }
    out += Both(")");
    return out;
  }

  TPair Operand(int depth) {
    if (depth == 0) return Number();
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        return Number();
      case 4:
      case 5:
        return Bracketed(depth);
      case 6:
      case 7:
      case 8:
        return Function(depth);
      default: {
        // A unary minus takes a number or a bracket, never another minus.
        TPair out = Both("-");
        out += Pick(2) ? Number() : Bracketed(depth);
        return out;
      }
    }
  }

  std::mt19937_64 FRng;
};

bool Close(double ours, double theirs) {
  if (ours == theirs) return true;
  if (std::isnan(ours) && std::isnan(theirs)) return true;
  return std::fabs(ours - theirs) <= 1e-12 * std::max(std::fabs(ours), std::fabs(theirs));
}

TEST(MuparserDifferential, GeneratedExpressionsAgree) {
  TFormatSettingsGuard guard;
  FormatSettings().DecimalSeparator = '.';
  TExpressionGenerator generator(20240611);
  const int kCases = 5000;
  int compared = 0;
  for (int i = 0; i < kCases; ++i) {
    const TPair text = generator.Expression(1 + i % 4);
    TMathParser ours;
    ours.SetExpression(text.Ours);
    const double value = ours.ParserResult();
    const TError error = ours.GetLastError();
    // Division by zero and roots of negative numbers are errors here and infinities or NaN
    // there.
    if (error.FCode == ecDivisionByZero || error.FCode == ecInvalidParameter) continue;
    ASSERT_TRUE(error.IsNoError()) << text.Ours << ": " << error.FCode << " at " << error.FPosition;
    mu::Parser reference;
    double expected = 0;
    try {
      reference.SetExpr(text.Theirs);
      expected = reference.Eval();
    } catch (const mu::Parser::exception_type& e) {
      FAIL() << text.Theirs << ": " << e.GetMsg();
    }
    ASSERT_TRUE(Close(value, expected))
        << text.Ours << "\n  ours " << value << "\n  reference " << expected;
    ++compared;
  }
  // The skipped domain errors stay a small share.
  EXPECT_GT(compared, kCases * 9 / 10);
}

}  // namespace
}  // namespace korund
