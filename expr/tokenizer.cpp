// TParser: cuts the expression text into items.
#include <charconv>

#include "core/format_settings.h"
#include "expr/stages.h"

namespace korund {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
  return c == '_' || (c >= 'a' && c <= 'z');
}
bool IsNameChar(char c) {
  return IsNameStart(c) || IsDigit(c);
}
char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

int32_t Pos(size_t index) {
  return static_cast<int32_t>(index + 1);
}

// The working text: lower case, and every "e" of an exponent ("1.5e3", "2e-3", "(1)e2")
// written out as "*10^", so that the number reader never meets a letter. Error positions count
// in this text. Where each "*10^" starts is kept in `at`.
void LowerWithExponents(std::string_view text, std::string& out, std::vector<size_t>& at) {
  out.clear();
  at.clear();
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = LowerChar(text[i]);
    if (c == 'e' && !out.empty()) {
      const char before = out.back();
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      const bool afterNumber = IsDigit(before) || before == ')' || before == ']';
      const bool beforeExponent = IsDigit(next) || ((next == '+' || next == '-') &&
                                                    i + 2 < text.size() && IsDigit(text[i + 2]));
      if (afterNumber && beforeExponent) {
        at.push_back(out.size());
        out += "*10^";
        continue;
      }
    }
    out += c;
  }
}

}  // namespace

void TParser::ExpressionToStack(std::string_view Expression, TParserStack& out) {
  LowerWithExponents(Expression, FExpression, FExponents);
  size_t nextExponent = 0;
  FParsePosition = 0;
  while (FError.IsNoError() && FParsePosition < FExpression.size()) {
    const char c = FExpression[FParsePosition];
    switch (c) {
      case ' ':
        ++FParsePosition;
        break;
      case '*':
        if (nextExponent < FExponents.size() && FExponents[nextExponent] == FParsePosition) {
          ++nextExponent;
          ReadExponent(out);
          break;
        }
        [[fallthrough]];
      case '%':
      case '+':
      case '-':
      case '/':
      case '^':
      case '(':
      case '[':
      case '{':
      case ')':
      case ']':
      case '}':
        out.Add(
            TParserItem(std::string_view(&FExpression[FParsePosition], 1), Pos(FParsePosition)));
        ++FParsePosition;
        break;
      case ';':
        out.Add(TParserItem(tsSeparator, Pos(FParsePosition), ""));
        ++FParsePosition;
        break;
      default:
        if (c == ',' || c == '.' || IsDigit(c)) {
          double value = 0;
          // The item stands at the position just past the number.
          if (ReadNumber(value)) out.Add(TParserItem(value, Pos(FParsePosition)));
        } else if (IsNameStart(c)) {
          ReadName(out);
        } else {
          FError = TError(ecInvalidChar, Pos(FParsePosition));
        }
    }
  }
}

void TParser::ReadExponent(TParserStack& out) {
  // "*10^" then an optional sign and a number, as the rewrite guarantees. The power becomes one
  // value, so that the product can bind tighter than every operator: 1/2e3 is 1/(2*10^3), and
  // 2^1e1 is 2^(1*10^1).
  TParserItem times("*", Pos(FParsePosition));
  times.FExponent = true;
  out.Add(std::move(times));
  FParsePosition += 4;
  double sign = 1;
  if (FExpression[FParsePosition] == '+' || FExpression[FParsePosition] == '-') {
    if (FExpression[FParsePosition] == '-') sign = -1;
    ++FParsePosition;
  }
  double exponent = 0;
  if (ReadNumber(exponent)) out.Add(TParserItem(Power(10, sign * exponent), Pos(FParsePosition)));
}

bool TParser::ReadNumber(double& value) {
  // Both "," and "." stand for the decimal separator of the process settings. With a comma
  // separator, a trailing comma is an argument separator instead: "max(1, 5)" has two arguments.
  const bool comma = FormatSettings().DecimalSeparator == ',';
  FNumber.clear();
  while (FParsePosition < FExpression.size()) {
    const char c = FExpression[FParsePosition];
    if (IsDigit(c)) {
      FNumber += c;
    } else if (c == ',' || c == '.') {
      FNumber += '.';
    } else {
      break;
    }
    ++FParsePosition;
  }
  if (comma && FExpression[FParsePosition - 1] == ',') {
    --FParsePosition;
    FExpression[FParsePosition] = ';';
    FNumber.pop_back();
    if (FNumber.empty()) return false;
  }
  const char* first = FNumber.data();
  const char* last = first + FNumber.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec != std::errc() || end != last) {
    FError = TError(ecInvalidNumber, Pos(FParsePosition));
    return false;
  }
  return true;
}

void TParser::ReadName(TParserStack& out) {
  const size_t start = FParsePosition;
  while (FParsePosition < FExpression.size() && IsNameChar(FExpression[FParsePosition]))
    ++FParsePosition;
  const std::string_view name(&FExpression[start], FParsePosition - start);
  const int32_t index = FOperations.IndexOfName(name);
  if (index >= 0) {
    TParserItem item(FOperations[static_cast<size_t>(index)].Name(), Pos(start));
    item.FOpIndex = index;
    out.Add(std::move(item));
  } else {
    out.Add(TParserItem(tsVariable, Pos(start), name));
  }
}

}  // namespace korund
