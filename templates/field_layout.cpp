/*
 * Fits text into a column of width × rows characters. The text is first cut (to one row for tpCut,
 * to the whole block for wrap) or replaced by hashes. It is then sliced into pieces of width
 * characters, each padded by the horizontal alignment. Finally it gets blank rows above, below or
 * around, by the vertical alignment. The UTF-8 overloads convert to code points and back, so
 * widths count characters.
 */
#include "templates/field_layout.h"

#include "templates/template_text.h"

namespace korund {
namespace {

std::u32string CutChars(std::u32string_view text, size_t n, int32_t horizontal) {
  if (text.size() <= n) return std::u32string(text);
  if (horizontal == haRight) return std::u32string(text.substr(text.size() - n));
  // A centred cut drops (size − n) / 2 characters from the start and the odd one from the end:
  // "abcdef" cut to 3 keeps "bcd".
  if (horizontal == haCenter) return std::u32string(text.substr((text.size() - n) / 2, n));
  return std::u32string(text.substr(0, n));
}

}  // namespace

std::u32string CutText(std::u32string_view text, int32_t length, int32_t horizontal) {
  return CutChars(text, length > 0 ? static_cast<size_t>(length) : 0, horizontal);
}

std::string CutText(std::string_view text, int32_t length, int32_t horizontal) {
  return FromChars(CutText(ToChars(text), length, horizontal));
}

void AppendAlignedChunk(std::u32string& out, std::u32string_view piece, int32_t width,
                        int32_t horizontal) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  // A piece longer than the width gets no padding and is kept whole.
  const size_t gap = piece.size() < w ? w - piece.size() : 0;
  size_t before = 0;
  if (horizontal == haRight)
    before = gap;
  else if (horizontal == haCenter)
    before = gap / 2;
  out.append(before, U' ');
  out.append(piece);
  out.append(gap - before, U' ');
}

std::string AlignChunk(std::string_view piece, int32_t width, int32_t horizontal) {
  std::u32string out;
  AppendAlignedChunk(out, ToChars(piece), width, horizontal);
  return FromChars(out);
}

std::u32string LayoutFieldText(std::u32string_view text, int32_t width, int32_t rows,
                               int32_t placement, int32_t vertical, int32_t horizontal) {
  if (width <= 0 || rows <= 0) return std::u32string();
  const size_t w = static_cast<size_t>(width);
  const size_t total = w * static_cast<size_t>(rows);
  std::u32string source;
  if (placement == tpCut)
    source = CutChars(text, w, horizontal);
  else if (placement == tpHashes)
    source = text.size() <= w ? std::u32string(text) : std::u32string(w, U'#');
  else
    source = CutChars(text, total, horizontal);

  std::u32string laid;
  laid.reserve(total);
  // Stops after the last row with text; a short last piece is padded to width, so laid always
  // holds whole rows.
  for (size_t i = 0; i < static_cast<size_t>(rows) && i * w < source.size(); ++i)
    AppendAlignedChunk(laid, std::u32string_view(source).substr(i * w, w), width, horizontal);

  // The division is exact because laid holds whole rows: width 4, rows 3 and a 5-character text
  // lay 2 rows, leaving 1 missing.
  const size_t missing = (total - laid.size()) / w;  // whole rows still missing
  std::u32string out;
  out.reserve(total);
  if (vertical == vaBottom) {
    out.append(missing * w, U' ');
    out += laid;
  } else if (vertical == vaCenter) {
    // An odd number of missing rows puts the extra blank row below: 3 missing rows give 1 above
    // and 2 below.
    out.append(missing / 2 * w, U' ');
    out += laid;
    out.append(total - out.size(), U' ');
  } else {
    out = std::move(laid);
    out.append(missing * w, U' ');
  }
  return out;
}

std::string LayoutFieldText(std::string_view text, int32_t width, int32_t rows, int32_t placement,
                            int32_t vertical, int32_t horizontal) {
  return FromChars(LayoutFieldText(ToChars(text), width, rows, placement, vertical, horizontal));
}

}  // namespace korund
