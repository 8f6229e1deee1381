// The register's error codes and extended error numbers, and their messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korund {

// Code 1: the function cannot be carried out in the present state; the extended error text
// follows it after ". ".
inline constexpr char kStateErrorMessage[] = "Функция невыполнима при данном статусе ККМ";

// The message of a reply error code; empty for 0. Code 1 gives `kStateErrorMessage` alone;
// unknown codes give "Неизвестная ошибка - (n)".
std::string PrinterErrorMessage(uint8_t code);
// The message of an extended error number; unknown numbers (and -1 for a field that is not a
// number) give "Неизвестная ошибка (n)".
std::string ExtendedErrorMessage(int number);

// The codes and numbers that have a message of their own.
const std::vector<uint8_t>& KnownPrinterErrorCodes();
const std::vector<int>& KnownExtendedErrorNumbers();

}  // namespace korund
