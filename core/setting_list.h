// The driver's configuration: an ordered list of named, typed settings held in memory, and its
// exchange form with the host (a table of seven columns wrapped in a one-element array).
#pragma once

#include <string>
#include <vector>

#include "core/value_text.h"
#include "core/variant.h"

namespace korund {

struct TSettingStruct {
  std::string ID;
  Variant Value;
  TDataType ValueType = dtString;
  Variant Default;
  bool ReadOnly = false;
  std::string Name;
  std::string Description;
};

using PSettingStruct = TSettingStruct*;

class TSettingList {
 public:
  // Declares a setting; declaring an existing ID again keeps its place, name and type and
  // takes the new default (as value too), read-only flag and description.
  void AddSetting(const std::string& id, TDataType type, const Variant& def, bool readOnly,
                  const std::string& name, const std::string& description);

  // First setting with the ID (ASCII case-insensitive), or null.
  PSettingStruct Find(const std::string& id);
  const TSettingStruct* Find(const std::string& id) const;
  // Setting at the position, or null when the index is outside the list.
  PSettingStruct At(int32_t index);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::vector<TSettingStruct>& Items() const { return FItems; }

  // The value (or the default); empty for an unknown ID.
  Variant GetValue(const std::string& id, bool defaultValue = false) const;
  // Copies the value in as given; an unknown ID is ignored.
  void SetValue(const std::string& id, const Variant& value);
  bool GetReadOnly(const std::string& id) const;
  void SetAllDefault();

  // The exchange form: [ table[0..6, 0..n-1] ].
  Variant ToExchangeForm() const;
  // Applies a table in the exchange form. Returns 1004 when `inData` is not an array; throws
  // when its element 0 is not a readable table (rows already applied keep their values).
  int32_t ApplyExchangeForm(const Variant& inData);

 private:
  std::vector<TSettingStruct> FItems;
};

}  // namespace korund
