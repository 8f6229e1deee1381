/*
 * Lays out receipt text counted in UTF-8 characters, with lengths from Utf8Length and cuts from
 * Utf8Substr.
 */
#include "core/line_layout.h"

#include <cstdio>

#include "core/text.h"

namespace korund {

std::string LeftChars(std::string_view text, int count) {
  return count <= 0 ? std::string() : Utf8Substr(text, 0, static_cast<size_t>(count));
}

std::string TrimControls(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string CenterText(std::string_view text, int width) {
  const std::string trimmed = TrimControls(text);
  const int length = static_cast<int>(Utf8Length(trimmed));
  const int d = width - length;
  const int left = d / 2;  // truncated towards zero
  const int right = d - left;
  if (d >= 0) return std::string(left, ' ') + trimmed + std::string(right, ' ');
  // Truncation towards zero makes left the smaller cut when the excess is odd: width 5 and 8
  // characters give d -3 and left -1, so one character goes from the start and two from the end.
  return Utf8Substr(trimmed, static_cast<size_t>(-left),
                    static_cast<size_t>(width < 0 ? 0 : width));
}

std::string TwoColumnLine(std::string_view left, std::string_view right, int width, char fill) {
  const int rightLength = static_cast<int>(Utf8Length(right));
  if (rightLength >= width) return LeftChars(right, width);
  const std::string l = LeftChars(left, width - rightLength);
  // The padding fills whatever the cut left column did not use, so the line comes out exactly
  // width characters whenever right is shorter than width.
  const int padding = width - rightLength - static_cast<int>(Utf8Length(l));
  return l + std::string(padding, fill) + std::string(right);
}

std::string FormatFourDigits(int32_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.4d", value);
  return buf;
}

}  // namespace korund
