#include "core/line_layout.h"
#include "core/money.h"

#include <gtest/gtest.h>

#include "fiscal/driver.h"

namespace korund {
namespace {

TEST(ReceiptLayout, CenterText) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  } cases[] = {
      {"abc", 7, "  abc  "},
      {"abcd", 5, "abcd "},          // one short: no space left, one right
      {"  ab \t", 4, " ab "},        // trimmed first
      {"abcdefghij", 7, "bcdefgh"},  // three too long: one off the start, two off the end
      {"Шапка", 7, " Шапка "},       // characters, not bytes
      {"", 3, "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(CenterText(c.text, c.width), c.expected) << c.text;
}

TEST(ReceiptLayout, TwoColumnLine) {
  EXPECT_EQ(TwoColumnLine("Скидка ", "=10.00", 20), "Скидка        =10.00");
  EXPECT_EQ(TwoColumnLine("abcdef", "xyz", 5), "abxyz");
  EXPECT_EQ(TwoColumnLine("abc", "123456", 4), "1234");
  EXPECT_EQ(TwoColumnLine("ИНН:1", "КПП:2", 12, '.'), "ИНН:1..КПП:2");
}

TEST(ReceiptLayout, AmountsAndNumbers) {
  EXPECT_EQ(FormatAmount(1500000), "150.00");
  EXPECT_EQ(FormatAmount(-55000), "-5.50");
  EXPECT_EQ(FormatAmount(0), "0.00");
  EXPECT_EQ(FormatAmount(1005), "0.10");  // 0.1005 rounds half away from zero
  EXPECT_EQ(FormatFourDigits(7), "0007");
  EXPECT_EQ(FormatFourDigits(-7), "-0007");
  EXPECT_EQ(FormatFourDigits(123456), "123456");
}

TEST(ReceiptLayout, ModelTable) {
  EXPECT_EQ(ModelLineLength(0), 44);
  EXPECT_EQ(ModelLineLength(1), 40);
  EXPECT_EQ(ModelLineLength(7), 40);
}

}  // namespace
}  // namespace korund
