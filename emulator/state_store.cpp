/*
 * Converts the register's whole state to JSON text and back, and keeps that text in one file. The
 * to_json/from_json pairs let nlohmann's json nest positions, the open document, fiscal documents
 * and shift counters inside StateToJson and StateFromJson. Every key is read with at(), so a
 * missing or mistyped key makes the library throw. StateFromJson turns that into an Exception, and
 * Load adds the file's path to the message. Save serializes first, then writes a sibling .tmp
 * file, flushes it when asked and renames it over the target; it reports failure through Error
 * instead of throwing.
 */
#include "emulator/state_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/exception.h"

namespace korund {

using nlohmann::json;

// These key names must match the ones read by the from_json just below; renaming one side alone
// makes every saved file unreadable.
void to_json(json& j, const TPosition& p) {
  j = json{{"name", p.Name},
           {"quantity", p.Quantity},
           {"price", p.Price},
           {"tax", p.TaxCode},
           {"amount", p.Amount}};
}

// at() throws for a missing key and get<> throws for a wrong JSON type. Both reach StateFromJson's
// std::exception handler and become a "damaged file" Exception.
void from_json(const json& j, TPosition& p) {
  p.Name = j.at("name").get<std::string>();
  p.Quantity = j.at("quantity").get<TMoney>();
  p.Price = j.at("price").get<TMoney>();
  p.TaxCode = j.at("tax").get<int>();
  p.Amount = j.at("amount").get<TMoney>();
}

void to_json(json& j, const TOpenDocument& d) {
  j = json{{"type", d.Type},         {"copy", d.Copy},
           {"state", d.State},       {"department", d.Department},
           {"cashier", d.Cashier},   {"positions", d.Positions},
           {"discount", d.Discount}, {"margin", d.Margin},
           {"payments", d.Payments}, {"cashMoved", d.CashMoved}};
}

void from_json(const json& j, TOpenDocument& d) {
  d.Type = j.at("type").get<int>();
  d.Copy = j.at("copy").get<bool>();
  d.State = j.at("state").get<int>();
  d.Department = j.at("department").get<int>();
  d.Cashier = j.at("cashier").get<std::string>();
  // Each array element is read through the TPosition from_json above, so one bad position fails
  // the whole state.
  d.Positions = j.at("positions").get<std::vector<TPosition>>();
  d.Discount = j.at("discount").get<TMoney>();
  d.Margin = j.at("margin").get<TMoney>();
  d.Payments = j.at("payments").get<std::array<TMoney, 16>>();
  d.CashMoved = j.at("cashMoved").get<TMoney>();
}

void to_json(json& j, const TFiscalDocument& d) {
  j = json{{"number", d.Number},
           {"kind", d.Kind},
           {"receiptType", d.ReceiptType},
           {"date", d.Date},
           {"sign", d.FiscalSign},
           {"shift", d.Shift},
           {"receipt", d.ReceiptNumber},
           {"total", d.Total},
           {"sent", d.Sent}};
}

void from_json(const json& j, TFiscalDocument& d) {
  d.Number = j.at("number").get<uint32_t>();
  d.Kind = j.at("kind").get<int>();
  d.ReceiptType = j.at("receiptType").get<int>();
  d.Date = j.at("date").get<double>();
  d.FiscalSign = j.at("sign").get<uint32_t>();
  d.Shift = j.at("shift").get<uint32_t>();
  d.ReceiptNumber = j.at("receipt").get<uint32_t>();
  d.Total = j.at("total").get<TMoney>();
  d.Sent = j.at("sent").get<bool>();
}

void to_json(json& j, const TShiftCounters& c) {
  j = json{{"salesSum", c.SalesSum},     {"salesCount", c.SalesCount},
           {"returnsSum", c.ReturnsSum}, {"returnsCount", c.ReturnsCount},
           {"docCount", c.DocCount},     {"docSum", c.DocSum},
           {"cashAtOpen", c.CashAtOpen}};
}

void from_json(const json& j, TShiftCounters& c) {
  c.SalesSum = j.at("salesSum").get<std::array<TMoney, 16>>();
  c.SalesCount = j.at("salesCount").get<std::array<uint32_t, 16>>();
  c.ReturnsSum = j.at("returnsSum").get<std::array<TMoney, 16>>();
  c.ReturnsCount = j.at("returnsCount").get<std::array<uint32_t, 16>>();
  c.DocCount = j.at("docCount").get<std::array<uint32_t, 8>>();
  c.DocSum = j.at("docSum").get<std::array<TMoney, 8>>();
  c.CashAtOpen = j.at("cashAtOpen").get<TMoney>();
}

std::string StateToJson(const TRegisterState& s) {
  // JSON object keys must be strings, so table numbers are written as text, for example 30 becomes
  // "30". StateFromJson turns them back into numbers with stoi.
  json tables = json::object();
  for (const auto& [number, values] : s.Tables) tables[std::to_string(number)] = values;
  // The format number is checked on load; a file carrying any other value is refused outright
  // rather than read field by field.
  json j{{"format", 1},
         {"serialNumber", s.SerialNumber},
         {"firmwareId", s.FirmwareId},
         {"firmwareType", s.FirmwareType},
         {"storageNumber", s.StorageNumber},
         {"inn", s.Inn},
         {"regNumber", s.RegNumber},
         {"regDate", s.RegDate},
         {"taxSystem", s.TaxSystem},
         {"workMode", s.WorkMode},
         {"registered", s.Registered},
         {"archiveClosed", s.ArchiveClosed},
         {"password", s.Password},
         {"baudCode", s.BaudCode},
         {"clockOffset", s.ClockOffset},
         {"shiftOpen", s.ShiftOpen},
         {"shiftNumber", s.ShiftNumber},
         {"shiftOpenedAt", s.ShiftOpenedAt},
         {"receiptsInShift", s.ReceiptsInShift},
         {"shift", s.Shift},
         {"cash", s.Cash},
         {"grandSales", s.GrandSales},
         {"grandReturns", s.GrandReturns},
         {"drawerOpen", s.DrawerOpen},
         {"document", s.Document},
         {"documents", s.Documents},
         {"lastReceiptDoc", s.LastReceiptDoc},
         {"tables", tables}};
  // Text that is not valid UTF-8 (it can only come from a test's own setup) is kept with
  // replacement characters rather than making the state unsavable.
  return j.dump(1, ' ', false, json::error_handler_t::replace);
}

TRegisterState StateFromJson(const std::string& text) {
  try {
    const json j = json::parse(text);
    // The format is checked before any field is read, so a file from another format gets this
    // message instead of a missing-key error.
    if (j.at("format").get<int>() != 1) throw Exception("неизвестный формат файла состояния");
    TRegisterState s;
    s.SerialNumber = j.at("serialNumber").get<std::string>();
    s.FirmwareId = j.at("firmwareId").get<std::string>();
    s.FirmwareType = j.at("firmwareType").get<std::string>();
    s.StorageNumber = j.at("storageNumber").get<std::string>();
    s.Inn = j.at("inn").get<std::string>();
    s.RegNumber = j.at("regNumber").get<std::string>();
    s.RegDate = j.at("regDate").get<double>();
    s.TaxSystem = j.at("taxSystem").get<int>();
    s.WorkMode = j.at("workMode").get<int>();
    s.Registered = j.at("registered").get<bool>();
    s.ArchiveClosed = j.at("archiveClosed").get<bool>();
    s.Password = j.at("password").get<std::string>();
    s.BaudCode = j.at("baudCode").get<int>();
    s.ClockOffset = j.at("clockOffset").get<double>();
    s.ShiftOpen = j.at("shiftOpen").get<bool>();
    s.ShiftNumber = j.at("shiftNumber").get<uint32_t>();
    s.ShiftOpenedAt = j.at("shiftOpenedAt").get<double>();
    s.ReceiptsInShift = j.at("receiptsInShift").get<uint32_t>();
    s.Shift = j.at("shift").get<TShiftCounters>();
    s.Cash = j.at("cash").get<TMoney>();
    s.GrandSales = j.at("grandSales").get<TMoney>();
    s.GrandReturns = j.at("grandReturns").get<TMoney>();
    s.DrawerOpen = j.at("drawerOpen").get<bool>();
    s.Document = j.at("document").get<TOpenDocument>();
    s.Documents = j.at("documents").get<std::vector<TFiscalDocument>>();
    s.LastReceiptDoc = j.at("lastReceiptDoc").get<uint32_t>();
    // The map is cleared before filling, so only the file's tables remain and nothing from the
    // default-constructed state is mixed in.
    s.Tables.clear();
    // A key that is not a number makes stoi throw std::invalid_argument, which is reported as a
    // damaged file.
    for (const auto& [key, values] : j.at("tables").items())
      s.Tables[std::stoi(key)] = values.get<std::vector<std::string>>();
    // size() counts bytes, so the password must be exactly 4 bytes long.
    if (s.Password.size() != 4) throw Exception("пароль связи должен быть из 4 символов");
    return s;
  } catch (const Exception&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception(std::string("файл состояния повреждён: ") + e.what());
  }
}

bool TStateStore::Load(TRegisterState& state) const {
  // A missing file is not an error (the register starts fresh), but a file that exists and cannot
  // be opened is.
  std::ifstream in(FPath, std::ios::binary);
  if (!in) {
    if (!std::filesystem::exists(FPath)) return false;
    throw Exception("Не удалось прочитать состояние регистратора " + FPath.string());
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    state = StateFromJson(text.str());
  } catch (const Exception& e) {
    throw Exception("Состояние регистратора " + FPath.string() + " не прочитано: " + e.what());
  }
  return true;
}

bool TStateStore::Save(const TRegisterState& state) {
  std::string text;
  try {
    // Serialization happens before any file is touched, so a failure here leaves the existing
    // state file as it was.
    text = StateToJson(state);
  } catch (const std::exception& e) {
    FError = std::string("Не удалось записать состояние: ") + e.what();
    return false;
  }
  // The temporary file sits beside the target, so the rename stays within one directory. Mode 0600
  // keeps it readable by the owner only.
  const std::filesystem::path temp = FPath.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    FError = "Не удалось записать состояние " + temp.string() + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // Writes repeat until every byte is out. A call interrupted by a signal is retried, and any
  // other failure or zero-byte write stops the loop, leaving done short of the size.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // With FSyncToDisk false the fsync is skipped and `written` depends only on the byte count.
  const bool written = done == text.size() && (!FSyncToDisk || ::fsync(fd) == 0);
  // errno is saved before close, which may overwrite it, so the message reports the write or fsync
  // failure itself.
  const int savedErrno = errno;
  ::close(fd);
  // The rename is attempted only after a complete write. When the rename itself fails, `written`
  // is true and the current errno (from rename) is reported. On every failure the temporary file
  // is removed and the old state file stays in place. FError keeps the last failure's text, and a
  // later successful save does not clear it.
  if (!written || ::rename(temp.c_str(), FPath.c_str()) != 0) {
    FError = "Не удалось записать состояние " + FPath.string() + ": " +
             std::strerror(written ? errno : savedErrno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace korund
