// Conversion between the platform's VARIANT, SAFEARRAY and BSTR and the driver's `Variant`,
// done only at the automation boundary: inside, the driver sees its own values and UTF-8 text.
//
// `FromVariant` throws EVariantError for a kind the driver has no counterpart for; `ToVariant`
// and the text helpers never throw for values the driver makes.
#pragma once

#include <windows.h>
// After windows.h:
#include <oleauto.h>

#include <string>
#include <string_view>

#include "core/variant.h"

namespace korund::win {

// A new BSTR holding the UTF-8 text as UTF-16 (the caller frees it).
BSTR NewBstr(std::string_view text);
std::string Utf8FromBstr(const BSTR text);

// The value a VARIANT holds, by-reference indirections resolved. Arrays of any element kind
// become arrays of variants with the same bounds; dispatch objects are wrapped.
Variant FromVariant(const VARIANT& value);

// Writes the value into `out`, which must be empty (initialised or cleared); by-reference
// values are written as the value they point at. Arrays become arrays of variants.
void ToVariant(const Variant& value, VARIANT& out);

// Whether two values are the same kind with the same contents (arrays element by element).
bool SameValue(const Variant& a, const Variant& b);

}  // namespace korund::win
