/*
 * Converts between TBaudRate and bit/s numbers through one table whose order matches the
 * enumerators, so each enumerator's value is its index.
 */
#include "link/line_settings.h"

#include <cstddef>
#include <iterator>

namespace korund {
namespace {

constexpr uint32_t kSpeeds[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                                14400, 19200, 38400, 56000, 57600, 115200};

}  // namespace

uint32_t BaudRateToInt(TBaudRate rate) {
  const int index = static_cast<int>(rate);
  // A cast value outside the table, such as 13, gives 0 here and is never read from the table.
  if (index < 0 || index >= static_cast<int>(std::size(kSpeeds))) return 0;
  return kSpeeds[index];
}

bool BaudRateFromIntExact(int64_t value, TBaudRate& rate) {
  for (size_t i = 0; i < std::size(kSpeeds); ++i)
    if (kSpeeds[i] == value) {
      rate = static_cast<TBaudRate>(i);
      return true;
    }
  return false;
}

TBaudRate BaudRateFromInt(int64_t value) {
  TBaudRate rate = br9600;
  // An unlisted number such as 250000 makes the search fail and gives 9600.
  return BaudRateFromIntExact(value, rate) ? rate : br9600;
}

}  // namespace korund
