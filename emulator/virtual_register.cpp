/*
 * Simulates a fiscal cash register that answers two-character protocol commands. Execute looks the
 * code up in a static table and calls its handler. Each handler parses its fields, checks the
 * register's state through the Require* helpers, then changes FState and appends tape lines to
 * FPrinted. A refusal is a thrown TRefusal; Execute turns it into a reply code and drops the lines
 * printed during the failed command. Fiscal documents are added in number order by
 * AddFiscalDocument. With a storage delay, documents made within that delay are hidden from the
 * counted-document queries. Money and quantities are integers scaled by 10000, and dates are in
 * days.
 */
#include "emulator/virtual_register.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace korund {
namespace {

// A command that the register refuses; caught by `Execute` and turned into the reply code.
struct TRefusal {
  // The reply code sent back to the host.
  uint8_t Code;
  // Kept as the extended error only when Code is recBadState; Execute discards it for every other
  // code.
  int Extended;
};

// Throws instead of returning, so a handler stops at the first failed check before anything has
// changed.
[[noreturn]] void Refuse(uint8_t code, int extended = eeNone) {
  throw TRefusal{code, extended};
}
[[noreturn]] void RefuseState(int extended) {
  throw TRefusal{recBadState, extended};
}

// A field the command requires; a missing one refuses the command as a bad field.
const std::string& Field(const std::vector<std::string>& f, size_t index) {
  if (index >= f.size()) Refuse(recBadField);
  return f[index];
}

// An optional field; a missing one reads as an empty string, the same as an empty field sent by
// the host.
std::string FieldOr(const std::vector<std::string>& f, size_t index) {
  return index < f.size() ? f[index] : std::string();
}

// Only plain decimal digits are accepted: no sign and no blanks. The length limit of 18 digits
// keeps value * 10 from overflowing int64, since 18 nines is below 2^63.
int64_t ParseInt(const std::string& text, int64_t low, int64_t high) {
  if (text.empty() || text.size() > 18) Refuse(recBadField);
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') Refuse(recBadField);
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) Refuse(recBadField);
  return value;
}

// A non-negative decimal with a full stop and at most four decimals, as value x 10000.
TMoney ParseMoney(const std::string& text) {
  // Example: "12.5" splits into "12" and "5", the fraction is padded to "5000", and the digits
  // "125000" give 125000. ".5" gives 5000 and "12." gives 120000. "." alone is refused, and so is
  // a second dot, because it is not a digit.
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) Refuse(recBadField);
  if (fraction.size() > 4 || whole.size() > 12) Refuse(recBadField);
  for (char c : whole + fraction)
    if (c < '0' || c > '9') Refuse(recBadField);
  fraction.resize(4, '0');
  TMoney value = 0;
  for (char c : whole + fraction) value = value * 10 + (c - '0');
  return value;
}

// The product of a quantity and a price (both x 10000), rounded half away from zero to kopecks.
TMoney MultiplyMoney(TMoney quantity, TMoney price) {
  // Example: quantity 1.5 (15000) times price 10.33 (103300) gives 1549500000, which is 15.495 at
  // scale 10^8. Adding 500000 and dividing by 10^6 gives 1550 kopecks, and multiplying by 100
  // gives 155000, that is 15.50. The 128-bit product avoids overflow for large inputs.
  const __int128 product = static_cast<__int128>(quantity) * price;  // x 10^8
  const __int128 kopecks = (product + 500000) / 1000000;             // both are non-negative
  return static_cast<TMoney>(kopecks * 100);
}

// Expects DDMMYY and HHMMSS, with the year taken as 2000 + YY. Each pair goes through ParseInt, so
// a non-digit is refused. The calendar is checked by IsValidDate, and the hour, minute and second
// ranges are checked here.
TDateTime ParseDateTime(const std::string& date, const std::string& time) {
  if (date.size() != 6 || time.size() != 6) Refuse(recBadField);
  auto pair = [](const std::string& s, size_t at) {
    return static_cast<int>(ParseInt(s.substr(at, 2), 0, 99));
  };
  const int day = pair(date, 0), month = pair(date, 2), year = 2000 + pair(date, 4);
  const int hour = pair(time, 0), minute = pair(time, 2), second = pair(time, 4);
  if (!IsValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59)
    Refuse(recBadField);
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second);
}

// value % 100 keeps the last two digits, so a year of 2024 prints as "24"; the four-byte buffer
// holds two digits and the terminator.
std::string TwoDigits(int value) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02d", value % 100);
  return buf;
}

std::string DateField(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return TwoDigits(p.Day) + TwoDigits(p.Month) + TwoDigits(p.Year % 100);
}

std::string TimeField(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return TwoDigits(p.Hour) + TwoDigits(p.Minute) + TwoDigits(p.Second);
}

std::string PrintedDateTime(TDateTime value) {
  const TDateParts p = DecodeDateTime(value);
  return TwoDigits(p.Day) + "." + TwoDigits(p.Month) + "." + TwoDigits(p.Year % 100) + " " +
         TwoDigits(p.Hour) + ":" + TwoDigits(p.Minute);
}

// A quantity without trailing zeros: 2, 1.5, 0.125.
std::string FormatQuantity(TMoney value) {
  // Example: 12500 gives whole part "1" and fraction 2500. That formats as "2500" and is trimmed
  // to "25", giving "1.25". A whole value such as 20000 prints as "2" with no dot.
  std::string text = std::to_string(value / 10000);
  TMoney fraction = value % 10000;
  if (fraction != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(fraction));
    std::string digits = buf;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// The fiscal sign is a deterministic hash of number, date and total. Each value is fed in as eight
// bytes, least significant first, each one xor-ed into the hash and then multiplied. The same
// document always gets the same sign.
uint32_t FiscalSignOf(uint32_t number, TDateTime date, TMoney total) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= static_cast<uint8_t>(value >> (8 * i));
      hash *= 16777619u;
    }
  };
  mix(number);
  // The date is converted from days to whole seconds, so dates that differ by less than half a
  // second give the same sign.
  mix(static_cast<uint64_t>(std::llround(date * 86400.0)));
  mix(static_cast<uint64_t>(total));
  return hash;
}

// Without the blanks and control characters at both ends.
std::string Trim(const std::string& text) {
  // Every byte at or below the space counts as blank. UTF-8 continuation bytes are above 0x7F, so
  // Cyrillic text is never cut.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

bool IsReceiptType(int type) {
  return type == rdtSale || type == rdtSaleReturn || type == rdtExpense || type == rdtExpenseReturn;
}

const char* ReceiptTitle(int type) {
  switch (type) {
    case rdtSale:
      return "ПРИХОД";
    case rdtSaleReturn:
      return "ВОЗВРАТ ПРИХОДА";
    case rdtExpense:
      return "РАСХОД";
    case rdtExpenseReturn:
      return "ВОЗВРАТ РАСХОДА";
    case rdtCashIn:
      return "ВНЕСЕНИЕ";
    case rdtCashOut:
      return "ВЫПЛАТА";
    default:
      return "";
  }
}

// Receipts that bring money into the drawer; the others pay it out.
bool MoneyComesIn(int type) {
  return type == rdtSale || type == rdtExpenseReturn;
}

}  // namespace

// Position amounts already include their own discounts and margins (see CmdRegisterItem); the
// document-level discount and margin are applied on top.
TMoney TOpenDocument::Total() const {
  TMoney sum = 0;
  for (const TPosition& p : Positions) sum += p.Amount;
  return sum - Discount + Margin;
}

// Sums every payment kind, the cash in slot 0 included.
TMoney TOpenDocument::Paid() const {
  TMoney sum = 0;
  for (TMoney p : Payments) sum += p;
  return sum;
}

// The settings a fresh register starts with; CmdTechReset restores exactly these tables. Table 30
// gives the header lines printed when a document opens, 31 the closing lines of a receipt, 32 the
// payment names and 40 the tax names shown on positions.
std::map<int, std::vector<std::string>> DefaultSettingTables() {
  std::map<int, std::vector<std::string>> t;
  t[1] = {"0"};
  t[4] = {"0"};
  t[10] = {"1"};
  t[30] = {"ООО \"ВИРТУАЛЬНАЯ КАССА\"", "", "г. Москва, ул. Тестовая, д. 1", ""};
  t[31] = {"СПАСИБО ЗА ПОКУПКУ!", "", "", "", ""};
  t[32] = {"НАЛИЧНЫМИ", "ЭЛЕКТРОННЫМИ", "ПРЕДОПЛАТА", "ПОСТОПЛАТА", "ВСТРЕЧНОЕ ПРЕДОСТАВЛЕНИЕ"};
  // Table 32 is padded to 16 entries so every payment kind 0..15 can be written with command 12;
  // an empty name is printed as "ОПЛАТА n" by CmdPayment.
  t[32].resize(16);
  t[40] = {"НДС 20%", "НДС 10%", "НДС 20/120", "НДС 10/110", "НДС 0%", "БЕЗ НДС"};
  t[41] = {"20", "10", "20", "10", "0", "0"};
  t[71] = {"7700000002"};
  t[72] = {""};
  t[73] = {"192.168.0.100"};
  t[74] = {"255.255.255.0"};
  t[75] = {"192.168.0.1"};
  t[76] = {"192.168.0.1"};
  t[77] = {"ofd.invalid"};
  t[78] = {"21101"};
  return t;
}

// Rounds half away from zero to kopecks, working on the magnitude. Example: 12345 (1.2345) becomes
// (12345 + 50) / 100 = 123, printed "1.23"; -155000 prints "-15.50".
std::string FormatMoney(TMoney value) {
  const bool negative = value < 0;
  const int64_t magnitude = negative ? -value : value;
  const int64_t kopecks = (magnitude + 50) / 100;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", negative ? "-" : "",
                static_cast<long long>(kopecks / 100), static_cast<long long>(kopecks % 100));
  return buf;
}

// A fresh storage holds one registration document, numbered 1 and already marked as sent, with the
// registration date taken from the clock.
TVirtualRegister::TVirtualRegister(TClock& clock) : FClock(clock) {
  FState.Tables = DefaultSettingTables();
  FState.RegDate = FClock.Now();
  TFiscalDocument& doc = AddFiscalDocument(fdkRegistration, 0);
  doc.Sent = true;
}

// ClockOffset is what commands 14 and 63 set, so the register's time moves with them while the
// underlying clock is left unchanged.
TDateTime TVirtualRegister::Now() const {
  return FClock.Now() + FState.ClockOffset;
}

const std::vector<TVirtualRegister::TCommand>& TVirtualRegister::CommandTable() {
  using R = TVirtualRegister;
  // The third member is the flag reported by Mutates. It is true for commands that may change
  // stored state, and false for queries and commands that only print or touch non-persisted
  // fields.
  static const std::vector<TCommand> table = {
      {"00", &R::CmdStatus, false},        {"01", &R::CmdCounter, false},
      {"02", &R::CmdInfo, false},          {"03", &R::CmdLastReceipt, false},
      {"04", &R::CmdPrinterState, false},  {"06", &R::CmdExtendedError, false},
      {"10", &R::CmdStartSession, false},  {"11", &R::CmdReadTable, false},
      {"12", &R::CmdWriteTable, true},     {"13", &R::CmdGetDateTime, false},
      {"14", &R::CmdSetDateTime, true},    {"20", &R::CmdXReport, false},
      {"21", &R::CmdZReport, true},        {"23", &R::CmdOpenShift, true},
      {"30", &R::CmdOpenDocument, true},   {"31", &R::CmdCloseDocument, true},
      {"32", &R::CmdCancelDocument, true}, {"34", &R::CmdCut, false},
      {"40", &R::CmdPrintString, false},   {"41", &R::CmdBarcode, false},
      {"42", &R::CmdRegisterItem, true},   {"44", &R::CmdSubTotal, true},
      {"45", &R::CmdDiscount, true},       {"46", &R::CmdMargin, true},
      {"47", &R::CmdPayment, true},        {"48", &R::CmdEncash, true},
      {"49", &R::CmdPrintProps, false},    {"53", &R::CmdOpenReceiptCopy, true},
      {"57", &R::CmdPrintOfdProps, false}, {"58", &R::CmdCorrection, true},
      {"59", &R::CmdSettlements, true},    {"60", &R::CmdRegister, true},
      {"63", &R::CmdTechReset, true},      {"71", &R::CmdCloseStorage, true},
      {"73", &R::CmdDocumentCopy, false},  {"76", &R::CmdRegistrationReport, false},
      {"78", &R::CmdStorageInfo, false},   {"80", &R::CmdOpenDrawer, true},
      {"81", &R::CmdDrawerState, false},   {"82", &R::CmdBeep, false},
      {"93", &R::CmdSetBaudRate, true},    {"94", &R::CmdServiceData, false},
  };
  return table;
}

// A linear search over the table; an unknown code gives nullptr.
const TVirtualRegister::TCommand* TVirtualRegister::FindCommand(std::string_view code) {
  for (const TCommand& c : CommandTable())
    if (c.Code == code) return &c;
  return nullptr;
}

bool TVirtualRegister::Mutates(std::string_view command) {
  const TCommand* c = FindCommand(command);
  return c != nullptr && c->Mutates;
}

bool TVirtualRegister::IsKnownCommand(std::string_view command) {
  return FindCommand(command) != nullptr;
}

// Unknown codes, refusals and unexpected exceptions all return a reply with no fields.
TRegisterReply TVirtualRegister::Execute(std::string_view command,
                                         const std::vector<std::string>& fields) {
  const TCommand* c = FindCommand(command);
  if (c == nullptr) {
    FExtendedError = eeNone;
    return {recUnknownCommand, {}};
  }
  // A refused command leaves nothing behind: handlers check before they change anything, and
  // the lines they may have printed are taken back.
  const size_t printedBefore = FPrinted.size();
  try {
    TRegisterReply reply = (this->*c->Handler)(fields);
    // Command 06 reads FExtendedError, so it must not clear it; any other successful command does.
    if (command != "06") FExtendedError = eeNone;
    return reply;
  } catch (const TRefusal& r) {
    FPrinted.resize(printedBefore);
    // Only state refusals leave an extended code for command 06 to report; all other refusals
    // clear it.
    FExtendedError = r.Code == recBadState ? r.Extended : eeNone;
    return {r.Code, {}};
  } catch (const std::exception&) {
    // A state the rules did not foresee (an impossible date from a bad clock offset, ...).
    FPrinted.resize(printedBefore);
    FExtendedError = eeNone;
    return {recBadField, {}};
  }
}

// Swapping hands over the lines and leaves FPrinted empty, so each line is taken once.
std::vector<std::string> TVirtualRegister::TakePrintedLines() {
  std::vector<std::string> lines;
  lines.swap(FPrinted);
  return lines;
}

// Number 0 marks every document; otherwise every document up to and including that number is
// marked.
void TVirtualRegister::MarkDocumentsSent(uint32_t number) {
  for (TFiscalDocument& d : FState.Documents)
    if (number == 0 || d.Number <= number) d.Sent = true;
}

uint32_t TVirtualRegister::UnsentCount() const {
  return static_cast<uint32_t>(std::count_if(FState.Documents.begin(), FState.Documents.end(),
                                             [](const TFiscalDocument& d) { return !d.Sent; }));
}

// Makes the unsent backlog look `days` old. The first unsent document is dated no later than now
// minus days. If none is unsent, the last document is marked unsent so there is one. Every earlier
// document is then dated no later than it, which keeps dates non-decreasing. Example: with days
// 31, a backlog started today is moved back 31 days.
void TVirtualRegister::HoldUnsentDocuments(double days) {
  auto& docs = FState.Documents;
  if (docs.empty()) return;
  auto first = std::find_if(docs.begin(), docs.end(), [](const auto& d) { return !d.Sent; });
  if (first == docs.end()) {
    first = docs.end() - 1;
    first->Sent = false;
  }
  first->Date = std::min(first->Date, Now() - days);
  for (auto d = docs.begin(); d != first; ++d) d->Date = std::min(d->Date, first->Date);
}

// ---- checks ----

void TVirtualRegister::RequireSession() const {
  // A session is started by command 10 and ended by command 63; it is not part of the saved state.
  if (!FSessionStarted) RefuseState(eeNoSession);
}

void TVirtualRegister::RequireFiscalMode() const {
  if (!FState.Registered) RefuseState(eeNotRegistered);
  if (FState.ArchiveClosed) RefuseState(eeArchiveClosed);
}

void TVirtualRegister::RequireShiftOpen() const {
  if (!FState.ShiftOpen) RefuseState(eeShiftClosed);
}

// Dates are in days, so 1.0 means a shift open for more than 24 hours.
bool TVirtualRegister::ShiftExpired() const {
  return FState.ShiftOpen && Now() - FState.ShiftOpenedAt > 1.0;
}

void TVirtualRegister::RequireShiftNotExpired() const {
  if (ShiftExpired()) Refuse(recShiftOver24h);
}

void TVirtualRegister::RequireNoDocument() const {
  if (FState.Document.Type != rdtNone) RefuseState(eeDocumentOpen);
}

void TVirtualRegister::RequireDocument() const {
  if (FState.Document.Type == rdtNone) RefuseState(eeNoDocument);
}

void TVirtualRegister::RequireReceipt() const {
  RequireDocument();
  if (!IsReceiptType(FState.Document.Type)) RefuseState(eeNotReceipt);
}

void TVirtualRegister::RequirePrinter() const {
  if (FCoverOpen) Refuse(recPrinterNotReady);
  if (FPaperOut) Refuse(recPaperOut);
}

// ---- tape ----

void TVirtualRegister::Print(const std::string& line) {
  FPrinted.push_back(line);
}

// The right text ends at the last column and the left text is cut to fit, keeping one blank
// between them when the right text is not empty. Lengths are counted in UTF-8 characters, not
// bytes. Right text that fills the whole width is printed alone, cut to the width.
void TVirtualRegister::PrintTwoColumns(const std::string& left, const std::string& right) {
  const size_t width = kLineWidth;
  const size_t rightLength = Utf8Length(right);
  if (rightLength >= width) {
    Print(Utf8Substr(right, 0, width));
    return;
  }
  std::string line = Utf8Substr(left, 0, width - rightLength - (rightLength > 0 ? 1 : 0));
  line += std::string(width - rightLength - Utf8Length(line), ' ');
  Print(line + right);
}

// Text as wide as the line or wider is cut to it; shorter text gets half the spare width as
// leading blanks, rounded down.
void TVirtualRegister::PrintCentered(const std::string& text) {
  const size_t length = Utf8Length(text);
  if (length >= static_cast<size_t>(kLineWidth)) {
    Print(Utf8Substr(text, 0, kLineWidth));
    return;
  }
  Print(std::string((kLineWidth - length) / 2, ' ') + text);
}

// The dashed line followed by an empty line marks the end of a document on the tape.
void TVirtualRegister::PrintCut() {
  Print(std::string(kLineWidth, '-'));
  Print("");
}

// A missing table or an index out of range gives an empty string, which callers treat as "not
// set".
std::string TVirtualRegister::TableValue(int table, int index) const {
  auto it = FState.Tables.find(table);
  if (it == FState.Tables.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
    return std::string();
  return it->second[index];
}

// Numbers follow the last document, so they restart at 1 after EmptyStorage. The returned
// reference points into Documents; callers must use it before the next AddFiscalDocument, whose
// push_back can move the vector.
TFiscalDocument& TVirtualRegister::AddFiscalDocument(int kind, TMoney total) {
  TFiscalDocument doc;
  doc.Number = FState.Documents.empty() ? 1 : FState.Documents.back().Number + 1;
  doc.Kind = kind;
  doc.Date = Now();
  doc.Shift = FState.ShiftNumber;
  doc.Total = total;
  doc.FiscalSign = FiscalSignOf(doc.Number, doc.Date, total);
  FState.Documents.push_back(doc);
  // With a storage delay, the document is remembered together with the monotonic time at which the
  // storage starts counting it.
  if (FStorageDelay.count() > 0)
    FUncounted.emplace_back(doc.Number, FClock.Monotonic() + FStorageDelay);
  return FState.Documents.back();
}

// Documents whose delay has passed are dropped from the queue. If any remain, the last counted
// document is the one just before the oldest pending one. Example: documents 1..5, with 4 and 5
// still pending, give 3.
uint32_t TVirtualRegister::CountedLastDocument() {
  const auto now = FClock.Monotonic();
  while (!FUncounted.empty() && FUncounted.front().second <= now) FUncounted.pop_front();
  if (!FUncounted.empty()) return FUncounted.front().first - 1;
  return FState.Documents.empty() ? 0 : FState.Documents.back().Number;
}

// Clears the pending queue too, so old deadlines cannot hide the new storage's documents.
void TVirtualRegister::EmptyStorage() {
  FState.Documents.clear();
  FState.LastReceiptDoc = 0;
  FUncounted.clear();
}

void TVirtualRegister::PrintFiscalFooter(const TFiscalDocument& doc) {
  PrintTwoColumns("ФН", FState.StorageNumber);
  PrintTwoColumns("РН ККТ", FState.RegNumber);
  PrintTwoColumns("ФД", std::to_string(doc.Number));
  PrintTwoColumns("ФП", std::to_string(doc.FiscalSign));
  PrintTwoColumns("ДАТА", PrintedDateTime(doc.Date));
}

// ---- status and information ----

TRegisterReply TVirtualRegister::CmdStatus(const TFields&) {
  // Status bits: 1 session started, 4 shift open, 8 shift older than 24 hours, 16 archive closed,
  // 32 not registered.
  int current = 0;
  if (FSessionStarted) current |= 1;
  if (FState.ShiftOpen) current |= 4;
  if (ShiftExpired()) current |= 8;
  if (FState.ArchiveClosed) current |= 16;
  if (!FState.Registered) current |= 32;
  const TOpenDocument& d = FState.Document;
  // Type in the high bits and state in the low four bits. Example: type 1 in state 2 gives 18. No
  // open document gives 0.
  const int document = d.Type == rdtNone ? 0 : (d.Type << 4) | d.State;
  return {recOk, {"0", std::to_string(current), std::to_string(document)}};
}

TRegisterReply TVirtualRegister::CmdCounter(const TFields& f) {
  // Requests 2, 10 and 11 pass the range check but fall to the default branch and are refused.
  const int request = static_cast<int>(ParseInt(Field(f, 0), 1, 11));
  const TShiftCounters& c = FState.Shift;
  TRegisterReply r{recOk, {std::to_string(request)}};
  auto money = [&r](const auto& values) {
    for (TMoney v : values) r.Fields.push_back(FormatMoney(v));
  };
  auto counts = [&r](const auto& values) {
    for (uint32_t v : values) r.Fields.push_back(std::to_string(v));
  };
  switch (request) {
    case 1:
      r.Fields.push_back(std::to_string(FState.ShiftNumber));
      break;
    case 3:
      money(c.SalesSum);
      break;
    case 4:
      counts(c.SalesCount);
      break;
    case 5:
      money(c.ReturnsSum);
      break;
    case 6:
      counts(c.ReturnsCount);
      break;
    case 7:
      // Documents of the shift: sales, returns, expenses, expense returns, deposits, withdrawals.
      for (int type : {rdtSale, rdtSaleReturn, rdtExpense, rdtExpenseReturn, rdtCashIn, rdtCashOut})
        r.Fields.push_back(std::to_string(c.DocCount[type]));
      break;
    case 8:
      // Sums of the shift: expenses, expense returns, deposits, withdrawals.
      for (int type : {rdtExpense, rdtExpenseReturn, rdtCashIn, rdtCashOut})
        r.Fields.push_back(FormatMoney(c.DocSum[type]));
      break;
    case 9:
      // Cash in the drawer, sales and returns of the shift, cash when the shift opened.
      money(std::array<TMoney, 4>{FState.Cash, c.DocSum[rdtSale], c.DocSum[rdtSaleReturn],
                                  c.CashAtOpen});
      break;
    default:
      Refuse(recBadField);
  }
  return r;
}

TRegisterReply TVirtualRegister::CmdInfo(const TFields& f) {
  // Only requests 1 to 4, 6, 7 and 15 answer; the other numbers in range are refused.
  const int request = static_cast<int>(ParseInt(Field(f, 0), 1, 15));
  std::string value;
  switch (request) {
    case 1:
      value = FState.SerialNumber;
      break;
    case 2:
      value = FState.FirmwareId;
      break;
    case 3:
      value = FState.Inn;
      break;
    case 4:
      value = FState.RegNumber;
      break;
    case 6:
      value = DateField(FState.RegDate);
      break;
    case 7:
      value = FormatMoney(FState.GrandSales);
      break;
    case 15:
      value = FState.FirmwareType;
      break;
    default:
      Refuse(recBadField);
  }
  return {recOk, {std::to_string(request), value}};
}

TRegisterReply TVirtualRegister::CmdLastReceipt(const TFields&) {
  TRegisterReply r{recOk, {"2"}};
  // The last receipt the storage counts by now.
  const uint32_t counted = CountedLastDocument();
  const TFiscalDocument* last = nullptr;
  for (const TFiscalDocument& d : FState.Documents)
    if (d.Kind == fdkReceipt && d.Number <= counted) last = &d;
  // With no counted receipt the reply still carries all eight fields, zeros and an empty sign, so
  // its shape does not change.
  if (last == nullptr) {
    r.Fields.insert(r.Fields.end(), {"0", "0", "0", "0", "0.00", "0.00", "0.00", ""});
    return r;
  }
  r.Fields.push_back(std::to_string(last->ReceiptType));
  r.Fields.push_back(std::to_string(last->ReceiptNumber));
  r.Fields.push_back(std::to_string(last->ReceiptNumber));
  r.Fields.push_back(std::to_string(last->Number));
  r.Fields.push_back(FormatMoney(last->Total));
  r.Fields.push_back("0.00");
  r.Fields.push_back("0.00");
  r.Fields.push_back(std::to_string(last->FiscalSign));
  return r;
}

TRegisterReply TVirtualRegister::CmdPrinterState(const TFields&) {
  int state = 0;
  // Printer bits: 2 paper out, 4 cover open.
  if (FPaperOut) state |= 2;
  if (FCoverOpen) state |= 4;
  return {recOk, {std::to_string(state)}};
}

TRegisterReply TVirtualRegister::CmdExtendedError(const TFields&) {
  return {recOk, {"1", std::to_string(FExtendedError)}};
}

TRegisterReply TVirtualRegister::CmdStartSession(const TFields& f) {
  const TDateTime host = ParseDateTime(Field(f, 0), Field(f, 1));
  // The register refuses to start when the computer's clock and its own differ by more than
  // eight minutes: one of them is wrong and documents would carry a bad date.
  if (std::fabs(host - Now()) > 8.0 / (24 * 60)) Refuse(recClockDiffers);
  FSessionStarted = true;
  return {};
}

TRegisterReply TVirtualRegister::CmdReadTable(const TFields& f) {
  const int table = static_cast<int>(ParseInt(Field(f, 0), 0, 255));
  const int64_t index = ParseInt(Field(f, 1), 0, 255);
  auto it = FState.Tables.find(table);
  if (it == FState.Tables.end() || static_cast<size_t>(index) >= it->second.size())
    Refuse(recBadField);
  return {recOk, {it->second[index]}};
}

TRegisterReply TVirtualRegister::CmdWriteTable(const TFields& f) {
  const int table = static_cast<int>(ParseInt(Field(f, 0), 0, 255));
  const int64_t index = ParseInt(Field(f, 1), 0, 255);
  // An empty value ends the request with the separator, which leaves no third field.
  const std::string value = FieldOr(f, 2);
  auto it = FState.Tables.find(table);
  if (it == FState.Tables.end() || static_cast<size_t>(index) >= it->second.size())
    Refuse(recBadField);
  std::string stored = value;
  // Numeric tables are stored in normalized form, so "007" is stored as "7". Table 10 accepts 1 to
  // 9999 only.
  if (table == 1 || table == 4) stored = std::to_string(ParseInt(value, 0, 255));
  if (table == 10) stored = std::to_string(ParseInt(value, 1, 9999));
  // The 64-character limit is counted in UTF-8 characters, so Cyrillic text is not cut short by
  // its byte length.
  if (Utf8Length(stored) > 64) Refuse(recBadField);
  it->second[index] = stored;
  return {};
}

TRegisterReply TVirtualRegister::CmdGetDateTime(const TFields&) {
  const TDateTime now = Now();
  return {recOk, {DateField(now), TimeField(now)}};
}

TRegisterReply TVirtualRegister::CmdSetDateTime(const TFields& f) {
  const TDateTime value = ParseDateTime(Field(f, 0), Field(f, 1));
  // The new time may be at most one second before the last fiscal document, so document dates
  // never go backwards.
  if (!FState.Documents.empty() && value < FState.Documents.back().Date - 1.0 / 86400)
    Refuse(recDateEarlier);
  // Only the offset is stored; the clock itself keeps running and Now() adds the offset to it.
  FState.ClockOffset = value - FClock.Now();
  return {};
}

// ---- shift and reports ----

TRegisterReply TVirtualRegister::CmdXReport(const TFields&) {
  // The X report needs neither fiscal mode nor an open shift and makes no fiscal document; it only
  // prints the current counters.
  RequireSession();
  RequireNoDocument();
  RequirePrinter();
  const TShiftCounters& c = FState.Shift;
  PrintCentered("X-ОТЧЁТ");
  PrintTwoColumns("СМЕНА", std::to_string(FState.ShiftNumber));
  PrintTwoColumns("ДАТА", PrintedDateTime(Now()));
  PrintTwoColumns("ПРИХОД", "=" + FormatMoney(c.DocSum[rdtSale]));
  PrintTwoColumns("ВОЗВРАТ ПРИХОДА", "=" + FormatMoney(c.DocSum[rdtSaleReturn]));
  PrintTwoColumns("ВНЕСЕНИЯ", "=" + FormatMoney(c.DocSum[rdtCashIn]));
  PrintTwoColumns("ВЫПЛАТЫ", "=" + FormatMoney(c.DocSum[rdtCashOut]));
  PrintTwoColumns("НАЛИЧНЫХ В КАССЕ", "=" + FormatMoney(FState.Cash));
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdZReport(const TFields& f) {
  RequireSession();
  RequireFiscalMode();
  RequireShiftOpen();
  RequireNoDocument();
  RequirePrinter();
  const std::string cashier = FieldOr(f, 0);
  const TShiftCounters& c = FState.Shift;
  // The shift-close document carries the shift's sales sum. The counters are left in place until
  // the next shift opens, so reports after closing still show this shift.
  TFiscalDocument& doc = AddFiscalDocument(fdkShiftClose, c.DocSum[rdtSale]);
  FState.ShiftOpen = false;
  PrintCentered("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ");
  if (!cashier.empty()) PrintTwoColumns("КАССИР", cashier);
  PrintTwoColumns("СМЕНА", std::to_string(FState.ShiftNumber));
  PrintTwoColumns("ЧЕКОВ ЗА СМЕНУ", std::to_string(FState.ReceiptsInShift));
  PrintTwoColumns("ПРИХОД", "=" + FormatMoney(c.DocSum[rdtSale]));
  PrintTwoColumns("ВОЗВРАТ ПРИХОДА", "=" + FormatMoney(c.DocSum[rdtSaleReturn]));
  PrintTwoColumns("НАЛИЧНЫХ В КАССЕ", "=" + FormatMoney(FState.Cash));
  PrintTwoColumns("НЕПЕРЕДАННЫХ ФД", std::to_string(UnsentCount()));
  PrintFiscalFooter(doc);
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdOpenShift(const TFields& f) {
  RequireSession();
  RequireFiscalMode();
  // Opening needs a closed shift. The previous shift's counters are wiped below, so this check is
  // what protects them.
  if (FState.ShiftOpen) Refuse(recCloseShiftFirst);
  RequireNoDocument();
  RequirePrinter();
  const std::string cashier = FieldOr(f, 0);
  FState.ShiftOpen = true;
  // The shift number rises before the document is added, so the shift-open document carries the
  // new number.
  ++FState.ShiftNumber;
  FState.ShiftOpenedAt = Now();
  FState.ReceiptsInShift = 0;
  FState.Shift = TShiftCounters{};
  FState.Shift.CashAtOpen = FState.Cash;
  TFiscalDocument& doc = AddFiscalDocument(fdkShiftOpen, 0);
  PrintCentered("ОТЧЁТ ОБ ОТКРЫТИИ СМЕНЫ");
  if (!cashier.empty()) PrintTwoColumns("КАССИР", cashier);
  PrintTwoColumns("СМЕНА", std::to_string(FState.ShiftNumber));
  PrintFiscalFooter(doc);
  PrintCut();
  return {};
}

// ---- documents ----

TRegisterReply TVirtualRegister::CmdOpenDocument(const TFields& f) {
  // Service documents skip the session, fiscal and shift checks and print no header; only the
  // printer must be ready.
  const int type = static_cast<int>(ParseInt(Field(f, 0), rdtService, rdtExpenseReturn));
  const int department = static_cast<int>(ParseInt(Field(f, 1), 0, 99));
  const std::string cashier = FieldOr(f, 2);
  RequireNoDocument();
  if (type != rdtService) {
    RequireSession();
    RequireFiscalMode();
    RequireShiftOpen();
    RequireShiftNotExpired();
  }
  RequirePrinter();
  TOpenDocument d;
  d.Type = type;
  d.State = 1;
  d.Department = department;
  d.Cashier = cashier;
  FState.Document = d;
  if (type != rdtService) {
    for (int i = 0; i < 4; ++i)
      if (!TableValue(30, i).empty()) PrintCentered(TableValue(30, i));
    PrintCentered(IsReceiptType(type) ? "КАССОВЫЙ ЧЕК" : "КАССОВЫЙ ДОКУМЕНТ");
    PrintCentered(ReceiptTitle(type));
    const std::string shownCashier = Trim(cashier);
    if (!shownCashier.empty()) PrintTwoColumns("КАССИР", shownCashier);
  }
  return {};
}

TRegisterReply TVirtualRegister::CmdOpenReceiptCopy(const TFields& f) {
  const int type = static_cast<int>(ParseInt(Field(f, 0), rdtSale, rdtExpenseReturn));
  // This check is separate from the numeric range because the range alone admits types that are
  // not receipts.
  if (!IsReceiptType(type)) Refuse(recBadField);
  const int department = static_cast<int>(ParseInt(Field(f, 1), 1, 99));
  const std::string cashier = FieldOr(f, 2);
  const int64_t receipt = ParseInt(Field(f, 3), 0, 65535);
  ParseInt(Field(f, 4), 1, 9999);
  const TDateTime date = ParseDateTime(Field(f, 5), Field(f, 6));
  RequireNoDocument();
  RequirePrinter();
  TOpenDocument d;
  d.Type = type;
  d.Copy = true;
  d.State = 1;
  d.Department = department;
  d.Cashier = cashier;
  FState.Document = d;
  PrintCentered("КОПИЯ ЧЕКА");
  PrintCentered(ReceiptTitle(type));
  PrintTwoColumns("ЧЕК " + std::to_string(receipt), PrintedDateTime(date));
  if (!Trim(cashier).empty()) PrintTwoColumns("КАССИР", Trim(cashier));
  return {};
}

TRegisterReply TVirtualRegister::CmdRegisterItem(const TFields& f) {
  const std::string& name = Field(f, 0);
  const TMoney quantity = ParseMoney(Field(f, 2));
  const TMoney price = ParseMoney(Field(f, 3));
  const int tax = static_cast<int>(ParseInt(Field(f, 4), 0, 5));
  // Adjustment sign: 0 none, 2 subtract the difference, 4 add it. Any other value is refused.
  const std::string sign = FieldOr(f, 7).empty() ? "0" : f[7];
  const std::string discountName = FieldOr(f, 8);
  const TMoney difference = FieldOr(f, 9).empty() ? 0 : ParseMoney(f[9]);
  if (quantity <= 0) Refuse(recBadField);
  if (sign != "0" && sign != "2" && sign != "4") Refuse(recBadField);
  RequireReceipt();
  // Items are accepted only in state 1, before a subtotal or payment.
  if (FState.Document.State != 1) RefuseState(eeStateNot1);
  RequirePrinter();
  // Example: 2 x 50.00 = 100.00. Sign 2 with difference 15 gives an amount of 85.00, and the tape
  // shows the discount line and the position total. A difference above the sum is refused.
  const TMoney sum = MultiplyMoney(quantity, price);
  TMoney amount = sum;
  if (sign == "2") amount -= difference;
  if (sign == "4") amount += difference;
  if (amount < 0) Refuse(recBadField);
  FState.Document.Positions.push_back({name, quantity, price, tax, amount});
  Print(name);
  PrintTwoColumns("  " + FormatQuantity(quantity) + " x " + FormatMoney(price),
                  "=" + FormatMoney(sum));
  if (amount != sum) {
    const std::string label =
        !discountName.empty() ? discountName : (amount < sum ? "  СКИДКА" : "  НАДБАВКА");
    PrintTwoColumns(label, "=" + FormatMoney(amount < sum ? sum - amount : amount - sum));
    PrintTwoColumns("  ИТОГ ПОЗИЦИИ", "=" + FormatMoney(amount));
  }
  // The tax name comes from table 40 by tax code, so an unset name prints as blanks only.
  PrintTwoColumns("  " + TableValue(40, tax), "");
  return {};
}

TRegisterReply TVirtualRegister::CmdSubTotal(const TFields&) {
  RequireReceipt();
  const int state = FState.Document.State;
  if (state != 1 && state != 2) RefuseState(eeStateNot12);
  RequirePrinter();
  // A subtotal moves state 1 to 2; after that no more items are accepted, but discounts, margins
  // and payments are.
  FState.Document.State = 2;
  PrintTwoColumns("ПОДИТОГ", "=" + FormatMoney(FState.Document.Total()));
  return {};
}

namespace {

struct TAdjustment {
  std::string Name;
  TMoney Amount;
};

TAdjustment ReadAdjustment(const std::vector<std::string>& f) {
  // The first field must be 0 or 1; it is checked but does not change the adjustment.
  ParseInt(Field(f, 0), 0, 1);
  TAdjustment a{FieldOr(f, 1), ParseMoney(Field(f, 2))};
  if (a.Amount <= 0) Refuse(recBadField);
  return a;
}

}  // namespace

TRegisterReply TVirtualRegister::CmdDiscount(const TFields& f) {
  const TAdjustment a = ReadAdjustment(f);
  RequireReceipt();
  const int state = FState.Document.State;
  if (state != 1 && state != 2) RefuseState(eeStateNot12);
  // A discount may not take the document total below zero.
  if (a.Amount > FState.Document.Total()) Refuse(recNegativeResult);
  RequirePrinter();
  FState.Document.Discount += a.Amount;
  PrintTwoColumns(a.Name.empty() ? "СКИДКА" : a.Name, "=" + FormatMoney(a.Amount));
  return {};
}

TRegisterReply TVirtualRegister::CmdMargin(const TFields& f) {
  const TAdjustment a = ReadAdjustment(f);
  RequireReceipt();
  const int state = FState.Document.State;
  if (state != 1 && state != 2) RefuseState(eeStateNot12);
  RequirePrinter();
  FState.Document.Margin += a.Amount;
  PrintTwoColumns(a.Name.empty() ? "НАДБАВКА" : a.Name, "=" + FormatMoney(a.Amount));
  return {};
}

TRegisterReply TVirtualRegister::CmdPayment(const TFields& f) {
  const int kind = static_cast<int>(ParseInt(Field(f, 0), 0, 15));
  const TMoney amount = ParseMoney(Field(f, 1));
  const std::string comment = FieldOr(f, 2);
  RequireReceipt();
  TOpenDocument& d = FState.Document;
  if (d.State < 1 || d.State > 3) RefuseState(eeStateNot123);
  // Only cash can exceed what is due (the register gives change); a card cannot.
  const TMoney nonCash = d.Paid() - d.Payments[0] + (kind == 0 ? 0 : amount);
  if (nonCash > d.Total()) Refuse(recBadField);
  RequirePrinter();
  d.Payments[kind] += amount;
  // State 3 means partly paid and 4 fully paid; closing a fiscal document requires 4.
  d.State = d.Paid() >= d.Total() ? 4 : 3;
  const std::string name =
      TableValue(32, kind).empty() ? "ОПЛАТА " + std::to_string(kind) : TableValue(32, kind);
  PrintTwoColumns(name, "=" + FormatMoney(amount));
  if (!comment.empty()) Print(comment);
  return {};
}

TRegisterReply TVirtualRegister::CmdEncash(const TFields& f) {
  const std::string comment = FieldOr(f, 0);
  const TMoney amount = ParseMoney(Field(f, 1));
  RequireDocument();
  TOpenDocument& d = FState.Document;
  if (d.Type != rdtCashIn && d.Type != rdtCashOut) RefuseState(eeNotCashDocument);
  if (d.State != 1) RefuseState(eeStateNot1);
  if (amount <= 0) Refuse(recBadField);
  // A withdrawal cannot take more cash than the drawer holds.
  if (d.Type == rdtCashOut && amount > FState.Cash) Refuse(recNegativeResult);
  RequirePrinter();
  d.CashMoved = amount;
  d.State = 4;
  if (!comment.empty()) Print(comment);
  PrintTwoColumns("СУММА", "=" + FormatMoney(amount));
  return {};
}

TRegisterReply TVirtualRegister::CmdCloseDocument(const TFields& f) {
  // A cut field of 1 leaves out the closing cut line; a missing or empty field means cut.
  const int cut = FieldOr(f, 0).empty() ? 0 : static_cast<int>(ParseInt(f[0], 0, 1));
  const std::string customer = FieldOr(f, 1);
  RequireDocument();
  const TOpenDocument& d = FState.Document;
  // Service documents and receipt copies close without a fiscal document, whatever their state.
  const bool fiscal = d.Type != rdtService && !d.Copy;
  if (fiscal && d.State != 4) RefuseState(eeStateNot4);
  RequirePrinter();
  if (fiscal && IsReceiptType(d.Type)) {
    CloseReceipt(customer);
  } else if (fiscal) {
    CloseCashDocument();
  } else {
    if (d.Copy) {
      PrintTwoColumns("ИТОГ", "=" + FormatMoney(d.Total()));
      PrintCentered("НЕ ЯВЛЯЕТСЯ ФИСКАЛЬНЫМ ДОКУМЕНТОМ");
    }
    FState.Document = TOpenDocument{};
  }
  if (cut == 0) PrintCut();
  return {};
}

void TVirtualRegister::CloseReceipt(const std::string& customer) {
  TOpenDocument& d = FState.Document;
  const TMoney total = d.Total();
  const TMoney change = d.Paid() - total;  // never above the cash paid (see CmdPayment)
  // Only the net cash counts. Example: total 100, paid 30 by card and 100 in cash; change is 30,
  // so 70 in cash goes to the counters and the drawer.
  const TMoney cash = d.Payments[0] - change;
  // Returns of sales and expenses pay cash out, so they are refused when the drawer holds less;
  // this check runs before any counter changes.
  if (!MoneyComesIn(d.Type) && cash > FState.Cash) Refuse(recNegativeResult);

  TShiftCounters& c = FState.Shift;
  // Payment kinds that were not used are skipped. Kind 0 is counted with the net cash, not with
  // what was handed over.
  for (int k = 0; k < 16; ++k) {
    const TMoney part = k == 0 ? cash : d.Payments[k];
    if (d.Payments[k] == 0) continue;
    if (d.Type == rdtSale) {
      c.SalesSum[k] += part;
      ++c.SalesCount[k];
    } else if (d.Type == rdtSaleReturn) {
      c.ReturnsSum[k] += part;
      ++c.ReturnsCount[k];
    }
  }
  ++c.DocCount[d.Type];
  c.DocSum[d.Type] += total;
  FState.Cash += MoneyComesIn(d.Type) ? cash : -cash;
  if (d.Type == rdtSale) FState.GrandSales += total;
  if (d.Type == rdtSaleReturn) FState.GrandReturns += total;
  ++FState.ReceiptsInShift;

  // The receipt number is its position in the shift, while the document number counts across the
  // whole storage.
  TFiscalDocument& doc = AddFiscalDocument(fdkReceipt, total);
  doc.ReceiptType = d.Type;
  doc.ReceiptNumber = FState.ReceiptsInShift;
  FState.LastReceiptDoc = doc.Number;

  PrintTwoColumns("ИТОГ", "=" + FormatMoney(total));
  if (change > 0) PrintTwoColumns("СДАЧА", "=" + FormatMoney(change));
  if (!customer.empty()) PrintTwoColumns("ПОКУПАТЕЛЬ", customer);
  PrintTwoColumns("СМЕНА " + std::to_string(FState.ShiftNumber),
                  "ЧЕК " + std::to_string(doc.ReceiptNumber));
  PrintFiscalFooter(doc);
  for (int i = 0; i < 5; ++i)
    if (!TableValue(31, i).empty()) PrintCentered(TableValue(31, i));
  FState.Document = TOpenDocument{};
}

void TVirtualRegister::CloseCashDocument() {
  TOpenDocument& d = FState.Document;
  // Checked again on closing, since the drawer may have changed after the amount was entered.
  if (d.Type == rdtCashOut && d.CashMoved > FState.Cash) Refuse(recNegativeResult);
  FState.Cash += d.Type == rdtCashIn ? d.CashMoved : -d.CashMoved;
  ++FState.Shift.DocCount[d.Type];
  FState.Shift.DocSum[d.Type] += d.CashMoved;
  PrintTwoColumns("НАЛИЧНЫХ В КАССЕ", "=" + FormatMoney(FState.Cash));
  PrintTwoColumns("СМЕНА", std::to_string(FState.ShiftNumber));
  PrintTwoColumns("ДАТА", PrintedDateTime(Now()));
  FState.Document = TOpenDocument{};
}

TRegisterReply TVirtualRegister::CmdCancelDocument(const TFields&) {
  RequireDocument();
  const TOpenDocument& d = FState.Document;
  // Cancelling makes no fiscal document and leaves counters and the drawer untouched; it only
  // prints the cancellation and clears the document.
  if (d.Type == rdtService)
    PrintCentered("ДОКУМЕНТ ЗАКРЫТ");
  else
    PrintCentered(d.Copy || !IsReceiptType(d.Type) ? "ДОКУМЕНТ АННУЛИРОВАН" : "ЧЕК АННУЛИРОВАН");
  FState.Document = TOpenDocument{};
  PrintCut();
  return {};
}

// ---- printing ----

TRegisterReply TVirtualRegister::CmdCut(const TFields&) {
  RequirePrinter();
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdPrintString(const TFields& f) {
  const std::string text = FieldOr(f, 0);
  // The optional second field is range-checked only.
  if (f.size() > 1) ParseInt(f[1], 0, 255);
  RequirePrinter();
  Print(text);
  return {};
}

TRegisterReply TVirtualRegister::CmdBarcode(const TFields& f) {
  // The first four fields must be numbers from 0 to 255; the fourth is shown on the tape beside
  // the data.
  for (size_t i = 0; i < 4; ++i) ParseInt(Field(f, i), 0, 255);
  const std::string& data = Field(f, 4);
  if (data.empty()) Refuse(recBadField);
  RequirePrinter();
  Print("[ШТРИХКОД " + f[3] + ": " + data + "]");
  return {};
}

TRegisterReply TVirtualRegister::CmdPrintProps(const TFields& f) {
  ParseInt(Field(f, 1), 0, 255);
  const std::string text = FieldOr(f, 2);
  // Requisite lines may be printed at any point of an open document, the footer after the
  // payments included.
  RequireDocument();
  RequirePrinter();
  Print(text);
  return {};
}

TRegisterReply TVirtualRegister::CmdPrintOfdProps(const TFields& f) {
  ParseInt(Field(f, 0), 0, 65535);
  ParseInt(Field(f, 1), 0, 255);
  const std::string name = FieldOr(f, 2), value = FieldOr(f, 3);
  RequireReceipt();
  const int state = FState.Document.State;
  if (state < 1 || state > 3) RefuseState(eeStateNot123);
  RequirePrinter();
  PrintTwoColumns(name, value);
  return {};
}

// ---- fiscal storage ----

TRegisterReply TVirtualRegister::CmdCorrection(const TFields& f) {
  const std::string cashier = FieldOr(f, 0);
  const TMoney cash = ParseMoney(Field(f, 1));
  const TMoney electronic = ParseMoney(Field(f, 2));
  // A missing seventh field counts as "0"; a present one must be from 0 to 15.
  ParseInt(FieldOr(f, 6).empty() ? "0" : f[6], 0, 15);
  RequireSession();
  RequireFiscalMode();
  RequireShiftOpen();
  RequireShiftNotExpired();
  RequireNoDocument();
  RequirePrinter();
  TFiscalDocument& doc = AddFiscalDocument(fdkCorrection, cash + electronic);
  // Only the cash part goes into the drawer; the electronic part appears only in the document
  // total.
  FState.Cash += cash;
  PrintCentered("КАССОВЫЙ ЧЕК КОРРЕКЦИИ");
  PrintCentered("ПРИХОД");
  if (!cashier.empty()) PrintTwoColumns("КАССИР", cashier);
  PrintTwoColumns("НАЛИЧНЫМИ", "=" + FormatMoney(cash));
  PrintTwoColumns("ЭЛЕКТРОННЫМИ", "=" + FormatMoney(electronic));
  PrintFiscalFooter(doc);
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdSettlements(const TFields&) {
  RequireSession();
  RequireFiscalMode();
  RequireNoDocument();
  RequirePrinter();
  const uint32_t unsent = UnsentCount();
  // Stays 0 when everything is sent; it is printed only when unsent > 0.
  TDateTime firstUnsent = 0;
  for (const TFiscalDocument& d : FState.Documents)
    if (!d.Sent) {
      firstUnsent = d.Date;
      break;
    }
  TFiscalDocument& doc = AddFiscalDocument(fdkSettlementsReport, 0);
  PrintCentered("ОТЧЁТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЁТОВ");
  PrintTwoColumns("НЕПЕРЕДАННЫХ ФД", std::to_string(unsent));
  if (unsent > 0) PrintTwoColumns("ПЕРВЫЙ НЕПЕРЕДАННЫЙ", PrintedDateTime(firstUnsent));
  PrintFiscalFooter(doc);
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdRegister(const TFields& f) {
  // 1 means a new fiscal storage, which empties the document list, so the registration document
  // below gets number 1.
  const bool newStorage = ParseInt(Field(f, 0), 0, 1) == 1;
  const std::string& regNumber = Field(f, 1);
  const std::string& inn = Field(f, 2);
  const int taxSystem = static_cast<int>(ParseInt(Field(f, 3), 0, 255));
  const int workMode = static_cast<int>(ParseInt(Field(f, 4), 0, 255));
  const std::string cashier = FieldOr(f, 5);
  // Lengths are checked in bytes, and before the state checks, so a bad field is reported first.
  if (regNumber.size() != 16 || (inn.size() != 10 && inn.size() != 12)) Refuse(recBadField);
  RequireSession();
  if (FState.ShiftOpen) Refuse(recCloseShiftFirst);
  RequireNoDocument();
  if (!newStorage && FState.ArchiveClosed) RefuseState(eeArchiveClosed);
  // Re-registering the same storage with identical parameters is refused as having no changes.
  if (!newStorage && FState.Registered && regNumber == FState.RegNumber && inn == FState.Inn &&
      taxSystem == FState.TaxSystem && workMode == FState.WorkMode)
    RefuseState(eeNoChanges);
  RequirePrinter();
  if (newStorage) {
    // A new fiscal storage starts its own document numbering.
    EmptyStorage();
    FState.ArchiveClosed = false;
    // The storage number is a fixed base plus ten times the shift number plus 7. Example: shift 3
    // adds 37.
    FState.StorageNumber = std::to_string(9999078900000000ull + FState.ShiftNumber * 10 + 7);
  }
  FState.Registered = true;
  FState.RegNumber = regNumber;
  FState.Inn = inn;
  FState.TaxSystem = taxSystem;
  FState.WorkMode = workMode;
  FState.RegDate = Now();
  TFiscalDocument& doc = AddFiscalDocument(fdkRegistration, 0);
  PrintCentered("ОТЧЁТ О РЕГИСТРАЦИИ");
  if (!cashier.empty()) PrintTwoColumns("КАССИР", cashier);
  PrintTwoColumns("ИНН", inn);
  PrintFiscalFooter(doc);
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdTechReset(const TFields& f) {
  // The date fields are parsed first, so bad fields are refused before anything is reset.
  const TDateTime value = ParseDateTime(Field(f, 0), Field(f, 1));
  if (FState.ShiftOpen) Refuse(recCloseShiftFirst);
  FState.Document = TOpenDocument{};
  FState.Tables = DefaultSettingTables();
  FState.ClockOffset = value - FClock.Now();
  // Stored documents, counters and registration survive; the session ends, so command 10 must
  // start a new one.
  FSessionStarted = false;
  return {};
}

TRegisterReply TVirtualRegister::CmdCloseStorage(const TFields& f) {
  const std::string cashier = FieldOr(f, 0);
  RequireSession();
  RequireFiscalMode();
  if (FState.ShiftOpen) Refuse(recCloseShiftFirst);
  RequireNoDocument();
  RequirePrinter();
  TFiscalDocument& doc = AddFiscalDocument(fdkStorageClose, 0);
  // After this, RequireFiscalMode refuses fiscal commands; only a registration with a new storage
  // clears the flag.
  FState.ArchiveClosed = true;
  PrintCentered("ОТЧЁТ О ЗАКРЫТИИ ФН");
  if (!cashier.empty()) PrintTwoColumns("КАССИР", cashier);
  PrintFiscalFooter(doc);
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdDocumentCopy(const TFields& f) {
  const int64_t number = ParseInt(Field(f, 0), 1, 0xFFFFFFFFll);
  const TFiscalDocument* doc = nullptr;
  for (const TFiscalDocument& d : FState.Documents)
    if (d.Number == number) doc = &d;
  // Any stored document can be copied by number, even one that is not yet counted under a storage
  // delay.
  if (doc == nullptr) Refuse(recNoData);
  RequireNoDocument();
  RequirePrinter();
  PrintCentered("КОПИЯ ФИСКАЛЬНОГО ДОКУМЕНТА");
  if (doc->Kind == fdkReceipt) PrintCentered(ReceiptTitle(doc->ReceiptType));
  PrintTwoColumns("СМЕНА", std::to_string(doc->Shift));
  if (doc->Total != 0) PrintTwoColumns("ИТОГ", "=" + FormatMoney(doc->Total));
  PrintFiscalFooter(*doc);
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdRegistrationReport(const TFields&) {
  RequireNoDocument();
  RequirePrinter();
  PrintCentered("ПАРАМЕТРЫ РЕГИСТРАЦИИ");
  PrintTwoColumns("ЗН ККТ", FState.SerialNumber);
  PrintTwoColumns("РН ККТ", FState.RegNumber);
  PrintTwoColumns("ИНН", FState.Inn);
  PrintTwoColumns("ФН", FState.StorageNumber);
  PrintTwoColumns("ДАТА РЕГИСТРАЦИИ", PrintedDateTime(FState.RegDate));
  PrintCut();
  return {};
}

TRegisterReply TVirtualRegister::CmdStorageInfo(const TFields& f) {
  const int request = static_cast<int>(ParseInt(Field(f, 0), 0, 255));
  // For request 11 this field is the document number to look up.
  const int64_t offset = FieldOr(f, 1).empty() ? 0 : ParseInt(f[1], 0, 0xFFFFFFFFll);
  TRegisterReply r{recOk, {std::to_string(request)}};
  switch (request) {
    case 1:
      r.Fields.push_back(FState.StorageNumber);
      break;
    case 3:
      r.Fields.push_back(std::to_string(CountedLastDocument()));
      break;
    case 7: {
      // Exchange state, unsent count, first unsent number, its date and time.
      const TFiscalDocument* first = nullptr;
      for (const TFiscalDocument& d : FState.Documents)
        if (!d.Sent) {
          first = &d;
          break;
        }
      r.Fields.push_back(first ? "1" : "0");
      r.Fields.push_back(std::to_string(UnsentCount()));
      r.Fields.push_back(first ? std::to_string(first->Number) : "0");
      r.Fields.push_back(first ? DateField(first->Date) : "");
      r.Fields.push_back(first ? TimeField(first->Date) : "");
      break;
    }
    case 11: {
      const TFiscalDocument* doc = nullptr;
      const uint32_t counted = CountedLastDocument();
      for (const TFiscalDocument& d : FState.Documents)
        if (d.Number == offset && d.Number <= counted) doc = &d;
      if (doc == nullptr) Refuse(recNoData);
      // Year - 2000, month, day, hour, minute, number and fiscal sign (little-endian), kind.
      const TDateParts p = DecodeDateTime(doc->Date);
      std::vector<uint8_t> bytes = {static_cast<uint8_t>(p.Year - 2000),
                                    static_cast<uint8_t>(p.Month), static_cast<uint8_t>(p.Day),
                                    static_cast<uint8_t>(p.Hour), static_cast<uint8_t>(p.Minute)};
      for (uint32_t v : {doc->Number, doc->FiscalSign})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
      bytes.push_back(static_cast<uint8_t>(doc->Kind));
      // Upper-case hex, two digits per byte: fourteen bytes give 28 characters.
      std::string hex;
      static const char kDigits[] = "0123456789ABCDEF";
      for (uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
      }
      r.Fields.push_back(hex);
      break;
    }
    default:
      Refuse(recBadField);
  }
  return r;
}

// ---- drawer, sound, line ----

TRegisterReply TVirtualRegister::CmdOpenDrawer(const TFields&) {
  // The drawer stays marked open; no command here closes it.
  FState.DrawerOpen = true;
  return {};
}

TRegisterReply TVirtualRegister::CmdDrawerState(const TFields&) {
  return {recOk, {FState.DrawerOpen ? "1" : "0"}};
}

TRegisterReply TVirtualRegister::CmdBeep(const TFields& f) {
  // The tone value must be from 10 to 2000 but only the beep count is kept.
  ParseInt(Field(f, 0), 10, 2000);
  ++FBeeps;
  return {};
}

TRegisterReply TVirtualRegister::CmdSetBaudRate(const TFields& f) {
  // Only the code from 0 to 5 is stored, in the saved state; no line speed is changed here.
  FState.BaudCode = static_cast<int>(ParseInt(Field(f, 0), 0, 5));
  return {};
}

TRegisterReply TVirtualRegister::CmdServiceData(const TFields&) {
  RequireNoDocument();
  RequirePrinter();
  PrintCentered("СЕРВИСНЫЕ ДАННЫЕ");
  PrintTwoColumns("ЗН ККТ", FState.SerialNumber);
  PrintTwoColumns("ПРОШИВКА", FState.FirmwareId + " " + FState.FirmwareType);
  PrintTwoColumns("ФН", FState.StorageNumber);
  // Counts every stored document, whether or not it is counted yet under a storage delay.
  PrintTwoColumns("ДОКУМЕНТОВ В ФН", std::to_string(FState.Documents.size()));
  PrintTwoColumns("НЕПЕРЕДАННЫХ ФД", std::to_string(UnsentCount()));
  PrintTwoColumns("ОФД", TableValue(77, 0) + ":" + TableValue(78, 0));
  PrintCut();
  return {};
}

}  // namespace korund
