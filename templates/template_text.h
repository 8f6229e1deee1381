// Text helpers of the template engine: UTF-8 text as characters, letter-case-free comparison
// of names (Cyrillic included) and bytes of the ANSI code page as characters.
//
// None of these throw except on memory exhaustion.
#pragma once

#include <string>
#include <string_view>

namespace korund {

// The characters of UTF-8 text as code points. A byte that does not start a valid sequence
// becomes one character of its own (kept losslessly, so that `FromChars` gives it back).
std::u32string ToChars(std::string_view text);
std::string FromChars(std::u32string_view chars);

// Compares two names without regard to letter case: the Latin letters A-Z, the basic Cyrillic
// letters А-Я and the letters Ѐ-Џ (Ё among them). Other characters must match exactly.
bool SameTextNoCase(std::string_view a, std::string_view b);

// Each byte as the character with that code in the Windows-1251 code page, in UTF-8; a byte
// the code page leaves undefined gives the character with the same code point.
std::string AnsiToUtf8(std::string_view bytes);
std::string AnsiCharToUtf8(unsigned char byte);

}  // namespace korund
