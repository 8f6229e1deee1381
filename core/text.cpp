/*
 * Works on bytes without any locale. The case helpers change only A-Z and a-z, so UTF-8 multi-byte
 * sequences pass through untouched. The UTF-8 walkers step by the length the lead byte announces;
 * they do not check continuation bytes, and where a sequence would run past the end they step one
 * byte.
 */
#include "core/text.h"

namespace korund {
namespace {

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Length in bytes of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
  // Lead bytes 0xF0-0xF7 open four bytes, 0xE0-0xEF three and 0xC0-0xDF two; 0xF8-0xFF and the
  // continuation bytes 0x80-0xBF count alone.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    size_t len = SequenceLength(static_cast<unsigned char>(text[i]));
    // A sequence cut off by the end counts one character per remaining byte: a lone 0xD0 at the
    // end adds 1.
    i += (i + len <= text.size()) ? len : 1;
  }
  return count;
}

std::string Utf8Substr(std::string_view text, size_t start, size_t count) {
  size_t i = 0, index = 0;
  auto advance = [&]() {
    size_t len = SequenceLength(static_cast<unsigned char>(text[i]));
    i += (i + len <= text.size()) ? len : 1;
    ++index;
  };
  while (i < text.size() && index < start) advance();
  // The result starts at the byte where character number start begins, and a start past the end
  // gives empty text. Example: Utf8Substr("aб", 1, 1) skips the one byte of "a" and returns the
  // two bytes of "б".
  const size_t from = i;
  while (i < text.size() && (count == std::string::npos || index < start + count)) advance();
  return std::string(text.substr(from, i - from));
}

std::string Utf8FromCodePoint(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Example: U+0416 gives 0xC0|0x10 = 0xD0, then 0x80|0x16 = 0x96.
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
  return out;
}

}  // namespace korund
