// TDevice: the register's commands as typed operations over ExecCommand.
#include <limits>
#include <optional>

#include "core/clock.h"
#include "core/format_settings.h"
#include "core/line_layout.h"
#include "core/money.h"
#include "core/text.h"
#include "core/value_text.h"
#include "protocol/device.h"

namespace korund {
namespace {

// Message of every argument check made by Require, so any rejection raised here happens before
// anything is sent to the register.
constexpr char kBadParameter[] = "Неверный параметр";
// A whole reply without the fields its command answers, or with a field that cannot be read:
// the driver's own check of the reply (a damaged line is "Ошибка протокола обмена").
constexpr const char* kMissingFields = kBadReplyMessage;

void Require(bool condition) {
  if (!condition) throw EDeviceError(kBadParameter);
}

// Decimal text of an integer field, e.g. 7 becomes "7"; the narrower unsigned arguments widen to
// int64_t first.
std::string N(int64_t value) {
  return std::to_string(value);
}
std::string F(int64_t currency) {
  return CurrencyToField(currency);
}
std::string T(std::string_view text, size_t maxLength) {
  return ToDeviceText(text, maxLength);
}

// The print attribute: font in the low four bits, 16 for double height, 32 for double width.
std::string Attribute(uint8_t font, bool doubleHeight, bool doubleWidth) {
  // Masking keeps only the low four bits of the font, so font 18 prints as font 2; font 3 with
  // double height and single width gives 3 + 16 = 19, sent as "19".
  return N((font & 15) + (doubleHeight ? 16 : 0) + (doubleWidth ? 32 : 0));
}

// Reads four bytes starting at `at`, lowest first: 01 02 00 00 gives 0x0201 = 513. The caller must
// make sure `at + 3` is inside the vector.
uint32_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// Value of one hex digit in either case; -1 marks any other character so the caller can stop
// decoding.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void TDevice::RequireFields(size_t count) const {
  // Compares the whole reply's field count with what a positional read needs, e.g.
  // RequireFields(3) fails on a two-field reply.
  if (FData.size() < count) throw EDeviceError(kMissingFields);
}

int32_t TDevice::RequiredInteger(size_t index) const {
  // Field `index` exists only when there are index + 1 fields; the error text quotes the field
  // after conversion to UTF-8.
  RequireFields(index + 1);
  int32_t value = 0;
  if (!FieldToInt(FData[index], value))
    throw EDeviceError("'" + FromDeviceText(FData[index]) + "' is not a valid integer value");
  return value;
}

TDateTime TDevice::RequiredDate(size_t index) const {
  RequireFields(index + 1);
  const TDateTime value = FieldToDate(FData[index]);
  // FieldToDate gives 0 for a field it cannot read, so 0 is taken as a missing date rather than a
  // real one.
  if (value == 0) throw EDeviceError(kMissingFields);
  return value;
}

int64_t TDevice::GetDataAsMoney(size_t index) const {
  try {
    // Any std::exception from converting the float to currency, such as a value beyond its range,
    // is rethrown as the reply-format error so the caller sees one kind of failure.
    return TCurrency::FromDouble(GetDataAsFloat(index)).Value;
  } catch (const std::exception&) {
    throw EDeviceError(kMissingFields);
  }
}

void TDevice::GetECRStatus(uint8_t& fatalStatus, uint16_t& currentStatus, uint8_t& documentStatus) {
  ExecCommand(cmd::GetECRStatus);
  // All three status fields must be present; the casts keep only the low bits that fit each
  // output.
  RequireFields(3);
  fatalStatus = static_cast<uint8_t>(GetDataAsInteger(0));
  currentStatus = static_cast<uint16_t>(GetDataAsInteger(1));
  documentStatus = static_cast<uint8_t>(GetDataAsInteger(2));
}

TFields TDevice::GetCounterValue(uint8_t requestNum) {
  // Range checks run before ExecCommand, so an out-of-range request number sends nothing and
  // raises the bad-parameter error.
  Require(requestNum >= 1 && requestNum <= 11);
  ExecCommand(cmd::GetCounterValue, {N(requestNum)});
  return DataAsText();
}

TFields TDevice::GetECRInfo(uint8_t requestNum) {
  Require(requestNum >= 1 && requestNum <= 15);
  ExecCommand(cmd::GetECRInfo, {N(requestNum)});
  return DataAsText();
}

void TDevice::GetLastReceiptInfo(uint8_t& recType, std::string& operCounter, uint32_t& recNumber,
                                 uint32_t& docNumber, int64_t& recSum, int64_t& recDiscount,
                                 int64_t& recMargin, std::string& recKPK) {
  // The request carries the fixed parameter "2"; field 0 of the reply is not read. Only six fields
  // are required, and reads past the end give the defaults of GetDataAs*.
  ExecCommand(cmd::GetLastReceiptInfo, {"2"});
  RequireFields(6);
  auto money = [this](size_t index) { return GetDataAsMoney(index); };
  recType = static_cast<uint8_t>(GetDataAsInteger(1));
  operCounter = GetDataAsString(2);
  recNumber = static_cast<uint32_t>(GetDataAsInteger(3));
  docNumber = static_cast<uint32_t>(GetDataAsInteger(4));
  recSum = money(5);
  recDiscount = money(6);
  recMargin = money(7);
  recKPK = GetDataAsString(8);
}

uint8_t TDevice::GetPrinterState() {
  ExecCommand(cmd::GetPrinterState);
  return static_cast<uint8_t>(RequiredInteger(0));
}

uint8_t TDevice::GetDayState() {
  uint8_t fatal = 0, document = 0;
  uint16_t current = 0;
  GetECRStatus(fatal, current, document);
  // Both bits 4 and 8 set gives 2, bit 4 alone gives 0, anything else gives 1: a status of 13
  // gives 2, 4 gives 0, 8 gives 1.
  if ((current & 12) == 12) return 2;
  if (current & 4) return 0;
  return 1;
}

void TDevice::GetDateTime(TDateTime& dateTime) {
  ExecCommand(cmd::GetDateTime);
  // Without both fields there is no clock reading to give.
  RequireFields(2);
  const TDateTime date = GetDataAsDate(0), time = GetDataAsTime(1);
  // The date field and the time field are added, giving one date-time.
  dateTime = date + time;
}

uint8_t TDevice::GetDrawerState() {
  ExecCommand(cmd::GetDrawerState);
  return static_cast<uint8_t>(RequiredInteger(0));
}

void TDevice::StartSeans() {
  // One clock reading feeds both fields, so the date and the time sent always belong to the same
  // moment.
  const TDateTime now = Clock().Now();
  ExecCommand(cmd::StartSeans, {DateToField(now), TimeToField(now)});
}

void TDevice::SetDateTime(TDateTime dateTime) {
  ExecCommand(cmd::SetDateTime, {DateToField(dateTime), TimeToField(dateTime)});
}

// A value the register holds empty comes back without a data part; the fields of the previous
// reply must not stand in for it.
uint16_t TDevice::ReadSettingTableWord(uint8_t num, uint8_t ind) {
  ExecTableRead(num, ind);
  return static_cast<uint16_t>(GetDataAsInteger(0));
}

uint8_t TDevice::ReadSettingTableByte(uint8_t num, uint8_t ind) {
  // Keeps the low byte of the word read, e.g. 0x1234 gives 0x34.
  return static_cast<uint8_t>(ReadSettingTableWord(num, ind) & 0xFF);
}

double TDevice::ReadSettingTableFloat(uint8_t num, uint8_t ind) {
  ExecTableRead(num, ind);
  return GetDataAsFloat(0);
}

void TDevice::ExecTableRead(uint8_t num, uint8_t ind) {
  ExecCommand(cmd::ReadSettingTable, {N(num), N(ind)});
  // Replaces the data with one empty field, so GetDataAs*(0) reads "" or 0 instead of whatever the
  // previous reply left in FData.
  if (!FReplyHadData) FData = TFields{std::string()};
}

std::string TDevice::ReadSettingTableStr(uint8_t num, uint8_t ind) {
  ExecTableRead(num, ind);
  return GetDataAsString(0);
}

void TDevice::WriteSettingTableByte(uint8_t num, uint8_t ind, uint8_t value) {
  ExecCommand(cmd::WriteSettingTable, {N(num), N(ind), N(value)});
}

void TDevice::WriteSettingTableWord(uint8_t num, uint8_t ind, uint16_t value) {
  ExecCommand(cmd::WriteSettingTable, {N(num), N(ind), N(value)});
}

void TDevice::WriteSettingTableFloat(uint8_t num, uint8_t ind, double value) {
  ExecCommand(cmd::WriteSettingTable, {N(num), N(ind), FloatToField(value)});
}

void TDevice::WriteSettingTableStr(uint8_t num, uint8_t ind, std::string_view value) {
  ExecCommand(cmd::WriteSettingTable, {N(num), N(ind), T(value, 0)});
}

void TDevice::XReport() {
  ExecCommand(cmd::XReport);
}

void TDevice::ZReport(std::string_view cashier) {
  ExecCommand(cmd::ZReport, {T(cashier, 64)});
}

void TDevice::OpenDay(std::string_view cashier) {
  ExecCommand(cmd::OpenDay, {T(cashier, 64)});
}

void TDevice::SettlementsCurrStatusReport(std::string_view cashier) {
  ExecCommand(cmd::SettlementsCurrStatusReport, {T(cashier, 64)});
}

void TDevice::PrintServiceData() {
  ExecCommand(cmd::PrintServiceData);
}

void TDevice::OpenDocument(uint8_t docType, uint8_t depNum, std::string_view cashier) {
  // Types 1 to 7 cover the service document and all four receipt kinds (2, 3, 6, 7).
  Require(docType >= 1 && docType <= 7);
  // Department 0 is accepted here, unlike OpenReceiptCopy, which needs 1 to 99; the last field is
  // always "1".
  Require(depNum <= 99);
  ExecCommand(cmd::OpenDocument, {N(docType), N(depNum), T(cashier, 64), "1"});
}

void TDevice::CloseDocument(int32_t cutCode, std::string_view customerAddr) {
  ExecCommand(cmd::CloseDocument, {N(cutCode), T(customerAddr, 0)});
}

void TDevice::CloseDocument(std::string_view customerAddr) {
  // The same command with the cut code fixed at "0".
  ExecCommand(cmd::CloseDocument, {"0", T(customerAddr, 0)});
}

void TDevice::CancelDocument() {
  ExecCommand(cmd::CancelDocument);
}

void TDevice::OpenReceiptCopy(uint8_t docType, uint8_t depNum, std::string_view cashier,
                              uint16_t recNum, uint16_t crNum, TDateTime dateTime) {
  // Only the four receipt kinds can be copied, and the register number must be 1 to 9999; recNum
  // is passed unchecked.
  Require(docType == 2 || docType == 3 || docType == 6 || docType == 7);
  Require(depNum >= 1 && depNum <= 99);
  Require(crNum >= 1 && crNum <= 9999);
  ExecCommand(cmd::OpenReceiptCopy, {N(docType), N(depNum), T(cashier, 64), N(recNum), N(crNum),
                                     DateToField(dateTime), TimeToField(dateTime)});
}

TFields RegisterItemFields(std::string_view itemName, std::string_view article, int64_t quantity,
                           int64_t price, uint8_t taxCode, int64_t amount,
                           std::string_view discName) {
  // A failed check throws before any field is built.
  Require(taxCode <= 5);
  const std::optional<int64_t> sum = PositionSum(quantity, price);
  // In ten-thousandths; positive when the amount is below quantity x price (a discount).
  int64_t difference = 0;
  // Fails when PositionSum gives no value, when sum - amount overflows, or when the difference is
  // INT64_MIN, whose negation on the last field would itself overflow.
  Require(sum && !__builtin_sub_overflow(*sum, amount, &difference) &&
          difference != std::numeric_limits<int64_t>::min());
  // With a sum of 200000 (20.0000), an amount of 190000 gives difference 10000, sign "2" and last
  // field 1.0000; an amount of 210000 gives -10000, sign "4" and the same magnitude; equal values
  // give "0" and 0.
  const char* sign = difference > 0 ? "2" : difference == 0 ? "0" : "4";
  return {T(itemName, 224),
          T(article, 18),
          F(quantity),
          F(price),
          N(taxCode),
          "",
          "",
          sign,
          T(discName, 38),
          F(difference < 0 ? -difference : difference)};
}

// Builds every field first, so an invalid tax code or sum raises before the exchange starts.
void TDevice::RegisterItem(std::string_view itemName, std::string_view article, int64_t quantity,
                           int64_t price, uint8_t taxCode, int64_t amount,
                           std::string_view discName) {
  ExecCommand(cmd::RegisterItem,
              RegisterItemFields(itemName, article, quantity, price, taxCode, amount, discName));
}

void TDevice::RegisterItemEx(std::string_view itemName, std::string_view article, int64_t quantity,
                             int64_t price, uint8_t taxCode, int64_t discountSum,
                             std::string_view discName, bool fiscal) {
  // Validated before SpreadDiscount and before anything is sent.
  Require(taxCode <= 5);
  std::string name(itemName);
  int64_t sendQuantity = quantity, sendPrice = price;
  if (discountSum != 0) {
    const std::optional<TDiscountSpread> spread = SpreadDiscount(price, quantity, discountSum);
    // A discount that SpreadDiscount cannot turn into a quantity and price raises here, before the
    // item is registered.
    Require(spread.has_value());
    if (!spread->Even) {
      // The discount does not spread evenly: one unit at the discounted total.
      const std::string suffix = " *" + CurrencyToText(TCurrency{quantity});
      const size_t suffixLength = Utf8Length(suffix);
      // Truncates the name in code points so name plus suffix fit 224: a 6-character suffix leaves
      // 218 characters of the original name.
      name = Utf8Substr(itemName, 0, suffixLength < 224 ? 224 - suffixLength : 0) + suffix;
    }
    sendQuantity = spread->Quantity;
    sendPrice = spread->Price;
  }
  // The item always goes out with sign "0" and a zero difference; any discount here is already
  // folded into the sent quantity and price and only reported by the text line below.
  ExecCommand(cmd::RegisterItem, {T(name, 224), T(article, 18), F(sendQuantity), F(sendPrice),
                                  N(taxCode), "", "", "0", "", "0"});
  if (discountSum == 0) return;
  // An explicit name wins; otherwise a positive sum is labelled as a discount and a negative one
  // as a markup.
  const std::string label = !discName.empty() ? std::string(discName)
                            : discountSum > 0 ? "Скидка "
                                              : "Наценка ";
  const int64_t magnitude = discountSum < 0 ? 0 - discountSum : discountSum;
  // The label goes on the left and "=" plus the magnitude, with the locale's decimal separator, on
  // the right, across the configured line width.
  const std::string line = TwoColumnLine(
      label, "=" + FormatAmount(magnitude, FormatSettings().DecimalSeparator), FLineLenght);
  // The line is sent as a second command after the item, so a failure here leaves the item already
  // registered.
  if (fiscal)
    PrintProps(line, 0, false, false);
  else
    PrintString(line);
}

void TDevice::SubTotal() {
  ExecCommand(cmd::SubTotal);
}

void TDevice::Discount(std::string_view discName, int64_t amount) {
  // The first field is always "1"; the name is limited to 38 characters.
  ExecCommand(cmd::Discount, {"1", T(discName, 38), F(amount)});
}

void TDevice::Margin(std::string_view marginName, int64_t amount) {
  ExecCommand(cmd::Margin, {"1", T(marginName, 38), F(amount)});
}

void TDevice::Payment(uint8_t paymentCode, int64_t amount, std::string_view comment) {
  // Codes 0 to 15 only; the comment is limited to 40 characters.
  Require(paymentCode <= 15);
  ExecCommand(cmd::Payment, {N(paymentCode), F(amount), T(comment, 40)});
}

void TDevice::Encash(std::string_view comment, int64_t amount) {
  ExecCommand(cmd::Encash, {T(comment, 41), F(amount)});
}

void TDevice::CorrectionReceipt(std::string_view cashier, int64_t cashSum, int64_t electronSum,
                                uint8_t paymentType) {
  // The three middle fields are always sent as "0".
  ExecCommand(cmd::CorrectionReceipt,
              {T(cashier, 64), F(cashSum), F(electronSum), "0", "0", "0", N(paymentType)});
}

void TDevice::PrintString(std::string_view s) {
  // A line width of zero or below is passed as 0 instead of a negative length.
  ExecCommand(cmd::PrintString,
              {T(s, FLineLenght > 0 ? static_cast<size_t>(FLineLenght) : size_t{0})});
}

void TDevice::PrintString(std::string_view s, uint8_t font, bool doubleHeight, bool doubleWidth) {
  // A width of at least 1 keeps the loop below advancing; with 0 it would never end.
  Require(FLineLenght >= 1);
  const size_t width = static_cast<size_t>(FLineLenght);
  const size_t length = Utf8Length(s);
  // One command per chunk of `width` code points: 100 characters at width 40 send chunks 0–39,
  // 40–79 and 80–99. An empty string sends nothing.
  for (size_t start = 0; start < length; start += width)
    ExecCommand(cmd::PrintString,
                {T(Utf8Substr(s, start, width), 72), Attribute(font, doubleHeight, doubleWidth)});
}

void TDevice::PrintProps(std::string_view s, uint8_t font, bool doubleHeight, bool doubleWidth) {
  // The first field is always "0" and the last three are empty; the text is capped at 72.
  ExecCommand(cmd::PrintProps,
              {"0", Attribute(font, doubleHeight, doubleWidth), T(s, 72), "", "", ""});
}

void TDevice::PrintOFDProps(uint32_t code, std::string_view name, std::string_view value,
                            uint8_t font, bool doubleHeight, bool doubleWidth) {
  ExecCommand(cmd::PrintOFDProps,
              {N(code), Attribute(font, doubleHeight, doubleWidth), T(name, 72), T(value, 0)});
}

void TDevice::PrintBarcode(uint8_t options, uint8_t width, uint8_t height, uint8_t type,
                           std::string_view data) {
  ExecCommand(cmd::PrintBarcode, {N(options), N(width), N(height), N(type), T(data, 0)});
}

void TDevice::Cut() {
  ExecCommand(cmd::Cut);
}

void TDevice::Feed() {
  // Writes a single line-feed character on the channel rather than a framed command; a failed
  // write raises a line fault with the channel's description.
  if (!WriteChar(kLF)) throw ELineFault(ExtResultDescription());
}

void TDevice::RegisterCashRegister(bool newFN, uint8_t taxSystem, uint8_t workMode,
                                   std::string_view regNum, std::string_view vatIn,
                                   std::string_view cashier) {
  // Lengths are counted in code points: exactly 16 for the registration number, 10 or 12 for the
  // taxpayer number.
  Require(Utf8Length(regNum) == 16);
  Require(Utf8Length(vatIn) == 10 || Utf8Length(vatIn) == 12);
  ExecCommand(cmd::RegisterCashRegister, {newFN ? "1" : "0", T(regNum, 0), T(vatIn, 0),
                                          N(taxSystem), N(workMode), T(cashier, 64)});
}

void TDevice::TechnologicalReset() {
  const TDateTime now = Clock().Now();
  ExecCommand(cmd::TechnologicalReset, {DateToField(now), TimeToField(now)});
}

void TDevice::FNClose(std::string_view cashier) {
  ExecCommand(cmd::FNClose, {T(cashier, 64)});
}

void TDevice::FNDocumentCopy(uint32_t docNum) {
  ExecCommand(cmd::FNDocumentCopy, {N(docNum)});
}

void TDevice::FNRegistrationReport() {
  ExecCommand(cmd::FNRegistrationReport);
}

TFields TDevice::FNGetInfo(uint8_t request, uint32_t docOffset, uint32_t blockSize) {
  ExecCommand(cmd::FNGetInfo, {N(request), N(docOffset), N(blockSize)});
  return DataAsText();
}

void TDevice::FNGetLastDocInfo(TDateTime& date, uint32_t& num, uint32_t& fiscalSign) {
  // Request 3 gives the last document's number in field 1; a second exchange with request 11 then
  // reads that document.
  FNGetInfo(3, 0, 0);
  // A missing number is no number: document 0 would be a wrong document.
  const int32_t last = RequiredInteger(1);
  FNGetDocumentInfo(static_cast<uint32_t>(last), date, num, fiscalSign);
}

void TDevice::FNGetDocumentInfo(uint32_t docNum, TDateTime& date, uint32_t& num,
                                uint32_t& fiscalSign) {
  FNGetInfo(11, docNum, 0);
  // Field 1 holds the document as hex text, two characters per byte; a trailing odd character is
  // ignored.
  const std::string hex = GetDataAsString(1);
  std::vector<uint8_t> bytes(hex.size() / 2, 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    // Stops at the first pair that is not hex; the bytes after it stay 0, and the length check
    // below still counts them.
    if (high < 0 || low < 0) break;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  // Thirteen bytes are needed: year offset, month, day, hour, minute, then a four-byte number at
  // offset 5 and a four-byte fiscal sign at offset 9.
  if (bytes.size() < 13) throw EDeviceError("invalid data length");
  // The date and time are checked first, so EncodeDate and EncodeTime below only ever get valid
  // values; seconds are always 0.
  if (!IsValidDate(2000 + bytes[0], bytes[1], bytes[2]))
    throw EDeviceError("Invalid argument to date encode");
  if (bytes[3] > 23 || bytes[4] > 59) throw EDeviceError("Invalid argument to time encode");
  date = EncodeDate(2000 + bytes[0], bytes[1], bytes[2]) + EncodeTime(bytes[3], bytes[4], 0);
  num = LittleEndian32(bytes, 5);
  fiscalSign = LittleEndian32(bytes, 9);
}

void TDevice::OpenDrawer() {
  ExecCommand(cmd::OpenDrawer);
}

void TDevice::Beep(uint16_t duration) {
  // Durations outside 10 to 2000 raise before sending.
  Require(duration >= 10 && duration <= 2000);
  ExecCommand(cmd::Beep, {N(duration)});
}

void TDevice::SetDevBaudRate(TBaudRate newBaudRate) {
  const char* digit = nullptr;
  // Maps each supported speed to the register's digit, e.g. br19200 becomes "2"; any other speed
  // leaves the digit null.
  switch (newBaudRate) {
    case br4800:
      digit = "0";
      break;
    case br9600:
      digit = "1";
      break;
    case br19200:
      digit = "2";
      break;
    case br38400:
      digit = "3";
      break;
    case br57600:
      digit = "4";
      break;
    case br115200:
      digit = "5";
      break;
    default:
      break;
  }
  // An unsupported speed raises here, so nothing is sent.
  Require(digit != nullptr);
  ExecCommand(cmd::SetDevBaudRate, {digit});
}

void TDevice::SetDevBaudRate(int32_t newBaudRate) {
  // Changes only the local port speed through SetBaudRate; the register is not told.
  SetBaudRate(BaudRateFromInt(newBaudRate));
}

}  // namespace korund
