// The XML form of a template where the build has no XML parser (the Windows build): every
// document reads as no template, so the built-in template is absent there as well.
#include "templates/template_xml.h"

namespace korund {

Variant ParseTemplateXml(const std::string& /*source*/, int32_t& /*templateNumber*/,
                         std::string& /*templateDescription*/, std::string* error) {
  if (error) *error = "Шаблоны в форме XML недоступны в этой сборке драйвера";
  return Variant();
}

}  // namespace korund
