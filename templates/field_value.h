// Field values of a template: converting a value by the field's type code and formatting it
// with the field's format keys (number widths, decimals, an `EXPR` expression, date patterns).
//
// `ConvertFieldValue` throws EVariantError when a value cannot be coerced to the kind its type
// asks for (an array given as a text, say). `FormatFieldValue` never throws for a bad value or
// format: an expression that does not parse prints "Error", a date that cannot be formatted
// prints empty text or its standard text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant.h"

namespace korund {

// Type codes of `TFieldItem::Type_`.
enum TFieldType : int32_t {
  ftText = 0,
  ftNumber = 1,
  ftDate = 2,
  ftString = 3,
  ftNone4 = 4,
  ftNone5 = 5,
  ftHexText = 6,
};

// Widths and decimals asked for by `ND` and `NFD` are clamped to this many characters.
constexpr int32_t kMaxNumberTextWidth = 1024;

Variant ConvertFieldValue(const Variant& value, int32_t type);
std::string FormatFieldValue(const Variant& value, int32_t type, std::string_view format);

// Under a "." decimal separator every "," becomes "."; otherwise every "." becomes the process
// decimal separator.
std::string NormalizeDecimalSeparator(std::string_view text);
// Pairs of hexadecimal digits (blanks ignored) to characters of the ANSI code page; a pair that
// is not a number gives character 0, an unpaired last digit is dropped.
std::string HexToText(std::string_view text);
// The Cyrillic pattern letters д М к г ч Ч м с to d M q y h H n s.
std::string TranslateDateFormat(std::string_view pattern);

// The value of a key in a format ("KEY=value;KEY2=value2"): the text after the first "=" of the
// first entry whose name equals the key without regard to letter case. `found` tells whether
// such an entry exists (its value may be empty).
std::string FormatKeyValue(std::string_view format, std::string_view key, bool* found = nullptr);

}  // namespace korund
