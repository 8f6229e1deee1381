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
// written out as "*10^", so that the number reader never meets a letter.
void LowerWithExponents(std::string_view text, std::string& out) {
  out.clear();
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
        out += "*10^";
        continue;
      }
    }
    out += c;
  }
}

}  // namespace

void TParser::ExpressionToStack(std::string_view Expression, TParserStack& out) {
  LowerWithExponents(Expression, FExpression);
  FParsePosition = 0;
  while (FError.IsNoError() && FParsePosition < FExpression.size()) {
    const char c = FExpression[FParsePosition];
    switch (c) {
      case ' ':
        ++FParsePosition;
        break;
      case '%':
      case '*':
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
          ReadNumber(out);
        } else if (IsNameStart(c)) {
          ReadName(out);
        } else {
          FError = TError(ecInvalidChar, Pos(FParsePosition));
        }
    }
  }
}

void TParser::ReadNumber(TParserStack& out) {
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
    if (FNumber.empty()) return;
  }
  double value = 0;
  const char* first = FNumber.data();
  const char* last = first + FNumber.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec != std::errc() || end != last) {
    FError = TError(ecInvalidNumber, Pos(FParsePosition));
    return;
  }
  // The item stands at the position just past the number.
  out.Add(TParserItem(value, Pos(FParsePosition)));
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
