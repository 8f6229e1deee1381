/*
 * Runs text through the parse stages into a postfix item stack, evaluates that stack on demand
 * with a cached result, and stores it in a byte form. SetExpression clears the shared error record
 * and stack, which the parser, validation and priority stages then fill and rework in turn.
 * ParserResult hands the stack to the calculator only when the text is new or holds variables.
 * LoadFromStream reads everything through a reader that throws on any shortfall before it touches
 * the parser's state.
 */
#include "expr/math_parser.h"

#include <bit>
#include <cstring>
#include <istream>
#include <ostream>

namespace korund {

// The stages take the error record, stack, table and variables; all of these are declared before
// the stages in the class, so they are built first.
TMathParser::TMathParser()
    : FOperations(TOperatoren::BuiltIn()),
      FParser(FError, FOperations),
      FValidate(FMainStack, FError, FOperations),
      FPriority(FMainStack, FError, FOperations),
      FCalculator(FError, FOperations, FVariables) {
  FVariables.Add("pi", 3.141592653589793);
}

void TMathParser::FireError() {
  if (!FError.IsNoError() && FOnError) FOnError(*this, FError);
}

void TMathParser::SetExpression(std::string_view text) {
  // Equal text returns at once, so the cached result, error and items stay, even if the operation
  // table changed since the last parse.
  if (text == FExpression) return;
  FResult = 0;
  FExpression = text;
  FError.Clear();
  FIsToCalc = true;
  FParseFailed = false;
  FMainStack.Clear();
  // An empty text leaves the stack empty with FIsToCalc set, so the next ParserResult gets
  // ecCannotParse from the calculator's one-value check.
  if (!FExpression.empty()) {
    FParser.ExpressionToStack(FExpression, FMainStack);
    FValidate.Prozess();
    FPriority.Prozess();
    FParseFailed = !FError.IsNoError();
    FireError();
  }
  FHasVariables = FMainStack.Contains(tsVariable);
}

double TMathParser::ParserResult() {
  // Without new text or variables, the cached result and error are returned untouched.
  if (FIsToCalc || FHasVariables) {
    if (FParseFailed) {
      FResult = 0;
    } else {
      // An earlier evaluation's error (a variable missing then) does not outlive it.
      FError.Clear();
      FResult = FCalculator.calcResult(FMainStack);
    }
    FIsToCalc = false;
    FireError();
  }
  return FResult;
}

namespace {

void PutInt32(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

void PutText(std::string& out, const std::string& text) {
  PutInt32(out, static_cast<int32_t>(text.size()));
  out += text;
}

// Reads the stream form; every failure raises with the reason.
class TStreamReader {
 public:
  explicit TStreamReader(std::istream& s) : FS(s) {}

  void Bytes(char* dest, size_t n) {
    FS.read(dest, static_cast<std::streamsize>(n));
    // Comparing gcount catches data that ends in the middle of a value, so every read either
    // completes or throws.
    if (static_cast<size_t>(FS.gcount()) != n) Fail("the data ends early");
  }
  int32_t Int32() {
    unsigned char b[4];
    Bytes(reinterpret_cast<char*>(b), 4);
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
  }
  int32_t Count(const char* what) {
    const int32_t n = Int32();
    // Negative values are rejected, so a damaged length never turns into a huge size_t.
    if (n < 0) Fail(std::string("negative ") + what);
    return n;
  }
  std::string Text(const char* what) {
    // Read in pieces: a damaged length must not make us reserve gigabytes before the data
    // runs out.
    size_t left = static_cast<size_t>(Count(what));
    std::string text;
    while (left > 0) {
      const size_t piece = std::min<size_t>(left, 65536);
      const size_t at = text.size();
      text.resize(at + piece);
      Bytes(text.data() + at, piece);
      left -= piece;
    }
    return text;
  }
  double Double() {
    unsigned char b[8];
    Bytes(reinterpret_cast<char*>(b), 8);
    uint64_t u = 0;
    // Starting from b[7] makes b[0] the least significant byte, which is the order SaveToStream
    // writes each item's value in.
    for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
    return std::bit_cast<double>(u);
  }
  [[noreturn]] static void Fail(const std::string& why) {
    throw EMathParserError("Cannot read the expression from the stream: " + why);
  }

 private:
  std::istream& FS;
};

}  // namespace

void TMathParser::SaveToStream(std::ostream& S) const {
  std::string out;
  PutText(out, FExpression);
  PutInt32(out, FError.FCode);
  PutInt32(out, static_cast<int32_t>(FMainStack.Count()));
  for (const auto& item : FMainStack) {
    const auto bits = std::bit_cast<uint64_t>(item.FValue);
    for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    out += static_cast<char>(item.FTypeStack);
    PutText(out, item.FName);
    PutInt32(out, item.FArgumentsCount);
  }
  S.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!S) throw EMathParserError("Cannot write the expression to the stream");
}

void TMathParser::LoadFromStream(std::istream& S) {
  // Clearing the state flags first lets a stream that is at its end be rewound; reading always
  // starts at position 0, not at the current position.
  S.clear();
  S.seekg(0);
  if (!S) TStreamReader::Fail("the stream cannot be read from its start");
  TStreamReader reader(S);
  std::string expression = reader.Text("expression length");
  const int32_t code = reader.Int32();
  const int32_t count = reader.Count("item count");
  TParserStack items;
  for (int32_t i = 0; i < count; ++i) {
    TParserItem item;
    item.FValue = reader.Double();
    unsigned char kind = 0;
    reader.Bytes(reinterpret_cast<char*>(&kind), 1);
    if (kind > tsVariable)
      TStreamReader::Fail("item " + std::to_string(i + 1) + " has the unknown kind " +
                          std::to_string(kind));
    item.FTypeStack = static_cast<TTypeStack>(kind);
    item.FName = reader.Text("name length");
    item.FArgumentsCount = reader.Count("argument count");
    // Text positions are not stored, so errors raised while evaluating loaded items report
    // position 0.
    item.FTextPos = 0;
    items.Add(std::move(item));
  }
  // Everything is read: only now does the parser change.
  if (expression != FExpression) {
    // With unchanged text the cached result and FIsToCalc stay, so a loaded stack without
    // variables is not evaluated again.
    FExpression = std::move(expression);
    FResult = 0;
    FIsToCalc = true;
  }
  FError.FCode = code;
  // A stored nonzero code marks the parse as failed, so ParserResult returns 0 and keeps that
  // code.
  FParseFailed = code != ecNone;
  if (FParseFailed) FResult = 0;
  FMainStack = std::move(items);
  FHasVariables = FMainStack.Contains(tsVariable);
}

}  // namespace korund
