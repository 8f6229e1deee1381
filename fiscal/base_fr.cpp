/*
 * Turns the fiscal methods into device methods the host can call. OnCreate reads the FiscalMethods
 * list and builds FFrMethods, pairing each name with a lambda that calls its wrapper.
 * RegisterMethods then registers that table after the base device's methods, so OnCreate must run
 * first. Each wrapper checks and unpacks InData, calls a virtual hook and packs the hook's
 * outputs. The default hooks at the end do no work, so a subclass gives a register its behaviour
 * by overriding them and by setting the department, tax and payment-type bounds that
 * CheckItemRanges and CheckPaymentRanges apply.
 */
#include "fiscal/base_fr.h"

#include <cstdio>

#include "core/array_items.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/result_codes.h"

namespace korund {
namespace {

// Element k read with a plain index: a missing element or an InData that is no array throws.
const Variant& Fetch(const Variant& inData, int32_t k) {
  return inData.Array().At(k);
}

// A non-array gives false without throwing, because IsArray is tested before Array() is touched;
// an array with a different dimension count also gives false.
bool HasDims(const Variant& value, int dims) {
  return value.IsArray() && value.Array().DimCount() == dims;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and registration

const std::vector<TBaseFR::TFiscalMethod>& TBaseFR::FiscalMethods() {
  // The static is built once, on the first call. Its order is the order OnCreate adds the wrappers
  // and MethodNames lists the names. A new fiscal method needs an entry here, a wrapper and a
  // hook.
  static const std::vector<TFiscalMethod> methods = {
      {"OpenDay", &TBaseFR::OpenDayMethod},
      {"PrintReceipt", &TBaseFR::PrintReceiptMethod},
      {"Encash", &TBaseFR::EncashMethod},
      {"PrintXReport", &TBaseFR::PrintXReportMethod},
      {"PrintExtReport", &TBaseFR::PrintExtReportMethod},
      {"PrintZReport", &TBaseFR::PrintZReportMethod},
      {"PrintTemplateDocument", &TBaseFR::PrintTemplateDocumentMethod},
      {"GetCountersInfo", &TBaseFR::GetCountersInfoMethod},
      {"GetLastDocInfo", &TBaseFR::GetLastDocInfoMethod},
      {"OpenDrawer", &TBaseFR::OpenDrawerMethod},
      {"GetFPStateInfo", &TBaseFR::GetFPStateInfoMethod},
      {"GetDateTime", &TBaseFR::GetDateTimeMethod},
      {"SetDateTime", &TBaseFR::SetDateTimeMethod},
      {"PrintText", &TBaseFR::PrintTextMethod},
      {"UploadTemplate", &TBaseFR::UploadTemplateMethod},
      {"DownloadTemplate", &TBaseFR::DownloadTemplateMethod},
      {"PrintEGAISSubReport", &TBaseFR::PrintEGAISSubReportMethod},
      {"PrintSettlementsCurrentStatus", &TBaseFR::PrintSettlementsCurrentStatusMethod},
      {"CheckUnsentDocuments", &TBaseFR::CheckUnsentDocumentsMethod},
      {"PrintDocumentCopy", &TBaseFR::PrintDocumentCopyMethod},
      {"PrintCorrectionReceipt", &TBaseFR::PrintCorrectionReceiptMethod},
  };
  return methods;
}

const std::vector<std::string>& TBaseFR::MethodNames() {
  // Derived from FiscalMethods once, on first use, so the name list and the wrapper list cannot
  // disagree in length or order.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const TFiscalMethod& m : FiscalMethods()) list.emplace_back(m.Name);
    return list;
  }();
  return names;
}

void TBaseFR::OnCreate() {
  TBaseDevice::OnCreate();
  // FLineLen 48 matches the MaxReceiptRowLength default. Each pair of bounds starts at -1, which
  // turns its range check off until a subclass sets both ends to non-negative values.
  FLineLen = 48;
  FMinDept = FMaxDept = -1;
  FMinTax = FMaxTax = -1;
  FMinPaymentType = FMaxPaymentType = -1;

  // Cleared first so that each OnCreate rebuilds the table from FiscalMethods alone.
  FFrMethods.clear();
  for (const TFiscalMethod& m : FiscalMethods()) {
    // The member pointer is copied into the capture. The lambda drops the dispatcher's int32_t
    // argument and calls the private wrapper through this, and the wrapper reaches the virtual
    // hooks, so subclass overrides take effect.
    const TWrapper wrapper = m.Wrapper;
    AddSpecificMethod(FFrMethods, m.Name,
                      [this, wrapper](Variant& in, Variant& out, int32_t, std::string& d) {
                        return (this->*wrapper)(in, out, d);
                      });
  }
}

void TBaseFR::OnSetDeviceInfo() {
  TBaseDevice::OnSetDeviceInfo();
  FDeviceInfo.TypeName = "FiscalPrinter";
}

void TBaseFR::RegisterMethods() {
  TBaseDevice::RegisterMethods();
  // FFrMethods is only filled by OnCreate; if this runs before OnCreate, no fiscal method is
  // registered.
  RegisterSpecificMethods(FFrMethods);
}

void TBaseFR::RegisterSettings() {
  TBaseDevice::RegisterSettings();
  // MaxReceiptRowLength defaults to 48, the same as FLineLen. In this file only INN and KPP are
  // read back, by PrintEGAISSubReportMethod.
  AddSetting("MaxReceiptRowLength", dtNumber, Variant(int32_t{48}), false, "Длина строки чека",
             "Максимальное количество символов, помещающихся в строке чековой ленты");
  AddSetting("MaxSlipRowLength", dtNumber, Variant(int32_t{100}), false,
             "Длина строки подкладного документа",
             "Максимальное количество символов, помещающихся в строке подкладного документа");
  AddSetting("SlipRows", dtNumber, Variant(int32_t{0}), false,
             "Строк в странице подкладного документа",
             "Максимальное количество строк, страницы подкладного документа");
  AddSetting("HeaderText", dtString, Variant(std::string()), false, "Заголовок документа",
             "Текст заголовка (шапки) документа");
  AddSetting("FooterText", dtString, Variant(std::string()), false, "Подвал документа",
             "Текст подвала документа");
  AddSetting("FullCutCode", dtNumber, Variant(int32_t{21}), false, "Код символа отреза",
             "Код символа полного отреза бумаги в кодировке ASCII");
  AddSetting("PartialCutCode", dtNumber, Variant(int32_t{22}), false,
             "Код символа частичного отреза",
             "Код символа частичного отреза бумаги в кодировке ASCII");
  AddSetting("INN", dtString, Variant(std::string()), false, "ИНН", "ИНН организации");
  AddSetting("KPP", dtString, Variant(std::string()), false, "КПП", "КПП организации");
  AddSetting("CutString", dtString, Variant(std::string()), false, "Маркер отреза",
             "Маркер отреза бумаги. Для оборудования Тарн:Совместимо, должен содержать строку "
             "\"[cut]\". Имеет приоритет перед кодом символа отреза (устаревшая настройка)");
}

bool TBaseFR::DeviceTest(std::string& resultDescription) {
  // Three ints joined by two dots need at most 35 characters, so 48 bytes is enough; snprintf
  // would truncate anything longer.
  char version[48];
  std::snprintf(version, sizeof version, "%d.%d.%d", FDeviceInfo.MajorVersion,
                FDeviceInfo.MinorVersion, FDeviceInfo.BuildVersion);
  const std::string text =
      FDeviceInfo.DeveloperName + "\r\n" + FDeviceInfo.ModelName + "\r\n" + version;
  // Cleared so that an empty message after the hook shows that the hook left none. With the
  // default PrintText hook, the result is the equipment description of 1003, and the test returns
  // false.
  resultDescription.clear();
  const int32_t code = PrintText(text, false, 0, resultDescription);
  if (resultDescription.empty()) resultDescription = GetEquipmentErrorDescription(code);
  return code == rcOk;
}

// ---------------------------------------------------------------------------------------------
// Range checks

int32_t TBaseFR::CheckItemRanges(const Variant& itemTable, std::string& message) const {
  // Cells are addressed as At(column, row), and dimension 2 gives the rows. Column 0 is the item
  // name, 3 the department, and 10 and 13 two tax codes. A missing tax code reads as -1, which the
  // tax test skips.
  const TSafeArray& table = itemTable.Array();
  const TArrayBound rows = table.Bound(2);
  for (int32_t row = rows.Lower; row <= rows.Upper; ++row) {
    std::string name;
    int32_t code = rcOk;
    try {
      name = table.At(0, row).AsString();
      const int32_t department = table.At(3, row).AsInteger();
      const int32_t tax = GetArrayItemInt2(itemTable, 10, row, -1);
      const int32_t tax2 = GetArrayItemInt2(itemTable, 13, row, -1);
      auto outside = [](int32_t v, int32_t lo, int32_t hi) { return v < lo || v > hi; };
      // The department is tested first, and a bad department means the taxes are not looked at.
      // For example, with bounds 1..16 a department of 0 gives 3013. With tax bounds 1..6, a tax
      // of 7 gives 3010 and a tax of -1 passes.
      if (FMaxDept >= 0 && FMinDept >= 0 && outside(department, FMinDept, FMaxDept)) {
        code = 3013;
      } else if (FMaxTax >= 0 && FMinTax >= 0) {
        if ((tax >= 0 && outside(tax, FMinTax, FMaxTax)) ||
            (tax2 >= 0 && outside(tax2, FMinTax, FMaxTax)))
          code = 3010;
      }
    } catch (const Exception&) {
      // Any Exception while reading the row, such as a missing cell or a value that won't convert,
      // gives rcInvalidParams for that row. In that case name may still be empty.
      code = rcInvalidParams;
    }
    if (code != rcOk) {
      // The position is row + 1, worked out in 64 bits so that row == INT32_MAX cannot overflow.
      // In a zero-based table the first row shows as "1) name".
      message = GetEquipmentErrorDescription(code) +
                "\r\nПозиция в чеке: " + std::to_string(static_cast<int64_t>(row) + 1) + ") " +
                name;
      // The loop stops at the first bad row, so only one message is produced.
      return code;
    }
  }
  return rcOk;
}

int32_t TBaseFR::CheckPaymentRanges(const Variant& paymentTable, std::string& message) const {
  const TSafeArray& table = paymentTable.Array();
  // Same layout as the item table. Column 0 holds the payment type, which must fall within
  // [FMinPaymentType, FMaxPaymentType] when both are non-negative; otherwise the row gives 3012.
  const TArrayBound rows = table.Bound(2);
  for (int32_t row = rows.Lower; row <= rows.Upper; ++row) {
    int32_t code = rcOk;
    try {
      const int32_t type = table.At(0, row).AsInteger();
      if (FMaxPaymentType >= 0 && FMinPaymentType >= 0 &&
          (type < FMinPaymentType || type > FMaxPaymentType))
        code = 3012;
    } catch (const Exception&) {
      code = rcInvalidParams;
    }
    if (code != rcOk) {
      message = GetEquipmentErrorDescription(code);
      return code;
    }
  }
  return rcOk;
}

// ---------------------------------------------------------------------------------------------
// Wrappers

int32_t TBaseFR::OpenDayMethod(Variant& inData, Variant& outData, std::string& description) {
  std::string cashierID, cashierName;
  try {
    // Both elements may be absent and read as empty, but a conversion can still throw, so the
    // reads stay inside the try.
    cashierID = GetArrayItemStr(inData, 0, std::string());
    cashierName = GetArrayItemStr(inData, 1, std::string());
  } catch (const Exception&) {
    return rcInvalidParams;
  }
  TDocumentResult doc = NewDocumentResult();
  const int32_t code = OpenDay(cashierID, cashierName, doc, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::PrintReceiptMethod(Variant& inData, Variant& outData, std::string& description) {
  std::vector<Variant> p;
  // InData must hold three arrays: the item table, the payment table and the common parameters.
  // The dimension test then requires the two tables to be 2-D and the common parameters 1-D.
  int32_t code = CheckParams(inData, {pkArray, pkArray, pkArray}, p);
  if (code != rcOk) return code;
  if (!HasDims(p[0], 2) || !HasDims(p[1], 2) || !HasDims(p[2], 1)) return rcInvalidParams;
  bool fiscal = false;
  try {
    // Element 1 of the common parameters is the fiscal flag. It is read by plain index, so a short
    // array gives rcInvalidParams.
    fiscal = Fetch(p[2], 1).AsBoolean();
  } catch (const Exception&) {
    return rcInvalidParams;
  }
  // Ranges are checked only for fiscal receipts. The payment check runs only after the items pass,
  // and the first failure's message is left in description for the host.
  if (fiscal) {
    code = CheckItemRanges(p[0], description);
    if (code == rcOk) code = CheckPaymentRanges(p[1], description);
    if (code != rcOk) return code;
  }
  TDocumentResult doc = NewDocumentResult();
  // The hook gets the arrays that CheckParams placed in p, not inData itself.
  code = PrintReceipt(p[0], p[1], p[2], doc, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::EncashMethod(Variant& inData, Variant& outData, std::string& description) {
  std::vector<Variant> p;
  // A type and a sum are required. Their conversions are still guarded, because AsInteger or
  // AsCurrency can throw on values that CheckParams accepted.
  int32_t code = CheckParams(inData, {pkOrdinal, pkNumeric}, p);
  if (code != rcOk) return code;
  int32_t type = 0;
  TCurrency sum;
  try {
    type = p[0].AsInteger();
    sum = p[1].AsCurrency();
  } catch (const Exception&) {
    return rcInvalidParams;
  }
  TDocumentResult doc = NewDocumentResult();
  code = Encash(type, sum, doc, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::PrintXReportMethod(Variant& inData, Variant& outData, std::string& description) {
  // Only element 1, the cashier name, is read; element 0 is ignored. This read has no try.
  const std::string cashierName = GetArrayItemStr(inData, 1, std::string());
  TDocumentResult doc = NewDocumentResult();
  const int32_t code = PrintXReport(doc, cashierName, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::PrintExtReportMethod(Variant& inData, Variant& outData, std::string& description) {
  // InData layout: element 0 is the report kind and is required; elements 1 and 2 are dates;
  // elements 3 to 5 are optional ints that default to 0.
  int32_t kind = 0, p3 = 0, p4 = 0, p5 = 0;
  TDateTime date1 = 0, date2 = 0;
  try {
    kind = Fetch(inData, 0).AsInteger();
    date1 = GetArrayItemDate(inData, 1);
    date2 = GetArrayItemDate(inData, 2);
    p3 = GetArrayItemInt(inData, 3, 0);
    p4 = GetArrayItemInt(inData, 4, 0);
    p5 = GetArrayItemInt(inData, 5, 0);
  } catch (const Exception&) {
    return rcInvalidParams;
  }
  TDocumentResult doc = NewDocumentResult();
  // The hook's argument order is not the InData order: p3 comes before the dates, and p4 and p5
  // come after them.
  const int32_t code = PrintExtReport(kind, p3, date1, date2, p4, p5, doc, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::PrintZReportMethod(Variant& inData, Variant& outData, std::string& description) {
  const std::string cashierName = GetArrayItemStr(inData, 1, std::string());
  TDocumentResult doc = NewDocumentResult();
  const int32_t code = PrintZReport(doc, cashierName, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::PrintTemplateDocumentMethod(Variant& inData, Variant&, std::string& description) {
  std::vector<Variant> p;
  const int32_t code = CheckParams(inData, {pkArray, pkOrdinal, pkOrdinal}, p);
  if (code != rcOk) return code;
  // Element 3, noCut, is optional and is read outside CheckParams. p[1] is the template number and
  // p[2] the print destination.
  const bool noCut = GetArrayItemBool(inData, 3, false);
  return PrintTemplateDocument(p[0], p[1].AsInteger(), p[2].AsInteger(), noCut, description);
}

int32_t TBaseFR::GetCountersInfoMethod(Variant&, Variant& outData, std::string& description) {
  Variant counters, payments;
  const int32_t code = GetCountersInfo(counters, payments, description);
  // OutData becomes a two-element array, counters first and payments second.
  if (code == rcOk) outData = MakeArray({counters, payments});
  return code;
}

int32_t TBaseFR::GetLastDocInfoMethod(Variant&, Variant& outData, std::string& description) {
  TDocumentResult doc = NewDocumentResult();
  // Both start as negative sentinels. If the hook leaves either one negative, its slot in OutData
  // is an empty Variant; a recType of 2, for example, is passed through as 2.
  int32_t recType = -1;
  TCurrency recSum{-10000};
  const int32_t code = GetLastDocInfo(doc, recType, recSum, description);
  if (code == rcOk) {
    outData = MakeArray({Variant(doc.DayNum), Variant(doc.RecNum), Variant(doc.DocumentNum),
                         Variant::Date(doc.RecDate), recType >= 0 ? Variant(recType) : Variant(),
                         recSum.Value >= 0 ? Variant(recSum) : Variant()});
  }
  return code;
}

int32_t TBaseFR::OpenDrawerMethod(Variant&, Variant&, std::string& description) {
  return OpenDrawer(description);
}

int32_t TBaseFR::GetFPStateInfoMethod(Variant&, Variant& outData, std::string& description) {
  TFPStateInfo state;
  const int32_t code = GetFPStateInfo(state, description);
  if (code == rcOk) outData = PackFPStateInfo(state);
  return code;
}

int32_t TBaseFR::GetDateTimeMethod(Variant&, Variant& outData, std::string& description) {
  // Pre-filled with the host clock, so a hook that succeeds without writing fpDate reports the
  // local time.
  TDateTime fpDate = Clock().Now();
  const int32_t code = GetDateTime(fpDate, description);
  if (code == rcOk) outData = MakeArray({Variant::Date(fpDate)});
  return code;
}

int32_t TBaseFR::SetDateTimeMethod(Variant& inData, Variant&, std::string& description) {
  std::vector<Variant> p;
  const int32_t code = CheckParams(inData, {pkDate}, p);
  if (code != rcOk) return code;
  return SetDateTime(p[0].AsDate(), description);
}

int32_t TBaseFR::PrintTextMethod(Variant& inData, Variant&, std::string& description) {
  std::vector<Variant> p;
  const int32_t code = CheckParams(inData, {pkString}, p);
  if (code != rcOk) return code;
  // Element 1, noCut, defaults to false, and element 2, the destination, defaults to 0; neither
  // read is guarded.
  const bool noCut = GetArrayItemBool(inData, 1, false);
  const int32_t destination = GetArrayItemInt(inData, 2, 0);
  return PrintText(p[0].AsString(), noCut, destination, description);
}

int32_t TBaseFR::UploadTemplateMethod(Variant& inData, Variant&, std::string& description) {
  std::vector<Variant> p;
  // The inputs are the template number, its description text and its data array, in that order.
  const int32_t code = CheckParams(inData, {pkOrdinal, pkString, pkArray}, p);
  if (code != rcOk) return code;
  return UploadTemplate(p[0].AsInteger(), p[1].AsString(), p[2], description);
}

int32_t TBaseFR::DownloadTemplateMethod(Variant& inData, Variant& outData,
                                        std::string& description) {
  std::vector<Variant> p;
  int32_t code = CheckParams(inData, {pkOrdinal}, p);
  if (code != rcOk) return code;
  std::string templateDescription;
  Variant data;
  code = DownloadTemplate(p[0].AsInteger(), templateDescription, data, description);
  // OutData holds the template's description followed by its data.
  if (code == rcOk) outData = MakeArray({Variant(templateDescription), data});
  return code;
}

int32_t TBaseFR::PrintEGAISSubReportMethod(Variant& inData, Variant& outData,
                                           std::string& description) {
  std::string inn, kpp, qrCodeData, footprint;
  int32_t recNum = 0;
  try {
    // All five elements are required and read by plain index, so a short InData gives
    // rcInvalidParams.
    inn = Fetch(inData, 0).AsString();
    kpp = Fetch(inData, 1).AsString();
    recNum = Fetch(inData, 2).AsInteger();
    qrCodeData = Fetch(inData, 3).AsString();
    footprint = Fetch(inData, 4).AsString();
  } catch (const Exception&) {
    return rcInvalidParams;
  }
  // An empty INN or KPP from the host is replaced by the stored setting of the same name.
  if (inn.empty()) inn = GetSettingValueStr("INN");
  if (kpp.empty()) kpp = GetSettingValueStr("KPP");
  TDocumentResult doc = NewDocumentResult();
  doc.RecNum = recNum;
  const int32_t code = PrintEGAISSubReport(inn, kpp, qrCodeData, footprint, doc, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::PrintSettlementsCurrentStatusMethod(Variant&, Variant& outData,
                                                     std::string& description) {
  TDocumentResult doc = NewDocumentResult();
  const int32_t code = PrintSettlementsCurrentStatus(doc, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

int32_t TBaseFR::CheckUnsentDocumentsMethod(Variant&, Variant& outData, std::string& description) {
  int32_t quantity = 0;
  TDateTime date = 0;
  const int32_t code = CheckUnsentDocuments(quantity, date, description);
  if (code == rcOk) {
    // If the count is zero or less, OutData holds a single byte 0 and no date. Otherwise it holds
    // the count followed by the date.
    outData = quantity <= 0 ? MakeArray({Variant(uint8_t{0})})
                            : MakeArray({Variant(quantity), Variant::Date(date)});
  }
  return code;
}

int32_t TBaseFR::PrintDocumentCopyMethod(Variant& inData, Variant&, std::string& description) {
  // Element 0 is the document number. It is read with no try.
  const int32_t num = Fetch(inData, 0).AsInteger();
  return PrintDocumentCopy(num, description);
}

int32_t TBaseFR::PrintCorrectionReceiptMethod(Variant& inData, Variant& outData,
                                              std::string& description) {
  // Elements 0 to 2 are the receipt type, the sum and the payment type. None of these reads is
  // guarded.
  const int32_t recType = Fetch(inData, 0).AsInteger();
  const TCurrency summ = Fetch(inData, 1).AsCurrency();
  const int32_t paymentType = Fetch(inData, 2).AsInteger();
  TDocumentResult doc = NewDocumentResult();
  const int32_t code = PrintCorrectionReceipt(recType, summ, paymentType, doc, description);
  if (code == rcOk) outData = PackDocumentResult(doc);
  return code;
}

// ---------------------------------------------------------------------------------------------
// Hooks: a register that does nothing

int32_t TBaseFR::OpenDay(const std::string&, const std::string&, TDocumentResult&, std::string& d) {
  // Each default hook clears the description and answers rcNotSupported. Because wrappers pack
  // OutData only when a hook returns 0, an unimplemented method leaves OutData unchanged.
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintReceipt(Variant&, Variant&, Variant&, TDocumentResult&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::Encash(int32_t, TCurrency, TDocumentResult&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintXReport(TDocumentResult&, const std::string&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintExtReport(int32_t, int32_t, TDateTime, TDateTime, int32_t, int32_t,
                                TDocumentResult&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintZReport(TDocumentResult&, const std::string&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::GetCountersInfo(Variant& countersTable, Variant& paymentTable, std::string& d) {
  // Both tables are emptied, so a caller that ignores the code does not read stale data.
  countersTable.Clear();
  paymentTable.Clear();
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::GetLastDocInfo(TDocumentResult&, int32_t&, TCurrency&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::OpenDrawer(std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::GetFPStateInfo(TFPStateInfo& state, std::string& d) {
  // Of the state, only SerialNumber is reset; its other fields are left as they came in.
  state.SerialNumber.clear();
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::GetDateTime(TDateTime&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::SetDateTime(TDateTime, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintText(const std::string&, bool, int32_t, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintEGAISSubReport(const std::string&, const std::string&, const std::string&,
                                     const std::string&, TDocumentResult&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintSettlementsCurrentStatus(TDocumentResult&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintDocumentCopy(int32_t, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::CheckUnsentDocuments(int32_t&, TDateTime&, std::string& d) {
  d.clear();
  return rcNotSupported;
}
int32_t TBaseFR::PrintCorrectionReceipt(int32_t, TCurrency, int32_t, TDocumentResult&,
                                        std::string& d) {
  d.clear();
  return rcNotSupported;
}

}  // namespace korund
