// The call body and the headers as the service reads them, without a process.
#include <gtest/gtest.h>

#include "serve/api.h"
#include "serve/call_request.h"
#include "serve/problem.h"

namespace korund {
namespace {

// Gives 200 when ReadCallRequest accepts the body, else the status carried by the EProblem it
// throws; any other exception escapes and fails the test.
int StatusOf(const std::string& body) {
  try {
    ReadCallRequest(body);
    return 200;
  } catch (const EProblem& p) {
    return p.Status();
  }
}

// The two bodies hold the same values with different spacing and key order, so equal InText means
// the in value is written out again in one form; a body without "in" gives the text "null".
TEST(CallRequestTest, ThePayloadComparedForAKeyDoesNotDependOnSpacingOrKeyOrder) {
  const TCallRequest a = ReadCallRequest(R"({"method": "Encash", "in": [1, {"currency": "5"}]})");
  const TCallRequest b = ReadCallRequest(R"({ "in":[1,{"currency":"5"}] , "method":"Encash"})");
  EXPECT_EQ(a.InText, b.InText);
  EXPECT_EQ(a.Method, "Encash");
  EXPECT_TRUE(a.InData.IsArray());
  EXPECT_EQ(ReadCallRequest(R"({"method": "GetDateTime"})").InText, "null");
}

TEST(CallRequestTest, NestingAndTablesAreBoundedAtTheirLimits) {
  auto nested = [](int depth) {
    return R"({"method": "PrintText", "in": )" + std::string(depth, '[') + std::string(depth, ']') +
           "}";
  };
  // nested(d) puts d brackets inside the object, so the depth is d + 1: kMaxJsonDepth - 1 brackets
  // reach the limit exactly, and one more goes past it.
  EXPECT_EQ(StatusOf(nested(kMaxJsonDepth - 1)), 200);  // the object itself is one level
  EXPECT_EQ(StatusOf(nested(kMaxJsonDepth)), 400);
  // Only the first row holds values (100 zeros) and the rest are empty, so going from
  // kMaxTableCells / 100 rows to one more row is what turns 200 into 400.
  auto table = [](size_t columns, size_t rows) {
    std::string text = R"({"method": "PrintReceipt", "in": [{"rows": [[)";
    for (size_t c = 0; c < columns; ++c) text += c ? ",0" : "0";
    text += "]";
    for (size_t r = 1; r < rows; ++r) text += ",[]";
    return text + "]}]}";
  };
  EXPECT_EQ(StatusOf(table(100, kMaxTableCells / 100)), 200);
  EXPECT_EQ(StatusOf(table(100, kMaxTableCells / 100 + 1)), 400);
  // A body one byte over kMaxBodyBytes gets 413, which keeps size apart from the 400 given for
  // depth and cells.
  EXPECT_EQ(StatusOf(std::string(kMaxBodyBytes + 1, ' ')), 413);
}

// Surrounding double quotes are dropped and : . ~ _ are kept; an empty key, quoted empty, space,
// slash, non-ASCII, or 129 characters each throw.
TEST(CallRequestTest, KeysAndPreferencesAreReadAsTheHeadersWriteThem) {
  EXPECT_EQ(ReadIdempotencyKey("\"8e03978e-40d5-43e8-bc93-6894a57f9324\""),
            "8e03978e-40d5-43e8-bc93-6894a57f9324");
  EXPECT_EQ(ReadIdempotencyKey("order:17.2~a_b"), "order:17.2~a_b");
  for (const std::string& bad :
       std::vector<std::string>{"", "\"\"", "a b", "a/b", "ключ", std::string(129, 'k')})
    EXPECT_THROW(ReadIdempotencyKey(bad), EProblem) << bad;

  struct TCase {
    const char* Prefer;
    int Seconds;
  };
  // -1 means no wait was asked for; respond-async gives 0 in any letter case; wait=N gives N
  // beside other preferences after a comma or semicolon; a wait that is not a number gives -1.
  for (const TCase& c : {TCase{"", -1}, TCase{"respond-async", 0}, TCase{"wait=7", 7},
                         TCase{"respond-async, wait=3", 3}, TCase{"Respond-Async", 0},
                         TCase{"wait=abc", -1}, TCase{"handling=lenient; wait=2", 2}})
    EXPECT_EQ(PreferredWaitSeconds(c.Prefer), c.Seconds) << c.Prefer;
}

// Only identical strings match: a different last byte, a longer candidate, or an empty one all
// fail.
TEST(CallRequestTest, TheSecretComparisonNeedsEveryByteAndTheLength) {
  EXPECT_TRUE(SameSecret("token", "token"));
  EXPECT_FALSE(SameSecret("token", "tokeN"));
  EXPECT_FALSE(SameSecret("token", "token2"));
  EXPECT_FALSE(SameSecret("", "token"));
}

}  // namespace
}  // namespace korund
