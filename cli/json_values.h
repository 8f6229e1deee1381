// The JSON encoding of values used by the `korund` program, both ways.
//
// A whole number that fits 32 bits is an integer, any other number a double; strings and
// true/false as such; null is empty; a list is a one-dimensional array; {"rows": [[...], ...]}
// a table indexed [column, row]; {"date": "YYYY-MM-DDTHH:MM:SS"}, {"currency": "12.34"},
// {"byte": n}, {"int16": n}, {"single": x}, {"null": true} the remaining kinds. Printing uses
// the same encoding, so what one call prints can be fed to the next.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "core/variant.h"

namespace korund {

// The most values a {"rows": ...} table may hold (rows times its longest row): a table is laid
// out whole in memory, so a short text must not ask for an unbounded one.
inline constexpr size_t kMaxTableCells = 100000;

// Throws Exception naming what could not be read.
Variant JsonToVariant(const nlohmann::json& json);
nlohmann::json VariantToJson(const Variant& value);

// A date as "YYYY-MM-DDTHH:MM:SS", the text of {"date": ...}.
std::string IsoDate(TDateTime value);

// Parses JSON text; malformed text throws Exception naming the position.
nlohmann::json ParseJsonText(const std::string& text, const std::string& what);

}  // namespace korund
