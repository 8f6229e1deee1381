// The device description a device object reports to the host, with the framework's defaults and
// the captions of the device kinds.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace korund {

struct TDeviceInfoStruct {
  std::string TypeName;
  std::string ModelID;
  std::string ModelName;
  int32_t MajorVersion = 0;
  int32_t MinorVersion = 0;
  int32_t BuildVersion = 0;
  std::string ProcessorName;
  int32_t ProcessorType = 0;
  bool IsSettingsDlgExist = false;
  std::string Description;
  std::string DeveloperName;
  std::string CI_email;
  std::string CI_www;
  std::string CI_Phones;
  std::string CI_address;
  std::string DriverURL;
  std::string DriverDescription;
};

// The maker of this driver, as its description and self-test name it.
inline constexpr const char* kMakerName = "Тарн-Оборудование";
inline constexpr const char* kMakerEmail = "support@tarneq.example";
inline constexpr const char* kMakerWeb = "https://tarneq.example";
inline constexpr const char* kMakerPhones = "+7 (000) 100-20-30, +7 (000) 100-20-31";
inline constexpr const char* kMakerAddress = "000000, г. Тарнск, ул. Приборная, д. 1";

// The description before any device layer changes it: kind "Unknown", the module's version,
// processor type 1, no settings window and the maker's contacts.
TDeviceInfoStruct DefaultDeviceInfo();

// The first 15 fields as the one-dimensional array GetDeviceInfo returns (the driver's address
// and long description are not sent).
Variant DeviceInfoToArray(const TDeviceInfoStruct& info);

// The Russian caption of a device kind identifier (exact comparison); an unknown identifier is
// returned unchanged.
std::string DeviceTypeCaption(const std::string& typeName);

}  // namespace korund
