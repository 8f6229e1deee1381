// The lines the driver lays out itself on the receipt: centred header and footer, two-column
// lines for discounts and payments, amounts and zero-padded numbers.
//
// Widths count characters of UTF-8 text, not bytes.
#pragma once

#include <cstdint>
#include <string>

namespace korund {

// Trims characters with codes up to 32 and centres the text in `width` characters; a longer
// text loses characters at both ends (one more at the end when the excess is odd).
std::string CenterText(const std::string& text, int width);

// `left` cut to fit, `fill` characters, then `right`, exactly `width` characters; a `right` of
// `width` characters or more is cut to `width` alone.
std::string TwoColumnLine(const std::string& left, const std::string& right, int width,
                          char fill = ' ');

// An amount given as value x 10000 with two decimals and a full stop ("150.00", "-5.50"),
// rounded half away from zero.
std::string FormatAmount(int64_t scaled);

// An integer with at least four digits, zero-padded, minus sign first ("0007", "-0007").
std::string FormatFourDigits(int32_t value);

// The first `count` characters of UTF-8 text.
std::string LeftChars(const std::string& text, int count);

}  // namespace korund
