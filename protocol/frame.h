// The register's frames and field formats as a pure codec: no port, no clock, no I/O.
//
// Both ends use it: the driver builds requests and decodes replies, the virtual register
// decodes requests and builds replies. Fields are byte strings in the register's code page
// (CP866); `ToDeviceText` and `FromDeviceText` convert from and to the driver's UTF-8.
//
// Request:  STX, password (4), packet id (1), command (2), fields joined by FS, ETX, checksum.
// Reply:    STX, packet id (1), command (2), error code (2 hex digits), fields, ETX, checksum.
// The checksum is the XOR of every byte after STX up to and including ETX, written as two
// upper-case hexadecimal digits.
//
// Only `BuildRequest`, `BuildReply` and `FloatToField` throw (`EDeviceError`); everything else
// reports through its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"

namespace korund {

constexpr char kSTX = 0x02;
constexpr char kETX = 0x03;
constexpr char kENQ = 0x05;
constexpr char kACK = 0x06;
constexpr char kLF = 0x0A;
constexpr char kFS = 0x1C;

// The connection password a register ships with; an empty password stands for it.
constexpr std::string_view kDefaultPassword = "ZQXW";
// No field, text or number, is longer on the wire; longer values are cut before framing.
constexpr size_t kMaxFieldLength = 255;
// Packet identifiers run from kFirstPacketID to kLastPacketID and wrap back to kFirstPacketID.
constexpr uint8_t kFirstPacketID = 0x20;
constexpr uint8_t kLastPacketID = 0xF0;

using TFields = std::vector<std::string>;

// The identifier after `id`: one more, and 0x20 again after 0xF0.
uint8_t NextPacketID(uint8_t id);

// Two upper-case hexadecimal digits of the XOR of all bytes of `text`.
std::string FrameChecksum(std::string_view text);

// Fields joined with one FS between two fields and none after the last; each cut to 255 bytes.
std::string JoinFields(const TFields& fields);
// Splits at FS: every FS ends a field (possibly empty); the trailing rest becomes a field only
// when it is not empty. So "A,FS,FS,B" gives A, "", B and "A,FS,B,FS" gives A, B.
TFields SplitFields(std::string_view data);

// A whole request frame. Throws EDeviceError "Некорректный пароль связи с ФР" when `password`
// is not exactly 4 bytes; only the first two bytes of `command` are used.
std::string BuildRequest(std::string_view password, uint8_t packetID, std::string_view command,
                         const TFields& fields);
// A whole reply frame; the error code goes out as two upper-case hexadecimal digits. A reply
// without fields has no data part.
std::string BuildReply(uint8_t packetID, std::string_view command, uint8_t errorCode,
                       const TFields& fields);

// Where the next frame starts in a receive buffer.
enum TScanStatus {
  ssNeedMore,  // the buffer holds the beginning of a frame; read more bytes
  ssSkip,      // `Length` bytes at the front are not a frame; drop them and scan again
  ssComplete,  // a whole frame (STX through the second checksum digit) of `Length` bytes
};

struct TScanResult {
  TScanStatus Status = ssNeedMore;
  size_t Length = 0;
  // With ssNeedMore: the bytes to read next, 1 until ETX has come and then the checksum digits
  // still missing.
  size_t Wanted = 1;
};

// Frames are never longer than this; a "frame" beyond it is line noise.
constexpr size_t kMaxFrameLength = 16384;

// Scanners for replies and requests. They look only at the layout (STX, ETX, two more bytes);
// the checksum and contents are checked by the decoders. A reply ends at its first ETX; a
// request's ETX is looked for after the password and header, which may hold any byte. A frame
// that grows past kMaxFrameLength is dropped as garbage one byte at a time.
TScanResult ScanReply(std::string_view buffer);
TScanResult ScanRequest(std::string_view buffer);

// One thing the register's end takes off the line: a byte outside any frame (ENQ, LF or noise)
// or a whole request frame.
struct TLineInput {
  bool IsFrame = false;
  char Byte = 0;
  std::string Frame;
};

// Takes the next byte or request off the front of `buffer`; false while the buffer is empty or
// holds only the beginning of a request. A request that grows past any frame loses its STX.
bool TakeLineInput(std::string& buffer, TLineInput& input);

// What was wrong with a frame, in the order the driver checks it.
enum TFrameStatus {
  fsOk,
  fsMalformed,    // not STX ... ETX plus two checksum bytes
  fsBadChecksum,  // the checksum digits differ (as text) from the computed ones
  fsTooShort,     // reply text shorter than id + command + error code, or request without header
};

struct TReplyFrame {
  uint8_t PacketID = 0;
  std::string Command;    // two bytes
  std::string ErrorText;  // the two error-code characters as received
  bool HasDataPart = false;
  TFields Fields;  // the data part split at FS; empty when there is no data part
};

struct TRequestFrame {
  std::string Password;  // four bytes
  uint8_t PacketID = 0;
  std::string Command;  // two bytes
  TFields Fields;
};

// `text` is everything between STX and the checksum (so it ends with ETX); `checksum` the two
// characters that followed. Checks the checksum first, then the length.
TFrameStatus DecodeReplyText(std::string_view text, std::string_view checksum, TReplyFrame& reply);
// A whole frame as `ScanReply` delimits it.
TFrameStatus DecodeReply(std::string_view frame, TReplyFrame& reply);
TFrameStatus DecodeRequest(std::string_view frame, TRequestFrame& request);

// The error code of a reply: the two characters read as a hexadecimal number (either case);
// 255 when they are not two hexadecimal digits.
uint8_t ParseErrorCode(std::string_view text);

// Field formats.

// Shortest general decimal form with up to 15 significant digits, "." as separator, no
// grouping: 100, 1.5, 0.01. Throws EDeviceError "Неверный параметр" for NaN and infinities.
std::string FloatToField(double value);
// Money and quantities held as value x 10000.
std::string CurrencyToField(int64_t value);
// A decimal number with "." as separator; 0 when the text is not a number.
double FieldToFloat(std::string_view field);
// A decimal integer (optional sign) fitting 32 bits; false when the text is not one.
bool FieldToInt(std::string_view field, int32_t& value);
// `FieldToInt` with 0 for text that is not an integer.
int32_t FieldToIntDef(std::string_view field, int32_t fallback = 0);
// DDMMYY and HHMMSS of a date-time.
std::string DateToField(TDateTime value);
std::string TimeToField(TDateTime value);
// DDMMYY (year 2000 + YY) from the first six characters; 0 (1899-12-30) when the field is
// shorter or not a valid date. `FieldToTime` reads HHMMSS the same way; 0 when invalid.
TDateTime FieldToDate(std::string_view field);
TDateTime FieldToTime(std::string_view field);

// Text for the register: the first `maxLength` characters of UTF-8 `text` (all when 0),
// converted to CP866 (characters CP866 lacks become "?"), then every byte below 0x20 or above
// 0xF0 replaced by a blank.
std::string ToDeviceText(std::string_view text, size_t maxLength = 0);
// Text from the register: CP866 bytes to UTF-8, nothing else changed.
std::string FromDeviceText(std::string_view bytes);

// Plain code page conversion without cutting or filtering.
std::string Utf8ToCp866(std::string_view text);
std::string Cp866ToUtf8(std::string_view bytes);

}  // namespace korund
