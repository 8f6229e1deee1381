// The equipment-wide result codes and their Russian descriptions.
#pragma once

#include <cstdint>
#include <string>

namespace korund {

// Result codes the driver itself uses.
enum TResultCode : int32_t {
  rcOk = 0,
  rcNotEnabled = 70,
  rcCancelledByUser = 201,
  rcUnknownError = 1001,
  rcNotSupported = 1003,
  rcInvalidParams = 1004,
  rcNoAnswer = 1007,
  rcInvalidDeviceParams = 1020,
  rcShiftExpired = 3002,
  rcShiftClosed = 3005,
  rcTemplateNotFound = 3007,
  rcResultUnknown = 3011,
  rcShiftOpen = 3015,
};

// The text when it is not empty; otherwise the table text of the code, or
// "Неизвестная ошибка" for a code the table does not have.
std::string GetEquipmentErrorDescription(int32_t code, const std::string& text = std::string());

// True when the table has a text of its own for the code.
bool HasEquipmentErrorText(int32_t code);

}  // namespace korund
