// The register's command codes with the wait each one allows for its first reply byte.
#pragma once

#include <cstdint>

namespace korund {

// How a command meets the fiscal storage. The storage needs a moment (500 ms) after a document
// is closed before it answers for it: a read waits out what is left of that moment, and a
// command after which the storage may be busy starts it anew (whether it was answered or not).
enum class TStorageUse : uint8_t {
  suNone,
  suRead,   // reads the storage, or the register's record of its last document
  suAfter,  // closes a document (answered or not)
};

struct TCommandInfo {
  const char* Code;  // two ASCII characters
  uint32_t Timeout;  // milliseconds to wait for the first reply byte
  TStorageUse Storage = TStorageUse::suNone;
};

constexpr uint32_t kOrdinaryTimeout = 15000;
// Reports and fiscal storage operations print or compute for a long time.
constexpr uint32_t kLongTimeout = 88000;

namespace cmd {
constexpr TCommandInfo GetECRStatus{"00", kOrdinaryTimeout};
constexpr TCommandInfo GetCounterValue{"01", kOrdinaryTimeout};
constexpr TCommandInfo GetECRInfo{"02", kOrdinaryTimeout};
constexpr TCommandInfo GetLastReceiptInfo{"03", kOrdinaryTimeout, TStorageUse::suRead};
constexpr TCommandInfo GetPrinterState{"04", kOrdinaryTimeout};
constexpr TCommandInfo GetExtErrorDescription{"06", kOrdinaryTimeout};
constexpr TCommandInfo StartSeans{"10", kOrdinaryTimeout};
constexpr TCommandInfo ReadSettingTable{"11", kOrdinaryTimeout};
constexpr TCommandInfo WriteSettingTable{"12", kOrdinaryTimeout};
constexpr TCommandInfo GetDateTime{"13", kOrdinaryTimeout};
constexpr TCommandInfo SetDateTime{"14", kOrdinaryTimeout};
constexpr TCommandInfo XReport{"20", kLongTimeout};
constexpr TCommandInfo ZReport{"21", kLongTimeout, TStorageUse::suAfter};
constexpr TCommandInfo OpenDay{"23", kOrdinaryTimeout, TStorageUse::suAfter};
constexpr TCommandInfo OpenDocument{"30", kOrdinaryTimeout};
constexpr TCommandInfo CloseDocument{"31", kOrdinaryTimeout, TStorageUse::suAfter};
constexpr TCommandInfo CancelDocument{"32", kOrdinaryTimeout};
constexpr TCommandInfo Cut{"34", kOrdinaryTimeout};
constexpr TCommandInfo PrintString{"40", kOrdinaryTimeout};
constexpr TCommandInfo PrintBarcode{"41", kOrdinaryTimeout};
constexpr TCommandInfo RegisterItem{"42", kOrdinaryTimeout};
constexpr TCommandInfo SubTotal{"44", kOrdinaryTimeout};
constexpr TCommandInfo Discount{"45", kOrdinaryTimeout};
constexpr TCommandInfo Margin{"46", kOrdinaryTimeout};
constexpr TCommandInfo Payment{"47", kOrdinaryTimeout};
constexpr TCommandInfo Encash{"48", kOrdinaryTimeout};
constexpr TCommandInfo PrintProps{"49", kOrdinaryTimeout};
constexpr TCommandInfo OpenReceiptCopy{"53", kOrdinaryTimeout};
constexpr TCommandInfo PrintOFDProps{"57", kOrdinaryTimeout};
constexpr TCommandInfo CorrectionReceipt{"58", kOrdinaryTimeout, TStorageUse::suAfter};
constexpr TCommandInfo SettlementsCurrStatusReport{"59", kLongTimeout, TStorageUse::suAfter};
constexpr TCommandInfo RegisterCashRegister{"60", kLongTimeout, TStorageUse::suAfter};
constexpr TCommandInfo TechnologicalReset{"63", kOrdinaryTimeout};
constexpr TCommandInfo FNClose{"71", kOrdinaryTimeout, TStorageUse::suAfter};
constexpr TCommandInfo FNDocumentCopy{"73", kLongTimeout};
constexpr TCommandInfo FNRegistrationReport{"76", kLongTimeout};
constexpr TCommandInfo FNGetInfo{"78", kOrdinaryTimeout, TStorageUse::suRead};
constexpr TCommandInfo OpenDrawer{"80", kOrdinaryTimeout};
constexpr TCommandInfo GetDrawerState{"81", kOrdinaryTimeout};
constexpr TCommandInfo Beep{"82", kOrdinaryTimeout};
constexpr TCommandInfo SetDevBaudRate{"93", kOrdinaryTimeout};
constexpr TCommandInfo PrintServiceData{"94", kLongTimeout};
}  // namespace cmd

}  // namespace korund
