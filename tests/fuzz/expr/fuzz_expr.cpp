// Sets an arbitrary expression and reads its result, as the template engine does. The first
// byte picks the decimal separator and a variable; the rest is the text. Checks that an error
// always means the result 0, and that the saved and reloaded items give the same answer.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/format_settings.h"
#include "expr/math_parser.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameValue(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korund;
  if (size == 0) return 0;
  FormatSettings().DecimalSeparator = (data[0] & 1) ? ',' : '.';
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  TMathParser parser;
  if (data[0] & 2) parser.Variables().Add("x", 2.5);
  parser.SetExpression(text);
  const double result = parser.ParserResult();
  const TError error = parser.GetLastError();
  (void)error.ToString();
  if (!error.IsNoError()) Check(result == 0);
  Check(error.FPosition == -1 || error.FPosition >= 1);

  std::stringstream stream;
  parser.SaveToStream(stream);
  TMathParser loaded;
  if (data[0] & 2) loaded.Variables().Add("x", 2.5);
  loaded.LoadFromStream(stream);
  const double again = loaded.ParserResult();
  Check(loaded.GetLastError().FCode == error.FCode);
  Check(SameValue(again, result));
  return 0;
}
