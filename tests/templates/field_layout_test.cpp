/*
 * Table-driven checks of how field text is cut, padded and laid out into rows of a column, with
 * lengths counted in characters rather than bytes.
 */
#include "templates/field_layout.h"

#include <gtest/gtest.h>

namespace korund {
namespace {

// With an odd excess, centring drops more from the end: "ABCDEFG" to 4 drops one front and two
// back, giving "BCDE". An unknown alignment (7) cuts like left, and a length of zero or less gives
// "".
TEST(FieldLayoutTest, CutKeepsTheEndTheAlignmentPointsAt) {
  struct Case {
    std::string text;
    int32_t length, horizontal;
    std::string expected;
  } cases[] = {
      {"ABCDEF", 4, haLeft, "ABCD"},   {"ABCDEF", 4, haRight, "CDEF"},
      {"ABCDEF", 4, haCenter, "BCDE"}, {"ABCDEFG", 4, haCenter, "BCDE"},
      {"ABCDEF", 4, 7, "ABCD"},        {"AB", 4, haRight, "AB"},
      {"Привет", 3, haRight, "вет"},   {"Привет", 0, haLeft, ""},
      {"ABC", -5, haLeft, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CutText(c.text, c.length, c.horizontal), c.expected)
        << c.text << " " << c.length << " " << c.horizontal;
}

TEST(FieldLayoutTest, AlignPadsWithBlanks) {
  EXPECT_EQ(AlignChunk("AB", 5, haLeft), "AB   ");
  EXPECT_EQ(AlignChunk("AB", 5, haRight), "   AB");
  // An excess of 3 is split one blank before and two after.
  EXPECT_EQ(AlignChunk("AB", 5, haCenter), " AB  ");
  EXPECT_EQ(AlignChunk("ДА", 5, haCenter), " ДА  ");
  // Text longer than the width comes back unchanged, not cut.
  EXPECT_EQ(AlignChunk("ABCDEF", 3, haRight), "ABCDEF");
}

// Expected strings are all rows joined, each padded to width characters.
TEST(FieldLayoutTest, LaysTextOutAsRowsOfTheColumnWidth) {
  struct Case {
    const char* what;
    std::string text;
    int32_t width, rows, placement, vertical, horizontal;
    std::string expected;
  } cases[] = {
      {"wrap, left", "ABCDEFGHIJKL", 5, 2, tpWrap, vaTop, haLeft, "ABCDEFGHIJ"},
      {"wrap, right keeps the end", "ABCDEFGHIJKL", 5, 2, tpWrap, vaTop, haRight, "CDEFGHIJKL"},
      {"wrap, centre drops both ends", "ABCDEFGHIJKL", 5, 2, tpWrap, vaTop, haCenter, "BCDEFGHIJK"},
      {"wrap, right aligns the short last row", "ABCDEFG", 5, 2, tpWrap, vaTop, haRight,
       "ABCDE   FG"},
      {"cut to one row", "ABCDEF", 4, 2, tpCut, vaTop, haLeft, "ABCD    "},
      {"cut to one row, right", "ABCDEF", 4, 1, tpCut, vaTop, haRight, "CDEF"},
      {"number signs when too long", "ABCDEF", 4, 1, tpHashes, vaTop, haLeft, "####"},
      {"number signs not needed", "12", 4, 1, tpHashes, vaTop, haLeft, "12  "},
      {"number signs fit exactly", "1234", 4, 1, tpHashes, vaTop, haRight, "1234"},
      {"unknown placement wraps", "ABCDEFGH", 4, 2, 9, vaTop, haLeft, "ABCDEFGH"},
      {"bottom", "AB", 3, 3, tpWrap, vaBottom, haLeft, "      AB "},
      {"centre", "AB", 3, 3, tpWrap, vaCenter, haLeft, "   AB    "},
      {"centre of four rows", "AB", 3, 4, tpWrap, vaCenter, haLeft, "   AB       "},
      {"top", "AB", 3, 3, tpWrap, vaTop, haLeft, "AB       "},
      {"unknown vertical is top", "AB", 3, 2, tpWrap, 5, haRight, " AB   "},
      {"empty text", "", 3, 2, tpWrap, vaBottom, haLeft, "      "},
      {"characters, not bytes", "Привет мир", 4, 3, tpWrap, vaTop, haLeft, "Привет мир  "},
      {"zero width", "AB", 0, 3, tpWrap, vaTop, haLeft, ""},
      {"negative rows", "AB", 3, -1, tpWrap, vaTop, haLeft, ""},
  };
  // Wrapping keeps width x rows characters, taken at the end the alignment picks: 12 letters in 2
  // rows of 5 keep the last 10 when right-aligned. Vertical centring of one row in four puts one
  // blank row above and two below.
  for (const Case& c : cases)
    EXPECT_EQ(LayoutFieldText(c.text, c.width, c.rows, c.placement, c.vertical, c.horizontal),
              c.expected)
        << c.what;
}

}  // namespace
}  // namespace korund
