// Decodes fuzz input into variants: scalars of every kind and arrays of any bounds and shape.
//
// Encoding, one value: a kind byte, then its payload.
//   0 empty; 1 null; 2 int32 (4 bytes LE); 3 double (8 bytes); 4 boolean (1 byte);
//   5 text (length byte, bytes); 6 date (8 bytes); 7 currency (8 bytes);
//   8 table: columns byte, rows byte, lower bound of each dimension (signed byte each), then
//     the elements, dimension 1 fastest; 9 vector: count byte, then the elements;
//   10 by-reference to the next value (kept alive by the decoder).
// Input that runs out gives empty values. Nesting deeper than 8 levels gives empty values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "core/variant.h"

namespace korund::fuzz {

class TVariantDecoder {
 public:
  TVariantDecoder(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  Variant Next(int depth = 0);
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }

 private:
  void Read(void* out, size_t n);

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  std::deque<Variant> FReferenced;  // targets of by-reference values
};

}  // namespace korund::fuzz
