// The parser's life cycle, variables, the operation table and its changes, and the item list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "expr/math_parser.h"

namespace korund {
namespace {

using ::testing::ElementsAre;

// Values print as their truncated integer and every other item by name, so "pi" stays a name and
// the postfix order can be checked as text.
std::vector<std::string> Names(const TParserStack& stack) {
  std::vector<std::string> out;
  for (const auto& item : stack)
    out.push_back(item.FTypeStack == tsValue ? std::to_string(static_cast<int>(item.FValue))
                                             : item.FName);
  return out;
}

// Implicit products show up as "*" items: after "2" before the bracket, and between "2" and "pi";
// max sits at index 9 and records two arguments.
TEST(MathParser, ItemsAreInPostfixOrderWithImplicitProducts) {
  TMathParser parser;
  parser.SetExpression("2(3+4)-max(1;2pi)");
  EXPECT_THAT(Names(parser.Items()),
              ElementsAre("2", "3", "4", "+", "*", "1", "2", "pi", "*", "max", "-"));
  EXPECT_EQ(parser.Items()[9].FArgumentsCount, 2);
}

// Setting the same text again neither reparses nor reports, so the second "1+" adds nothing;
// errors from evaluation reach the callback too.
TEST(MathParser, SameTextIsNotParsedAgainAndErrorsAreReported) {
  TMathParser parser;
  std::vector<int32_t> reported;
  parser.SetOnError([&](TMathParser& sender, const TError& error) {
    EXPECT_EQ(&sender, &parser);
    reported.push_back(error.FCode);
  });
  parser.SetExpression("1+");
  parser.SetExpression("1+");
  EXPECT_THAT(reported, ElementsAre(ecOperatorAtEnd));
  parser.SetExpression("7/0");
  EXPECT_EQ(parser.ParserResult(), 0);
  EXPECT_THAT(reported, ElementsAre(ecOperatorAtEnd, ecDivisionByZero));
  // Any other text, even one that differs only in a blank, is parsed and evaluated anew.
  parser.SetExpression("7/0 ");
  parser.ParserResult();
  EXPECT_EQ(reported.size(), 3u);
}

TEST(MathParser, ResultWithoutVariablesIsComputedOnce) {
  TMathParser parser;
  int calls = 0;
  // The third argument, 0, is passed as it stands; the bound function counts its calls.
  ASSERT_TRUE(parser.Operations().AddCustomOperation("count", 1, 0));
  parser.Operations().BindOperation("count", [&](std::span<const double> v) {
    ++calls;
    return v[0];
  });
  parser.SetExpression("count(5)");
  EXPECT_EQ(parser.ParserResult(), 5);
  EXPECT_EQ(parser.ParserResult(), 5);
  // Without variables the first result is kept, so the bound function runs once for two
  // ParserResult calls.
  EXPECT_EQ(calls, 1);
}

TEST(MathParser, EmptyTextAfterAnExpressionIsAnError) {
  TMathParser parser;
  parser.SetExpression("1+1");
  EXPECT_EQ(parser.ParserResult(), 2);
  // The empty text yields 0 and ecCannotParse, the same as a parser that was never given text.
  parser.SetExpression("");
  EXPECT_EQ(parser.ParserResult(), 0);
  EXPECT_EQ(parser.GetLastError().FCode, ecCannotParse);
  // A new parser has an empty expression too.
  TMathParser fresh;
  EXPECT_EQ(fresh.ParserResult(), 0);
  EXPECT_EQ(fresh.GetLastError().FCode, ecCannotParse);
}

TEST(MathParser, ParseErrorStaysUntilTheTextChanges) {
  TMathParser parser;
  parser.SetExpression("(x");
  // Adding the missing variable does not help; only a new text clears a parse error.
  parser.Variables().Add("x", 1);
  EXPECT_EQ(parser.ParserResult(), 0);
  EXPECT_EQ(parser.GetLastError().FCode, ecMissingRightBracket);
  parser.SetExpression("(x)");
  EXPECT_EQ(parser.ParserResult(), 1);
  EXPECT_TRUE(parser.GetLastError().IsNoError());
}

// Lookups ignore case but the entry keeps its spelling as added; SetValue reaches the next
// ParserResult without a new SetExpression: 5*3 gives 15.
TEST(Variables, NamesIgnoreCaseAndValuesAreReadAtEachEvaluation) {
  TMathParser parser;
  parser.Variables().Add("Rate", 2);
  for (const char* text : {"rate*3", "RATE*3"}) {
    parser.SetExpression(text);
    EXPECT_EQ(parser.ParserResult(), 6) << text;
  }
  EXPECT_EQ(parser.Variables().Items("rATE").Name(), "Rate");
  parser.Variables().Items("rate").SetValue(5);
  EXPECT_EQ(parser.ParserResult(), 15);

  double quantity = 1;
  // A function variable is called at each evaluation: 1*10, then 4*10.
  parser.Variables().Add("q", [&] { return quantity; });
  parser.SetExpression("q*10");
  EXPECT_EQ(parser.ParserResult(), 10);
  quantity = 4;
  EXPECT_EQ(parser.ParserResult(), 40);
}

// Unlike a parse error, an unknown name is searched for again at each evaluation, so adding "X"
// afterwards gives 2+1 = 3 and a clean error.
TEST(Variables, MissingVariableErrorEndsWithThatEvaluation) {
  TMathParser parser;
  parser.SetExpression("2+x");
  EXPECT_EQ(parser.ParserResult(), 0);
  EXPECT_EQ(parser.GetLastError().FCode, ecUnknownName);
  parser.Variables().Add("X", 1);
  EXPECT_EQ(parser.ParserResult(), 3);
  EXPECT_TRUE(parser.GetLastError().IsNoError());
}

// Assigning a number to a function variable and reading a missing name both throw; Add with an
// existing name in any case replaces the entry, so Count stays 1.
TEST(Variables, RaisedErrors) {
  TVariables vars;
  vars.Add("f", [] { return 1.0; });
  try {
    vars.Items("F").SetValue(2.0);
    FAIL() << "a number was assigned to a function variable";
  } catch (const EMathParserError& e) {
    EXPECT_STREQ(e.what(), "Fehler: Value is a function");
  }
  EXPECT_THROW(vars.Items("missing"), EMathParserError);
  vars.Add("F", 3.0);  // replacing the entry is allowed
  EXPECT_EQ(vars.Items("f").Value(), 3.0);
  EXPECT_EQ(vars.Count(), 1u);
}

// The table holds 40 entries, with an empty-named placeholder at 0; IndexOfName ignores case
// ("ABS" is 8), GetOp gives nullptr for unknown names, and max takes -1 arguments.
TEST(Operations, BuiltInTableOrderAndLookup) {
  const TOperatoren ops = TOperatoren::BuiltIn();
  ASSERT_EQ(ops.Count(), 40u);
  EXPECT_EQ(ops[0].Name(), "");
  EXPECT_EQ(ops[1].Name(), "neg");
  EXPECT_EQ(ops[1].Priority(), 4);
  EXPECT_EQ(ops.IndexOfName("^"), 6);
  EXPECT_EQ(ops.IndexOfName("ABS"), 8);
  EXPECT_EQ(ops.IndexOfName("roundto"), 11);
  EXPECT_EQ(ops.IndexOfName("sin"), 20);
  EXPECT_EQ(ops.IndexOfName("sind"), 28);
  EXPECT_EQ(ops.IndexOfName("ln"), 34);
  EXPECT_EQ(ops.IndexOfName("exp"), 39);
  EXPECT_EQ(ops.GetOp("max")->Arguments(), -1);
  EXPECT_EQ(ops.GetOp("%")->Priority(), 2);
  EXPECT_EQ(ops.GetOp("nothing"), nullptr);
  // The empty name finds the placeholder.
  EXPECT_EQ(ops.IndexOfName(""), 0);
}

// A name is trimmed and stored in lower case, must not start with a digit or hold other characters
// than letters, digits and "_", and must not exist yet: " G_2 " is taken as "g_2", so "g_2" is
// then refused; "e" and "sin" are refused too. The three accepted names take indexes 40 to 42.
TEST(Operations, NewNames) {
  TOperatoren ops = TOperatoren::BuiltIn();
  struct {
    const char* name;
    bool accepted;
  } cases[] = {{"f1", true},   {"1f", false},  {"e", false},       {"sin", false},
               {"", false},    {"   ", false}, {" G_2 ", true},    {"g_2", false},
               {"a-b", false}, {"_x", true},   {"\xC3\xA9", false}};
  for (const auto& c : cases)
    EXPECT_EQ(ops.AddCustomOperation(c.name, 1, 0), c.accepted) << '"' << c.name << '"';
  EXPECT_EQ(ops.Count(), 43u);
  EXPECT_EQ(ops[41].Name(), "g_2");
}

// An unbound custom operation parses cleanly but fails at evaluation, at the name's position (3 in
// "1+hyp").
TEST(Operations, CustomOperationIsUnboundUntilAFunctionIsBound) {
  TMathParser parser;
  ASSERT_TRUE(parser.Operations().AddCustomOperation("hyp", 2, 0));
  parser.SetExpression("1+hyp(3;4)");
  EXPECT_TRUE(parser.GetLastError().IsNoError());
  EXPECT_EQ(parser.ParserResult(), 0);
  EXPECT_EQ(parser.GetLastError().FCode, ecInvalidOperation);
  EXPECT_EQ(parser.GetLastError().FPosition, 3);

  // The second callback checks the arguments before the function runs; for hyp(-3;4) it makes
  // evaluation fail with ecInvalidParameter. The declared count of 2 is enforced while parsing, so
  // "hyp(3)" already fails.
  ASSERT_TRUE(parser.Operations().BindOperation(
      "HYP", [](std::span<const double> v) { return std::hypot(v[0], v[1]); },
      [](std::span<const double> v) { return v[0] < 0 ? 103 : 0; }));
  parser.SetExpression("hyp(3;4)+1");
  EXPECT_EQ(parser.ParserResult(), 6);
  parser.SetExpression("hyp(-3;4)");
  EXPECT_EQ(parser.ParserResult(), 0);
  EXPECT_EQ(parser.GetLastError().FCode, ecInvalidParameter);
  parser.SetExpression("hyp(3)");
  EXPECT_EQ(parser.GetLastError().FCode, ecNotEnoughArguments);
  EXPECT_FALSE(parser.Operations().BindOperation("nothing", nullptr));
}

TEST(Operations, RenamedOperationKeepsItsBehaviour) {
  TMathParser parser;
  TOperatoren& ops = parser.Operations();
  // Renaming refuses an empty name, a name already in use and an unknown source name; the source
  // name ignores case.
  EXPECT_FALSE(ops.RenameOperation("sin", ""));
  EXPECT_FALSE(ops.RenameOperation("sin", "cos"));
  EXPECT_FALSE(ops.RenameOperation("nothing", "other"));
  ASSERT_TRUE(ops.RenameOperation("SIN", "Sinus"));
  parser.SetExpression("sinus(0)+1");
  EXPECT_EQ(parser.ParserResult(), 1);
  // The old name now reads as a variable.
  parser.SetExpression("sin(0)");
  parser.ParserResult();
  EXPECT_EQ(parser.GetLastError().FCode, ecUnknownName);
  // An operator character whose operation was renamed cannot be evaluated.
  ASSERT_TRUE(ops.RenameOperation("+", "plus"));
  parser.SetExpression("1+2");
  EXPECT_EQ(parser.GetLastError().FCode, ecInvalidOperation);
  EXPECT_EQ(parser.GetLastError().FPosition, 2);
  parser.SetExpression("plus(1;2)");
  EXPECT_EQ(parser.ParserResult(), 3);
}

TEST(Operations, RenamingAfterParsingFailsTheEvaluationCleanly) {
  TMathParser parser;
  parser.SetExpression("sqrt(4)");
  // Items already parsed keep the old name, so the evaluation fails with ecInvalidOperation and
  // yields 0.
  ASSERT_TRUE(parser.Operations().RenameOperation("sqrt", "root"));
  EXPECT_EQ(parser.ParserResult(), 0);
  EXPECT_EQ(parser.GetLastError().FCode, ecInvalidOperation);
}

TEST(Operations, ParsersDoNotShareChanges) {
  TMathParser a, b;
  // Each parser changes its own copy of the table; b and TOperatoren::BuiltIn() still find max at
  // index 9.
  ASSERT_TRUE(a.Operations().RenameOperation("max", "greatest"));
  ASSERT_TRUE(a.Operations().AddCustomOperation("f", 1, 0));
  EXPECT_EQ(b.Operations().IndexOfName("greatest"), -1);
  EXPECT_EQ(b.Operations().IndexOfName("f"), -1);
  b.SetExpression("max(1;2)");
  EXPECT_EQ(b.ParserResult(), 2);
  EXPECT_EQ(TOperatoren::BuiltIn().IndexOfName("max"), 9);
}

// SetArgCount answers in one pass what ArgCount answers by scanning from each function; both
// must agree on every sequence, balanced or not.
TEST(ParserStack, ArgumentCountsAgreeWithTheScan) {
  // The fixed seed makes each round reproducible from its number.
  std::mt19937 rng(7);
  const TTypeStack kinds[] = {tsFunction, tsLeftBracket, tsRightBracket, tsSeparator, tsValue};
  for (int round = 0; round < 2000; ++round) {
    TParserStack stack;
    // Between 0 and 13 items of random kinds, so brackets are often unbalanced or out of order.
    const int n = static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) stack.Add(TParserItem(kinds[rng() % 5], i + 1, "f"));
    // SetArgCount runs on a copy, so ArgCount scans the unchanged stack.
    TParserStack counted = stack;
    counted.SetArgCount();
    for (size_t i = 0; i < stack.Count(); ++i) {
      if (stack[i].FTypeStack == tsFunction) {
        ASSERT_EQ(counted[i].FArgumentsCount, stack.ArgCount(i)) << "round " << round;
      }
    }
  }
  // Hand-built "max(1;2)": ArgCount gives 2, Last returns the last value item, and Clear drops
  // every item of one kind, leaving 4 of 6.
  TParserStack s;
  s.Add(TParserItem("max", 1));
  s.Add(TParserItem("(", 4));
  s.Add(TParserItem(1.0, 6));
  s.Add(TParserItem(tsSeparator, 6, ""));
  s.Add(TParserItem(2.0, 8));
  s.Add(TParserItem(")", 8));
  EXPECT_EQ(s.ArgCount(0), 2);
  EXPECT_EQ(s.CountType(tsValue), 2u);
  EXPECT_EQ(s.Last(tsValue)->FValue, 2.0);
  s.Clear(tsValue);
  EXPECT_FALSE(s.Contains(tsValue));
  EXPECT_EQ(s.Count(), 4u);
}

}  // namespace
}  // namespace korund
