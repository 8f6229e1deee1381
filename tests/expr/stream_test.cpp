// The stream form of a parsed expression: its exact bytes, loading without parsing, and
// refusing damaged data without touching the parser.
#include <gtest/gtest.h>

#include <sstream>

#include "expr/math_parser.h"

namespace korund {
namespace {

// Each int becomes one char, which allows embedded zeros and high bytes that a string literal
// would cut short or misread.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Writes into a fresh stream and returns everything written.
std::string Saved(const TMathParser& parser) {
  std::ostringstream out;
  parser.SaveToStream(out);
  return out.str();
}

// "1+2" in postfix order: 1, 2, "+".
const std::string kOnePlusTwo = Bytes({3, 0, 0, 0}) + "1+2" + Bytes({0, 0, 0, 0, 3, 0, 0, 0}) +
                                Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                                Bytes({0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                                Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}) + "+" +
                                Bytes({2, 0, 0, 0});

// The bytes are compared exactly, so any change to the layout fails here.
TEST(ExpressionStream, SavesTheExactLayout) {
  TMathParser parser;
  parser.SetExpression("1+2");
  EXPECT_EQ(Saved(parser), kOnePlusTwo);
}

TEST(ExpressionStream, SavesAtTheCurrentPositionAndLoadsFromTheStart) {
  TMathParser parser;
  parser.SetExpression("1+2");
  std::stringstream s;
  parser.SaveToStream(s);
  const std::string first = s.str();
  EXPECT_EQ(first, kOnePlusTwo);

  TMathParser loaded;
  loaded.LoadFromStream(s);  // the read position is at the end: loading starts over
  EXPECT_EQ(loaded.Expression(), "1+2");
  EXPECT_EQ(loaded.ParserResult(), 3);
  ASSERT_EQ(loaded.Items().Count(), 3u);
  // Text positions are not stored; every loaded item reports 0.
  for (const auto& item : loaded.Items()) EXPECT_EQ(item.FTextPos, 0);
}

TEST(ExpressionStream, LoadedItemsAreEvaluatedWithoutParsing) {
  // The text says one thing, the items another: the items win.
  TMathParser parser;
  // The items name V, * and ABS, which have nothing to do with the stored text "ab+c".
  std::istringstream s(Bytes({4, 0, 0, 0}) + "ab+c" + Bytes({0, 0, 0, 0, 4, 0, 0, 0}) +
                       Bytes({0, 0, 0, 0, 0, 0, 0x08, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                       Bytes({0, 0, 0, 0, 0, 0, 0, 0, 6, 1, 0, 0, 0}) + "V" + Bytes({0, 0, 0, 0}) +
                       Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}) + "*" + Bytes({2, 0, 0, 0}) +
                       Bytes({0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0}) + "ABS" +
                       Bytes({1, 0, 0, 0}));
  parser.Variables().Add("v", -4);
  parser.LoadFromStream(s);
  EXPECT_EQ(parser.Expression(), "ab+c");
  // With v at -4 the result is 12; re-adding v as 2 gives 6, so loaded items read variables at
  // each evaluation and match names without regard to case.
  EXPECT_EQ(parser.ParserResult(), 12);
  parser.Variables().Add("v", 2);
  EXPECT_EQ(parser.ParserResult(), 6);
}

// The saved error code comes back with the items, so the loaded parser yields 0 and
// ecOperatorAtEnd without parsing anything.
TEST(ExpressionStream, LoadedErrorCodeMeansNoResult) {
  TMathParser broken;
  broken.SetExpression("2*");
  TMathParser loaded;
  std::istringstream s(Saved(broken));
  loaded.LoadFromStream(s);
  EXPECT_EQ(loaded.ParserResult(), 0);
  EXPECT_EQ(loaded.GetLastError().FCode, ecOperatorAtEnd);
}

TEST(ExpressionStream, ItemsThatDoNotFitTheTableFailTheEvaluation) {
  struct {
    const char* name;
    int kind;
    int args;
    int32_t code;
  } cases[] = {
      {"+", 1, 5, ecCannotParse},             // more values asked for than on the stack
      {"nothing", 2, 1, ecInvalidOperation},  // no such operation
      {"", 1, 0, ecInvalidOperation},         // the placeholder has no function
      {"abs", 2, 0, ecNotEnoughArguments},    // fewer than the table says
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    // Each case is one value item followed by an item with the case's kind, name and argument
    // count.
    std::istringstream s(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}) +
                         Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                         Bytes({0, 0, 0, 0, 0, 0, 0, 0, c.kind}) +
                         Bytes({static_cast<int>(name.size()), 0, 0, 0}) + name +
                         Bytes({c.args, 0, 0, 0}));
    TMathParser parser;
    parser.LoadFromStream(s);
    EXPECT_EQ(parser.ParserResult(), 0) << c.name;
    EXPECT_EQ(parser.GetLastError().FCode, c.code) << c.name;
  }
}

// Every truncation of a good save, an unknown kind, oversized or negative lengths and a negative
// count must throw EMathParserError and leave the target as it was.
TEST(ExpressionStream, DamagedDataIsRefusedAndTheParserKeepsItsState) {
  TMathParser source;
  source.SetExpression("max(2;x)*3");
  const std::string good = Saved(source);
  std::vector<std::string> damaged;
  // Prefixes run from the empty string to one byte short of the whole save.
  for (size_t n = 0; n < good.size(); ++n) damaged.push_back(good.substr(0, n));
  std::string badKind = kOnePlusTwo;
  // Overwrites one byte of a valid save with a kind value the loader refuses.
  badKind[7 + 8 + 8] = 7;  // kind of the first item
  damaged.push_back(badKind);
  damaged.push_back(Bytes({0xFF, 0xFF, 0xFF, 0x7F}) + "1+2");         // a length far past the data
  damaged.push_back(Bytes({0xFF, 0xFF, 0xFF, 0xFF}));                 // a negative length
  damaged.push_back(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));  // a negative count

  TMathParser target;
  target.SetExpression("2+3");
  ASSERT_EQ(target.ParserResult(), 5);
  const std::string before = Saved(target);
  for (const auto& data : damaged) {
    std::istringstream s(data);
    EXPECT_THROW(target.LoadFromStream(s), EMathParserError) << data.size() << " bytes";
    // Comparing a fresh save checks the text, the items and the error at once, not just the
    // result.
    EXPECT_EQ(Saved(target), before);
    EXPECT_EQ(target.ParserResult(), 5);
  }
}

}  // namespace
}  // namespace korund
