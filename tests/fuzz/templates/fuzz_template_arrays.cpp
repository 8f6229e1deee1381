// Prepares a template from a decoded array and fills it with a decoded data array. Errors of
// the engine are fine; a crash, a leak, a hang or any other exception is a fault.
#include <cstddef>
#include <cstdint>

#include "core/exception.h"
#include "core/format_settings.h"
#include "templates/template_obj.h"
#include "variant_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korund;
  fuzz::TVariantDecoder decoder(data, size);
  const uint8_t flags = decoder.Byte();
  FormatSettings().DecimalSeparator = flags & 1 ? ',' : '.';
  const int32_t rowLength = static_cast<int8_t>(decoder.Byte());
  const Variant tmpl = decoder.Next();
  const Variant data1 = decoder.Next();
  const Variant data2 = decoder.Next();
  try {
    TTemplateObj obj;
    TPrintControlCodes codes;
    if (flags & 2) {
      codes.ESCBoldOn = "\x1b\x45";
      codes.ESCBarcodeOn = "\xc0";
    }
    obj.GetPlainText(tmpl, data1, rowLength, codes);
    obj.ApplyData(data2);  // filling the same tree again
  } catch (const Exception&) {
  }
  return 0;
}
