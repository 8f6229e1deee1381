/*
 * Turns the fuzzer's bytes into variants one value at a time. Next reads a kind byte, takes the
 * payload through Byte or Read, and calls itself for each array element and for the target of a
 * by-reference value, one level deeper each time. Targets are appended to FReferenced, a deque
 * whose elements keep their addresses as it grows, so each reference stays valid for as long as
 * the decoder lives.
 */
#include "variant_decoder.h"

#include <cstring>
#include <string>

namespace korund::fuzz {

// Zero-fills first, then copies only what is left. With 3 bytes left and n = 8, three bytes are
// copied, the other five stay 0, and FPos reaches the end.
void TVariantDecoder::Read(void* out, size_t n) {
  std::memset(out, 0, n);
  const size_t take = FPos + n <= FSize ? n : FSize - FPos;
  std::memcpy(out, FData + FPos, take);
  FPos += take;
}

Variant TVariantDecoder::Next(int depth) {
  if (depth > 8 || FPos >= FSize) return Variant();
  switch (Byte() % 11) {
    case 1:
      return Variant::Null();
    case 2: {
      int32_t v;
      Read(&v, sizeof v);
      return Variant(v);
    }
    case 3: {
      double v;
      Read(&v, sizeof v);
      return Variant(v);
    }
    case 4:
      return Variant(Byte() != 0);
    case 5: {
      std::string text(Byte(), '\0');
      Read(text.data(), text.size());
      return Variant(std::move(text));
    }
    case 6: {
      double v;
      Read(&v, sizeof v);
      return Variant::Date(v);
    }
    case 7: {
      int64_t v;
      Read(&v, sizeof v);
      return Variant(TCurrency{v});
    }
    case 8: {
      // Each dimension holds 0..15 elements; a zero count gives an upper bound one below the lower
      // one. A signed byte % 3 gives a lower bound of -2..2: byte 0xFF is -1, and -1 % 3 stays -1.
      const int32_t columns = Byte() % 16, rows = Byte() % 16;
      const int32_t low1 = static_cast<int8_t>(Byte()) % 3, low2 = static_cast<int8_t>(Byte()) % 3;
      TSafeArray a({{low1, low1 + columns - 1}, {low2, low2 + rows - 1}});
      for (Variant& item : a.Items()) item = Next(depth + 1);
      return Variant(std::move(a));
    }
    case 9: {
      TSafeArray a = TSafeArray::Vector(Byte() % 16);
      for (Variant& item : a.Items()) item = Next(depth + 1);
      return Variant(std::move(a));
    }
    case 10: {
      FReferenced.push_back(Next(depth + 1));
      return Variant::RefVariant(&FReferenced.back());
    }
    default:
      return Variant();
  }
}

}  // namespace korund::fuzz
