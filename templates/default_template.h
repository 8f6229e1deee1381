// The built-in document template (number 0), compiled into the library from
// templates/default_template.xml; that file documents the data the template expects.
#pragma once

namespace korund {

// The XML text of the template, UTF-8.
const char* DefaultTemplateXml();

}  // namespace korund
