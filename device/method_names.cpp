/*
 * Finds a standard method by name, ignoring ASCII case, searching in kStandardMethods order.
 */
#include "device/method_names.h"

#include "core/text.h"

namespace korund {

const TStandardMethod* FindStandardMethod(std::string_view name) {
  for (const TStandardMethod& method : kStandardMethods)
    if (SameTextAscii(method.Name, name)) return &method;
  return nullptr;
}

}  // namespace korund
