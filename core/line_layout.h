// The lines the driver lays out itself on the receipt: centred header and footer, two-column
// lines for discounts and payments, zero-padded numbers; shared by the driver and the register's
// commands.
//
// Widths count characters of UTF-8 text, not bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korund {

// Without the blanks and control characters (codes up to 32) at both ends.
std::string TrimControls(std::string_view text);

// Trims as `TrimControls` and centres the text in `width` characters; a longer text loses
// characters at both ends (one more at the end when the excess is odd).
std::string CenterText(std::string_view text, int width);

// `left` cut to fit, `fill` characters, then `right`, exactly `width` characters; a `right` of
// `width` characters or more is cut to `width` alone.
std::string TwoColumnLine(std::string_view left, std::string_view right, int width,
                          char fill = ' ');

// An integer with at least four digits, zero-padded, minus sign first ("0007", "-0007").
std::string FormatFourDigits(int32_t value);

// The first `count` characters of UTF-8 text.
std::string LeftChars(std::string_view text, int count);

}  // namespace korund
