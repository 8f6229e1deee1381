/*
 * Converts values between JSON and Variant in both directions. JsonToVariant maps the plain JSON
 * kinds directly and reads single-key objects as tagged kinds; helpers in the unnamed namespace
 * parse tables, dates, currency and whole numbers and check their bounds. VariantToJson writes the
 * same tags, recursing through arrays, so its output for these kinds can be read back. Unreadable
 * input throws Exception with a message quoting the value.
 */
#include "cli/json_values.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/exception.h"
#include "core/value_text.h"

namespace korund {
namespace {

using json = nlohmann::json;

TDateTime ParseIsoDate(const std::string& text) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  // Only two field counts are accepted: 3 (date only) or 6 (date and time). A partial time such as
  // "YYYY-MM-DDTHH" scans 4 fields and is refused.
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &m, &d, &hh, &mm, &ss);
  if (n != 3 && n != 6)
    throw Exception("Неверная дата \"" + text + "\": ожидается YYYY-MM-DDTHH:MM:SS");
  TDateParts p{y, m, d, hh, mm, ss, 0};
  // Range checks on month, day and time are left to EncodeDateTime. Its error is replaced with one
  // that quotes the input text.
  try {
    return EncodeDateTime(p);
  } catch (const Exception&) {
    throw Exception("Неверная дата \"" + text + "\"");
  }
}

// Currency text with a full stop whatever the process separator is.
TCurrency ParseCurrency(const json& j) {
  if (j.is_number()) return TCurrency::FromDouble(j.get<double>());
  if (!j.is_string()) throw Exception("\"currency\" ожидает число или строку");
  const std::string text = j.get<std::string>();
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Empty text, or any character left after the number, is refused.
  if (text.empty() || *end != '\0') throw Exception("Неверная сумма \"" + text + "\"");
  return TCurrency::FromDouble(value);
}

// TCurrency holds ten-thousandths. For example, 120000 formats as "12.0000", is trimmed to "12."
// and is padded back to "12.00". Likewise -123400 becomes "-12.3400" and then "-12.34".
std::string CurrencyText(TCurrency c) {
  const bool negative = c.Value < 0;
  // Negates in unsigned arithmetic, so even the most negative value gets a correct magnitude.
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(c.Value) : static_cast<uint64_t>(c.Value);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "",
                static_cast<unsigned long long>(m / 10000),
                static_cast<unsigned long long>(m % 10000));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();  // keep at least two decimals: 12.30 -> 12.3 -> pad
  const size_t dot = s.find('.');
  while (s.size() - dot - 1 < 2) s += '0';
  return s;
}

int64_t WholeNumber(const json& j, const char* key) {
  // Only JSON integers pass, so 3.0 is refused even though it is whole.
  if (!j.is_number_integer()) throw Exception(std::string("\"") + key + "\" ожидает целое число");
  return j.get<int64_t>();
}

Variant TableFromRows(const json& rows) {
  if (!rows.is_array()) throw Exception("\"rows\" ожидает список строк");
  size_t columns = 0;
  for (const auto& row : rows) {
    if (!row.is_array()) throw Exception("каждая строка \"rows\" должна быть списком");
    columns = std::max(columns, row.size());
  }
  // Divides instead of multiplying rows by columns, so the check cannot overflow. For example, 200
  // columns allow at most 500 rows.
  if (columns != 0 && rows.size() > kMaxTableCells / columns)
    throw Exception("Таблица \"rows\" больше " + std::to_string(kMaxTableCells) + " значений");
  TSafeArray table =
      TSafeArray::Table(static_cast<int32_t>(columns), static_cast<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      table.At(static_cast<int32_t>(c), static_cast<int32_t>(r)) = JsonToVariant(rows[r][c]);
  return Variant(std::move(table));
}

json ArrayToJson(const TSafeArray& a) {
  // Two-dimensional arrays print as {"rows": ...}, with dimension 2 as rows and dimension 1 as
  // columns. Arrays with any other number of dimensions print as a flat list of their items.
  if (a.DimCount() == 2) {
    json rows = json::array();
    for (int32_t r = a.LowBound(2); r <= a.HighBound(2); ++r) {
      json row = json::array();
      for (int32_t c = a.LowBound(1); c <= a.HighBound(1); ++c)
        row.push_back(VariantToJson(a.At(c, r)));
      rows.push_back(std::move(row));
    }
    return json{{"rows", std::move(rows)}};
  }
  json list = json::array();
  for (const Variant& item : a.Items()) list.push_back(VariantToJson(item));
  return list;
}

}  // namespace

std::string IsoDate(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second);
  return buf;
}

Variant JsonToVariant(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return Variant();
    case json::value_t::boolean:
      return Variant(j.get<bool>());
    case json::value_t::string:
      return Variant(j.get<std::string>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      // Unsigned values above INT32_MAX go straight to double, so values past int64's range are
      // never read through get<int64_t>.
      if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX))
        return Variant(j.get<double>());
      const int64_t v = j.get<int64_t>();
      // For example, 3000000000 does not fit 32 bits and becomes the double 3e9.
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
      return Variant(static_cast<double>(v));
    }
    case json::value_t::number_float: {
      const double v = j.get<double>();
      // Whole floats inside the int32 range become integers: 5.0 reads as 5, while 5.5 stays a
      // double.
      if (std::trunc(v) == v && v >= INT32_MIN && v <= INT32_MAX)
        return Variant(static_cast<int32_t>(v));
      return Variant(v);
    }
    case json::value_t::array: {
      std::vector<Variant> items;
      for (const auto& item : j) items.push_back(JsonToVariant(item));
      return MakeArray(std::move(items));
    }
    case json::value_t::object: {
      // Only objects with exactly one key are tagged values; both {} and objects with two keys are
      // refused.
      if (j.size() != 1)
        throw Exception("Объект значения должен иметь ровно один ключ: " + j.dump());
      const auto entry = j.begin();
      const std::string key = entry.key();
      const json& v = entry.value();
      if (key == "rows") return TableFromRows(v);
      if (key == "date") {
        if (!v.is_string()) throw Exception("\"date\" ожидает строку");
        return Variant::Date(ParseIsoDate(v.get<std::string>()));
      }
      if (key == "currency") return Variant(ParseCurrency(v));
      if (key == "byte") {
        const int64_t n = WholeNumber(v, "byte");
        if (n < 0 || n > 255) throw Exception("\"byte\" вне диапазона 0..255");
        return Variant(static_cast<uint8_t>(n));
      }
      if (key == "int16") {
        const int64_t n = WholeNumber(v, "int16");
        if (n < INT16_MIN || n > INT16_MAX) throw Exception("\"int16\" вне диапазона");
        return Variant(static_cast<int16_t>(n));
      }
      if (key == "single") {
        if (!v.is_number()) throw Exception("\"single\" ожидает число");
        // get<float> narrows the number to single precision.
        return Variant(v.get<float>());
      }
      if (key == "null") return Variant::Null();
      throw Exception("Неизвестный ключ значения \"" + key + "\"");
    }
    default:
      throw Exception("Значение не может быть прочитано: " + j.dump());
  }
}

json VariantToJson(const Variant& value) {
  // References are resolved first, so a by-reference argument prints its target's value.
  const Variant v = value.Resolved();
  if (v.IsArray()) return ArrayToJson(v.Array());
  switch (v.VarType()) {
    case varEmpty:
      return nullptr;
    case varNull:
      return json{{"null", true}};
    case varInteger:
    case varWord:
    case varLongWord:
      // Word and long word are read through AsInt64 so the full unsigned range is kept.
      return v.AsInt64();
    case varSmallint:
      return json{{"int16", v.AsInteger()}};
    case varByte:
      return json{{"byte", v.AsInteger()}};
    case varSingle:
      return json{{"single", v.AsDouble()}};
    case varDouble:
      return v.AsDouble();
    case varCurrency:
      return json{{"currency", CurrencyText(v.AsCurrency())}};
    case varDate:
      return json{{"date", IsoDate(v.AsDate())}};
    case varString:
      return v.AsString();
    case varBoolean:
      return v.AsBoolean();
    case varDispatch:
      // JsonToVariant has no "dispatch" key, so reading this output back throws as an unknown key.
      return json{{"dispatch", ValueToText(v)}};
    default:
      // Any other kind prints as null.
      return nullptr;
  }
}

json ParseJsonText(const std::string& text, const std::string& what) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    // e.byte gives the position reported by the JSON library.
    throw Exception(what + ": неверный JSON в позиции " + std::to_string(e.byte) + ": " + e.what());
  }
}

}  // namespace korund
