// Small text helpers: ASCII case-insensitive comparison and UTF-8 character counting.
#pragma once

#include <string>
#include <string_view>

namespace korund {

// Compares without regard to the case of the ASCII letters A-Z; other bytes must match.
bool SameTextAscii(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);

// Number of characters (code points) in UTF-8 text; stray bytes count one each.
size_t Utf8Length(std::string_view text);
// The characters [start, start + count) of UTF-8 text; clamps at the end.
std::string Utf8Substr(std::string_view text, size_t start, size_t count = std::string::npos);
// UTF-8 encoding of one code point.
std::string Utf8FromCodePoint(char32_t code);

}  // namespace korund
