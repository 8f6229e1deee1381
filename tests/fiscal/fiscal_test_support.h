// Helpers of the fiscal tests: a fixed clock, a compact text of a value that shows every kind,
// and table builders.
#pragma once

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/value_text.h"
#include "core/variant.h"

namespace korund::test {

// A clock that stands still at one moment.
class TFixedClock : public TClock {
 public:
  explicit TFixedClock(TDateTime now) : FNow(now) {}
  TDateTime Now() override { return FNow; }
  std::chrono::steady_clock::time_point Monotonic() override { return {}; }
  void Sleep(std::chrono::milliseconds) override {}

 private:
  TDateTime FNow;
};

// "Kind:value" for a single value, "[a, b]" for a one-dimensional array, "table CxR" for a
// two-dimensional one; dates and money are shown as numbers.
inline std::string Describe(const Variant& value) {
  if (value.IsArray()) {
    const TSafeArray& a = value.Array();
    if (a.DimCount() == 2)
      return "table " + std::to_string(a.Bound(1).Count()) + "x" +
             std::to_string(a.Bound(2).Count());
    std::string text = "[";
    for (size_t i = 0; i < a.Items().size(); ++i) {
      if (i) text += ", ";
      text += Describe(a.Items()[i]);
    }
    return text + "]";
  }
  const uint16_t kind = value.VarType();
  if (kind == varEmpty) return "Empty";
  if (kind == varDate) return "Date:" + FloatToText(value.AsDate());
  if (kind == varCurrency) return "Currency:" + CurrencyToText(value.AsCurrency());
  return Variant::KindName(kind) + ":" + value.AsString();
}

// A [column, row] table whose row r is rows[r] (shorter rows leave their cells empty).
inline Variant MakeTable(int32_t columns, const std::vector<std::vector<Variant>>& rows) {
  TSafeArray t = TSafeArray::Table(columns, static_cast<int32_t>(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      t.At(static_cast<int32_t>(c), static_cast<int32_t>(r)) = rows[r][c];
  return Variant(std::move(t));
}

}  // namespace korund::test
