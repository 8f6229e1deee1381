// The page printer a template can be drawn on, as the template engine sees it.
//
// The engine does the geometry (margins, rows, page breaks); an implementation only measures
// and draws. Calls come from the thread that renders; an implementation may throw to abort the
// document, and `EndDoc` is still called.
#pragma once

#include <cstdint>
#include <string>

namespace korund {

class TTemplatePagePrinter {
 public:
  virtual ~TTemplatePagePrinter() = default;

  // Starts a print job on the printer; the page metrics below are valid from here on.
  virtual void BeginDoc() = 0;
  virtual void EndDoc() = 0;
  virtual void NewPage() = 0;

  // Page height in device units and the resolution in dots per inch.
  virtual int32_t PageHeight() = 0;
  virtual int32_t DpiX() = 0;
  virtual int32_t DpiY() = 0;

  // Resets the font style, then sets the given attributes.
  virtual void SetFontStyle(bool bold, bool italic, bool underline) = 0;
  // Size of UTF-8 text in the current font, in device units.
  virtual int32_t TextWidth(const std::string& text) = 0;
  virtual int32_t TextHeight(const std::string& text) = 0;
  // Fills the rectangle with the background colour (black when inverted, else white) and draws
  // the text in it, vertically centred, in the other colour.
  virtual void DrawText(int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const std::string& text, bool inverted) = 0;
};

}  // namespace korund
