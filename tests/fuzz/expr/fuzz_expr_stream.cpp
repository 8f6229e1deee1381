// Loads arbitrary bytes as a saved expression and evaluates what was loaded: damaged data must
// be refused with an error, and whatever loads must evaluate without crashing.
#include <sstream>

#include "expr/math_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korund;
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  TMathParser parser;
  parser.Variables().Add("v", 1.5);
  try {
    parser.LoadFromStream(stream);
  } catch (const EMathParserError&) {
    return 0;
  }
  parser.ParserResult();
  (void)parser.GetLastError().ToString();
  return 0;
}
