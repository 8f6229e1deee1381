// Parses a template from XML text and renders what it gives with data naming every section.
// Refusals are fine; a crash, a leak, a hang or an unexpected exception is a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/exception.h"
#include "templates/template_obj.h"
#include "templates/template_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korund;
  const std::string source(reinterpret_cast<const char*>(data), size);
  int32_t number = -1;
  std::string description, error;
  const Variant parsed = ParseTemplateXml(source, number, description, &error);
  if (!parsed.IsArray()) return 0;
  const Variant& sections = parsed.Array().At(2);
  // Every section once, with a value for the parameter names a template usually has.
  const TSafeArray& table = sections.Array();
  const int32_t count = table.HighBound(2) + 1;
  TSafeArray params = TSafeArray::Table(2, 4);
  const char* names[] = {"A", "Name", "Sum", "Date"};
  const Variant values[] = {Variant("text"), Variant(12.5), Variant("1,5"), Variant(45000.25)};
  for (int32_t i = 0; i < 4; ++i) {
    params.At(0, i) = Variant(names[i]);
    params.At(1, i) = values[i];
  }
  TSafeArray rows = TSafeArray::Table(2, count);
  for (int32_t r = 0; r < count; ++r) {
    rows.At(0, r) = table.At(0, r);
    rows.At(1, r) = Variant(params);
  }
  try {
    RenderTemplateText(sections, Variant(std::move(rows)), 32);
  } catch (const Exception&) {
  }
  return 0;
}
