// Laying out the text of one column: cutting it to the column, aligning each row piece and
// placing the rows vertically, counting characters (not bytes) of UTF-8 text.
//
// Never throws except on memory exhaustion. A width or row count of 0 or below gives empty
// text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korund {

// `HorizontalAlign` codes; any other value acts as left.
enum THorizontalAlign : int32_t { haLeft = 0, haRight = 1, haCenter = 2 };
// `VerticalAlign` codes; any other value acts as top.
enum TVerticalAlign : int32_t { vaTop = 0, vaBottom = 1, vaCenter = 2 };
// `TextPlacement` codes; any other value acts as wrap.
enum TTextPlacement : int32_t { tpWrap = 0, tpCut = 1, tpHashes = 2 };

// At most `length` characters of the text: the first ones when left-aligned, the last ones when
// right-aligned, the middle ones when centred.
std::string CutText(std::string_view text, int32_t length, int32_t horizontal);
std::u32string CutText(std::u32string_view text, int32_t length, int32_t horizontal);

// The piece padded with blanks to `width` characters by its alignment.
std::string AlignChunk(std::string_view piece, int32_t width, int32_t horizontal);
void AppendAlignedChunk(std::u32string& out, std::u32string_view piece, int32_t width,
                        int32_t horizontal);

// The text as `rows` rows of `width` characters each (exactly width × rows characters).
std::string LayoutFieldText(std::string_view text, int32_t width, int32_t rows, int32_t placement,
                            int32_t vertical, int32_t horizontal);
std::u32string LayoutFieldText(std::u32string_view text, int32_t width, int32_t rows,
                               int32_t placement, int32_t vertical, int32_t horizontal);

}  // namespace korund
