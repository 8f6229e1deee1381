/*
 * Builds the fixed-width text of a receipt's own lines: trimmed and centred text, two columns
 * joined by a fill character, amounts cut from ten-thousandths to two decimals, and zero-padded
 * numbers. Widths are counted with Utf8Length and text is cut with Utf8Substr.
 */
#include "fiscal/receipt_layout.h"

#include <cstdio>

#include "core/text.h"

namespace korund {

std::string LeftChars(const std::string& text, int count) {
  // A zero or negative count returns empty before the cast, so size_t never receives a negative
  // value.
  return count <= 0 ? std::string() : Utf8Substr(text, 0, static_cast<size_t>(count));
}

std::string CenterText(const std::string& text, int width) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  const std::string trimmed = text.substr(begin, end - begin);
  const int length = static_cast<int>(Utf8Length(trimmed));
  const int d = width - length;
  // With width 5 and length 8, d is -3, left is -1 and right is -2. The cut below then starts at
  // character 1, dropping one character in front and two at the end.
  const int left = d / 2;  // truncated towards zero
  const int right = d - left;
  if (d >= 0) return std::string(left, ' ') + trimmed + std::string(right, ' ');
  return Utf8Substr(trimmed, static_cast<size_t>(-left),
                    static_cast<size_t>(width < 0 ? 0 : width));
}

std::string TwoColumnLine(const std::string& left, const std::string& right, int width, char fill) {
  const int rightLength = static_cast<int>(Utf8Length(right));
  if (rightLength >= width) return LeftChars(right, width);
  const std::string l = LeftChars(left, width - rightLength);
  // l holds at most width - rightLength characters, so padding is never negative.
  const int padding = width - rightLength - static_cast<int>(Utf8Length(l));
  return l + std::string(padding, fill) + right;
}

std::string FormatAmount(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
  uint64_t m = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  // For example, 1234550 becomes 12346 and prints "123.46". An input of -5 rounds to 0 and prints
  // "0.00" with no sign.
  m = (m + 50) / 100;  // to kopecks, halves away from zero
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", negative && m != 0 ? "-" : "",
                static_cast<unsigned long long>(m / 100), static_cast<unsigned long long>(m % 100));
  return buf;
}

std::string FormatFourDigits(int32_t value) {
  char buf[24];
  // The .4 precision pads the digits, not the sign, so -7 prints as "-0007".
  std::snprintf(buf, sizeof buf, "%.4d", value);
  return buf;
}

}  // namespace korund
