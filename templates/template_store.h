// The process-wide store of uploaded templates, one numbered set per device, and the built-in
// default template (number 0).
//
// Shared by every driver object of the process and safe to call from several threads at once.
// Kept in memory only: empty when the library loads. None of the calls throw except on memory
// exhaustion and `StoreTemplate` for an array nested more than 64 levels deep (ETemplateError).
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace korund {

struct TTemplateItem {
  int32_t TemplateNumber = 0;
  std::string InstanceID;
  std::string TemplateDescription;
  Variant Sections;
};

// Adds the template, or replaces the one with the same number stored for the same device (the
// device identifiers compared without regard to ASCII letter case). The value is copied as it
// is, by-reference values resolved; it is checked only when printed. Always 0.
int32_t StoreTemplate(int32_t templateNumber, const std::string& templateDescription,
                      const Variant& sections, const std::string& instanceID);

// The sections table and description of a stored template; number 0 is the built-in template.
// 0, or 3007 (and an empty template) when there is none or it is not an array.
int32_t FindTemplate(int32_t templateNumber, const std::string& instanceID, Variant& sections,
                     std::string& templateDescription);

// The built-in template: its sections table and description. 0, or 3007 when it cannot be read.
int32_t LoadZeroTemplate(Variant& sections, std::string& templateDescription);

// Empties the store (the state after loading the library); for tests.
void ClearTemplateStore();
size_t TemplateStoreCount();

}  // namespace korund
