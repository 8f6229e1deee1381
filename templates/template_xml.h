// The XML form of a template (the form the built-in default template is kept in), turned into
// the array form the engine and the template store use.
//
// Never throws except on memory exhaustion: a document that cannot be read, has no `Template`
// element or no sections, or is nested too deeply gives an empty result and, when asked for,
// the reason in `error`.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace korund {

// XML nested deeper than this many elements is refused.
constexpr int kMaxTemplateXmlDepth = 256;
// A template with more rows than this in all its tables together is refused.
constexpr int32_t kMaxTemplateXmlRows = 20000;

// `source` is the name of an existing file or the XML text itself. The first `Template`
// element in document order is used; `templateNumber` is read from its `Number` attribute
// when it is negative on entry, `templateDescription` from `Description`. The result is a
// one-dimensional array [number, description, sections table], or empty.
Variant ParseTemplateXml(const std::string& source, int32_t& templateNumber,
                         std::string& templateDescription, std::string* error = nullptr);

}  // namespace korund
