/*
 * Converts between UTF-8 text and code points, compares names without letter case, and turns
 * Windows-1251 bytes into UTF-8. ToChars and FromChars are inverses even for malformed input,
 * since undecodable bytes travel as reserved code points; SameTextNoCase builds on ToChars and
 * FoldCase.
 */
#include "templates/template_text.h"

#include "core/text.h"

namespace korund {
namespace {

// Stray bytes are kept as code points in the low surrogate range, which valid UTF-8 never
// yields, so a round trip through `ToChars` and `FromChars` keeps every byte.
constexpr char32_t kStrayBase = 0xDC00;

// Lowers an upper-case letter by a fixed offset: U+0041 becomes U+0061, U+0410 becomes U+0430,
// U+0401 becomes U+0451. Other characters pass through, so folding both sides gives a case-free
// comparison.
char32_t FoldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А-Я
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;  // Ѐ-Џ, Ё among them
  return c;
}

// Windows-1251, codes 0x80-0xBF; 0xC0-0xFF are А-я in order.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

}  // namespace

std::u32string ToChars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    char32_t code = 0;
    // The lead byte fixes the sequence length and its payload bits; bytes 0x80-0xC1 and 0xF5-0xFF
    // leave len at 0 and so become stray.
    if (b < 0x80) {
      len = 1;
      code = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      code = b & 0x07;
    }
    // A sequence cut off by the end of the text, or with a byte not of the form 10xxxxxx, is
    // invalid; only its lead byte is consumed and decoding resumes at the next byte.
    bool valid = len > 0 && i + len <= text.size();
    for (size_t k = 1; valid && k < len; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80)
        valid = false;
      else
        code = (code << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (valid && ((len == 3 && code < 0x800) || (len == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
                  (code >= 0xD800 && code <= 0xDFFF)))
      valid = false;
    if (!valid) {
      // Example: a lone 0xFF becomes U+DCFF, which FromChars writes back as the byte 0xFF.
      out += kStrayBase + b;
      ++i;
      continue;
    }
    out += code;
    i += len;
  }
  return out;
}

std::string FromChars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size() + chars.size() / 2);
  for (char32_t c : chars) {
    // Stray code points are tested before the general ranges, so they come back as single raw
    // bytes, not three-byte UTF-8.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= kStrayBase + 0x80 && c <= kStrayBase + 0xFF) {
      out += static_cast<char>(c - kStrayBase);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  // Fast path on equal byte length and an ASCII case-insensitive match; otherwise both are decoded
  // and compared character by character.
  if (a.size() == b.size() && SameTextAscii(a, b)) return true;
  const std::u32string x = ToChars(a), y = ToChars(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (FoldCase(x[i]) != FoldCase(y[i])) return false;
  return true;
}

std::string AnsiCharToUtf8(unsigned char byte) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  // Bytes 0xC0-0xFF follow the alphabet directly, 0xC0 giving U+0410 and 0xFF giving U+044F; bytes
  // 0x80-0xBF are looked up at index byte minus 0x80.
  if (byte >= 0xC0) return Utf8FromCodePoint(0x0410 + (byte - 0xC0));
  return Utf8FromCodePoint(kCp1251High[byte - 0x80]);
}

std::string AnsiToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += AnsiCharToUtf8(static_cast<unsigned char>(c));
  return out;
}

}  // namespace korund
