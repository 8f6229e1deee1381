/*
 * Builds, scans and decodes the register's STX-delimited frames, and converts field values to and
 * from the text the register uses. A request's text is a four-byte password, a packet id byte, a
 * two-character command and FS-separated fields; a reply's text is the packet id, the command, the
 * error code as two hex digits and the fields. Both end in ETX and are followed by two hex digits
 * of the XOR of that text. ScanFrame finds where a frame ends in a byte stream and says how many
 * more bytes it needs; the decoders check the checksum before the length. Text goes out as CP866
 * and comes back as UTF-8.
 */
#include "protocol/frame.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "protocol/device_exception.h"

namespace korund {
namespace {

// Only upper-case digits are produced, and checksums are compared as strings, so a checksum
// received in lower case does not match even though HexValue reads lower case.
const char kHexDigits[] = "0123456789ABCDEF";

std::string HexByte(uint8_t value) {
  return std::string{kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Unicode code points of the CP866 bytes 0x80..0xFF.
const char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

// A linear search of the table; any code point not in it, including the 0xFFFD that NextCodePoint
// gives for bad input, becomes '?'.
char Cp866FromCodePoint(char32_t code) {
  if (code < 0x80) return static_cast<char>(code);
  for (int i = 0; i < 128; ++i)
    if (kCp866High[i] == code) return static_cast<char>(0x80 + i);
  return '?';
}

// Decodes one UTF-8 sequence at `pos`; a malformed or truncated sequence yields one byte and
// the code point 0xFFFD.
char32_t NextCodePoint(std::string_view text, size_t& pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text moves on by one byte only, so the bytes after the
  // lead are decoded again on their own.
  if (pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[pos + i]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    code = (code << 6) | (c & 0x3F);
  }
  pos += length;
  return code;
}

// Returns {status, length to take or skip, bytes still wanted}. Example: STX at 0 and ETX at 10
// with 12 bytes held gives ssNeedMore wanting 13 - 12 = 1 checksum digit; with 13 bytes it gives
// ssComplete of length 13.
TScanResult ScanFrame(std::string_view buffer, size_t headerLength) {
  if (buffer.empty()) return {ssNeedMore, 0, 1};
  if (buffer[0] != kSTX) {
    const size_t next = buffer.find(kSTX);
    // Bytes before the next STX, or the whole buffer if none comes, are skipped in one step.
    return {ssSkip, next == std::string_view::npos ? buffer.size() : next, 0};
  }
  // The search starts after the fixed header, so an ETX byte inside a request's password or packet
  // id is not taken as the end.
  const size_t etx = buffer.find(kETX, 1 + headerLength);
  if (etx == std::string_view::npos) {
    // Skipping only the STX lets the caller rescan from the next byte for a later STX.
    if (buffer.size() > kMaxFrameLength) return {ssSkip, 1, 0};
    return {ssNeedMore, 0, 1};
  }
  // A frame whose ETX is found but whose full length would pass the limit is dropped the same way.
  if (etx + 3 > kMaxFrameLength) return {ssSkip, 1, 0};
  if (buffer.size() < etx + 3) return {ssNeedMore, 0, etx + 3 - buffer.size()};
  return {ssComplete, etx + 3, 0};
}

// Empty text is not digits, so FieldToInt refuses "" and a lone "-".
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The caller must already have checked that both characters are digits.
int TwoDigits(std::string_view text, size_t at) {
  return (text[at] - '0') * 10 + text[at + 1] - '0';
}

// Keeps only the last two decimal digits: 2024 gives "24", 7 gives "07".
std::string Pad2(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

uint8_t NextPacketID(uint8_t id) {
  // Computed in unsigned so that 255 + 1 is 256 and wraps to kFirstPacketID rather than to 0; an
  // id outside the range also restarts at kFirstPacketID.
  const unsigned next = id + 1u;
  return next > kLastPacketID || next < kFirstPacketID ? kFirstPacketID
                                                       : static_cast<uint8_t>(next);
}

// Callers pass the text after STX up to and including ETX. Example: bytes 0x41 and 0x03 give 0x42,
// so "42".
std::string FrameChecksum(std::string_view text) {
  uint8_t sum = 0;
  for (char c : text) sum ^= static_cast<uint8_t>(c);
  return HexByte(sum);
}

// Each field is cut to kMaxFieldLength bytes; no FS follows the last field, and an empty list
// gives an empty string.
std::string JoinFields(const TFields& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += kFS;
    out.append(fields[i], 0, kMaxFieldLength);
  }
  return out;
}

// Not the exact inverse of JoinFields: a trailing empty field is lost. "a", FS gives {"a"}; "a",
// FS, FS, "b" gives {"a", "", "b"}; empty data gives no fields.
TFields SplitFields(std::string_view data) {
  TFields fields;
  std::string current;
  for (char c : data) {
    if (c == kFS) {
      fields.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

std::string BuildRequest(std::string_view password, uint8_t packetID, std::string_view command,
                         const TFields& fields) {
  // Checked here too, as ScanRequest and DecodeRequest rely on the header being exactly seven
  // bytes.
  if (password.size() != 4) throw EDeviceError("Некорректный пароль связи с ФР");
  std::string text(password);
  text += static_cast<char>(packetID);
  text += command.substr(0, 2);
  text += JoinFields(fields);
  text += kETX;
  return kSTX + text + FrameChecksum(text);
}

std::string BuildReply(uint8_t packetID, std::string_view command, uint8_t errorCode,
                       const TFields& fields) {
  std::string text(1, static_cast<char>(packetID));
  text += command.substr(0, 2);
  text += HexByte(errorCode);
  text += JoinFields(fields);
  text += kETX;
  return kSTX + text + FrameChecksum(text);
}

TScanResult ScanReply(std::string_view buffer) {
  return ScanFrame(buffer, 0);
}

// The password may hold any byte, so the terminator is looked for after the fixed header.
TScanResult ScanRequest(std::string_view buffer) {
  return ScanFrame(buffer, 7);
}

// A byte outside a frame, such as ENQ, is returned alone; a complete request frame is returned
// whole. An incomplete frame stays in the buffer and the call returns false until more bytes come.
bool TakeLineInput(std::string& buffer, TLineInput& input) {
  while (!buffer.empty()) {
    if (buffer[0] != kSTX) {
      input = {false, buffer[0], {}};
      buffer.erase(0, 1);
      return true;
    }
    const TScanResult scan = ScanRequest(buffer);
    if (scan.Status == ssNeedMore) return false;
    if (scan.Status == ssComplete) {
      input = {true, 0, buffer.substr(0, scan.Length)};
      buffer.erase(0, scan.Length);
      return true;
    }
    // With buffer[0] equal to STX, ScanFrame only skips one byte, so each pass removes something
    // and the loop ends.
    buffer.erase(0, scan.Length);
  }
  return false;
}

TFrameStatus DecodeReplyText(std::string_view text, std::string_view checksum, TReplyFrame& reply) {
  // Checks come in this order: shape, checksum, then length, so a short text with a good checksum
  // gives fsTooShort, which Exchange reports as a protocol error rather than a checksum error.
  if (text.empty() || text.back() != kETX || checksum.size() != 2) return fsMalformed;
  if (FrameChecksum(text) != checksum) return fsBadChecksum;
  if (text.size() < 5) return fsTooShort;
  reply = TReplyFrame{};
  reply.PacketID = static_cast<uint8_t>(text[0]);
  reply.Command = std::string(text.substr(1, 2));
  reply.ErrorText = std::string(text.substr(3, 2));
  // Exactly id, command, error code and ETX: no data part at all.
  reply.HasDataPart = text.size() != 6;
  // Text of length 7 has a data part of only ETX, so HasDataPart is true while Fields is empty.
  if (text.size() > 6) reply.Fields = SplitFields(text.substr(5, text.size() - 6));
  return fsOk;
}

TFrameStatus DecodeReply(std::string_view frame, TReplyFrame& reply) {
  if (frame.size() < 4 || frame[0] != kSTX) return fsMalformed;
  // Drops STX from the front and the two checksum digits from the back, leaving the text through
  // ETX.
  return DecodeReplyText(frame.substr(1, frame.size() - 3), frame.substr(frame.size() - 2), reply);
}

TFrameStatus DecodeRequest(std::string_view frame, TRequestFrame& request) {
  if (frame.size() < 4 || frame[0] != kSTX || frame[frame.size() - 3] != kETX) return fsMalformed;
  const std::string_view text = frame.substr(1, frame.size() - 3);
  if (FrameChecksum(text) != frame.substr(frame.size() - 2)) return fsBadChecksum;
  // The minimum is the seven header bytes plus ETX; the fields lie between them.
  if (text.size() < 8) return fsTooShort;
  request = TRequestFrame{};
  request.Password = std::string(text.substr(0, 4));
  request.PacketID = static_cast<uint8_t>(text[4]);
  request.Command = std::string(text.substr(5, 2));
  request.Fields = SplitFields(text.substr(7, text.size() - 8));
  return fsOk;
}

uint8_t ParseErrorCode(std::string_view text) {
  // 255 stands for anything but two hex digits, and "FF" gives 255 as well; CheckError treats both
  // as a line fault.
  if (text.size() != 2) return 255;
  const int high = HexValue(text[0]), low = HexValue(text[1]);
  if (high < 0 || low < 0) return 255;
  return static_cast<uint8_t>(high * 16 + low);
}

std::string FloatToField(double value) {
  // Up to 15 significant digits: 0.1 gives "0.1", 1e20 gives "1E20", 1e-7 gives "1E-7".
  if (!std::isfinite(value)) throw EDeviceError("Неверный параметр");
  if (value == 0) return "0";  // also for -0
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, end);
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;
  const int exponent = std::atoi(text.c_str() + e + 1);
  // General format writes 0.00001 as "1e-05", so it is rewritten with 19 fixed decimals and
  // trailing zeros cut, giving "0.00001".
  if (exponent == -5) {
    // Values from 0.00001 up are still written without an exponent.
    auto [fend, fec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 19);
    text.assign(buffer, fend);
    while (text.back() == '0') text.pop_back();
    return text;
  }
  // 1e+20 -> 1E20, 1e-07 -> 1E-7
  std::string out = text.substr(0, e) + "E";
  if (exponent < 0) out += '-';
  out += std::to_string(std::abs(exponent));
  return out;
}

// The value is in ten-thousandths: 12345 gives "1.2345", 15000 gives "1.5", -20000 gives "-2", 5
// gives "0.0005".
std::string CurrencyToField(int64_t value) {
  const bool negative = value < 0;
  // Works in unsigned so that the most negative value does not overflow.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

// Returns 0 for anything that is not wholly a finite number after blanks and one sign are removed,
// so "abc" and a real zero look the same; " 12.50 " gives 12.5 and "1e3" gives 1000.
double FieldToFloat(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  // Only digits and a point may start the number: no "inf", "nan" or a second sign.
  if (field.empty() || !((field.front() >= '0' && field.front() <= '9') || field.front() == '.'))
    return 0;
  double value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return 0;
  return negative ? -value : value;
}

// Leading blanks and one '+' are skipped but trailing blanks are not; `value` is changed only on
// success, and a number beyond int32 range fails.
bool FieldToInt(std::string_view field, int32_t& value) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  if (field.front() == '-' ? !AllDigits(field.substr(1)) : !AllDigits(field)) return false;
  int32_t result = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), result);
  if (ec != std::errc() || end != field.data() + field.size()) return false;
  value = result;
  return true;
}

int32_t FieldToIntDef(std::string_view field, int32_t fallback) {
  int32_t value = 0;
  return FieldToInt(field, value) ? value : fallback;
}

// Day, month and two-digit year: 5 March 2024 gives "050324".
std::string DateToField(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return Pad2(p.Day) + Pad2(p.Month) + Pad2(p.Year % 100);
}

std::string TimeToField(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return Pad2(p.Hour) + Pad2(p.Minute) + Pad2(p.Second);
}

TDateTime FieldToDate(std::string_view field) {
  // Only the first six characters are read as DDMMYY, years are taken as 2000..2099, and an
  // invalid date gives 0.
  if (field.size() < 6 || !AllDigits(field.substr(0, 6))) return 0;
  const int day = TwoDigits(field, 0), month = TwoDigits(field, 2),
            year = 2000 + TwoDigits(field, 4);
  if (!IsValidDate(year, month, day)) return 0;
  return EncodeDate(year, month, day);
}

TDateTime FieldToTime(std::string_view field) {
  // HHMMSS in the first six characters; an hour above 23 or a minute or second above 59 gives 0.
  if (field.size() < 6 || !AllDigits(field.substr(0, 6))) return 0;
  const int hour = TwoDigits(field, 0), minute = TwoDigits(field, 2), second = TwoDigits(field, 4);
  if (hour > 23 || minute > 59 || second > 59) return 0;
  return EncodeTime(hour, minute, second);
}

std::string Utf8ToCp866(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out += Cp866FromCodePoint(NextCodePoint(text, pos));
  return out;
}

std::string Cp866ToUtf8(std::string_view bytes) {
  std::string out;
  // Twice the size is reserved because each high byte becomes at least two UTF-8 bytes.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    out += b < 0x80 ? std::string(1, c) : Utf8FromCodePoint(kCp866High[b - 0x80]);
  }
  return out;
}

std::string ToDeviceText(std::string_view text, size_t maxLength) {
  // maxLength counts UTF-8 characters before conversion; 0 means no cut.
  std::string out = Utf8ToCp866(maxLength > 0 ? Utf8Substr(text, 0, maxLength) : std::string(text));
  // The register prints only the bytes from blank to Ё; control bytes would break the frame.
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    // Tabs, FS and ETX all become blanks, so "a\tb" goes out as "a b"; the '?' of an unmapped
    // character is kept.
    if (b < 0x20 || b > 0xF0) c = ' ';
  }
  return out;
}

std::string FromDeviceText(std::string_view bytes) {
  return Cp866ToUtf8(bytes);
}

}  // namespace korund
