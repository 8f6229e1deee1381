// Receipts: sales and returns, fiscal or as copies, and correction receipts.
#include <cmath>

#include "core/exception.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "core/value_text.h"
#include "fiscal/driver.h"
#include "fiscal/receipt_tables.h"

namespace korund {
namespace {

const char* const kInvalidParams = "Ошибка входных параметров команды";

// The register's document type of each receipt kind.
uint8_t ReceiptKindDocType(int32_t kind) {
  switch (kind) {
    case 0:
      return 2;  // sale
    case 1:
      return 3;  // return of a sale
    case 2:
      return 6;  // purchase
    case 3:
      return 7;  // return of a purchase
    default:
      throw Exception(kInvalidParams);
  }
}

// Quantity in general number format with a full stop, as item names show it.
std::string QuantityText(double quantity) {
  TFormatSettingsGuard guard;
  FormatSettings().DecimalSeparator = '.';
  return FloatToText(quantity);
}

int64_t RoundToInt64(long double value) {
  return static_cast<int64_t>(std::llround(value));
}

}  // namespace

void TDriver::PrintLine(const std::string& text, bool fiscal) {
  if (fiscal) {
    FDevice->PrintProps(text, 0, false, false);
  } else {
    FDevice->PrintString(text);
  }
}

void TDriver::PrintItem(const Variant& itemTable, int32_t row, bool fiscal) {
  TItemRow item;
  if (ReadItemRow(itemTable, row, ItemRowBinding(item)) != rcOk) throw Exception(kInvalidParams);
  if (item.TaxCode < 0) item.TaxCode = GetSettingValueInt("DefTaxCode");

  const long double p = static_cast<long double>(item.Price.Value);
  const long double d = static_cast<long double>(item.DiscountSum.Value);
  long double q = item.Quantity;
  std::string name = item.Name;
  int64_t price = item.Price.Value;
  if (item.DiscountSum.Value != 0) {
    if (q == 0) throw Exception(kInvalidParams);  // a discount cannot spread over nothing
    const long double e = RoundTo2(static_cast<double>((p - d / q) / 10000.0L));
    if (e * q * 10000.0L == p * q - d) {
      // The discount spreads evenly over the units.
      price = RoundToInt64(e * 10000.0L);
    } else {
      // One unit of the discounted total, the quantity kept in the name.
      const std::string suffix = " *" + QuantityText(static_cast<double>(q));
      name = LeftChars(name, 224 - static_cast<int>(Utf8Length(suffix))) + suffix;
      price = RoundToInt64(p * q - d);
      q = 1;
    }
  }
  FDevice->RegisterItem(name, item.Article, RoundToInt64(q * 10000.0L), price,
                        static_cast<uint8_t>(item.TaxCode), item.Amount.Value, item.DiscountName);
  if (item.DiscountSum.Value != 0) {
    std::string label = item.DiscountName;
    if (label.empty()) label = item.DiscountSum.Value > 0 ? "Скидка " : "Наценка ";
    const int64_t magnitude =
        item.DiscountSum.Value < 0 ? -item.DiscountSum.Value : item.DiscountSum.Value;
    PrintLine(TwoColumnLine(label, "=" + FormatAmount(magnitude), FLineLen), fiscal);
  }
}

void TDriver::CheckReceiptRows(const Variant& itemTable, const Variant& paymentTable) const {
  const TArrayBound rows = itemTable.Resolved().Array().Bound(2);
  for (int32_t row = rows.Lower; row <= rows.Upper; ++row) {
    TItemRow item;
    if (ReadItemRow(itemTable, row, ItemRowBinding(item)) != rcOk) throw Exception(kInvalidParams);
  }
  const TArrayBound payments = paymentTable.Resolved().Array().Bound(2);
  for (int32_t row = payments.Lower; row <= payments.Upper; ++row) {
    TPaymentRow payment;
    if (ReadPaymentRow(paymentTable, row, PaymentRowBinding(payment)) != rcOk)
      throw Exception(kInvalidParams);
  }
}

int32_t TDriver::PrintReceipt(Variant& itemTable, Variant& paymentTable, Variant& commonParameters,
                              TDocumentResult& doc, std::string& resultDescription) {
  resultDescription.clear();
  TReceiptParams params;
  uint8_t docType = 0;
  try {
    // The receipt's attributes are read before anything is sent.
    if (ReadCommonParameters(commonParameters, ReceiptParamsBinding(params)) != rcOk)
      throw Exception(kInvalidParams);
    if (params.Number8 < 1) params.Number8 = 1;
    if (params.CopyRecNum < 1) params.CopyRecNum = 1;
    if (params.Number10 < 1) params.Number10 = 1;
    docType = ReceiptKindDocType(params.Kind);
    CheckReceiptRows(itemTable, paymentTable);
    EnterSession();
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  const bool fiscal = params.Fiscal;
  try {
    CancelOpenDocument();
    if (fiscal) {
      FDevice->OpenDocument(docType, 1, params.Cashier);
    } else {
      FDevice->OpenReceiptCopy(docType, 1, params.Cashier, static_cast<uint16_t>(params.CopyRecNum),
                               1, params.CopyDate);
    }
    if (GetSettingValueBool("DefPrintHeader") && !params.ReceiptHeader.empty())
      PrintLine(CenterText(params.ReceiptHeader, FLineLen), fiscal);
    const std::string separator(FLineLen, '=');
    PrintLine(separator, fiscal);

    const TArrayBound rows = itemTable.Resolved().Array().Bound(2);
    for (int32_t row = rows.Lower; row <= rows.Upper; ++row) PrintItem(itemTable, row, fiscal);

    PrintLine(separator, fiscal);
    FDevice->SubTotal();

    const TArrayBound payments = paymentTable.Resolved().Array().Bound(2);
    for (int32_t row = payments.Lower; row <= payments.Upper; ++row) {
      TPaymentRow payment;
      if (ReadPaymentRow(paymentTable, row, PaymentRowBinding(payment)) != rcOk)
        throw Exception(kInvalidParams);
      if (fiscal) {
        if (payment.Amount.Value != 0 || payment.PaymentType == 0)
          FDevice->Payment(static_cast<uint8_t>(payment.PaymentType), payment.Amount.Value,
                           payment.Comment);
      } else {
        FDevice->PrintString(TwoColumnLine(LeftChars(payment.Name, 23),
                                           "=" + FormatAmount(payment.Amount.Value), FLineLen));
      }
    }

    if (GetSettingValueBool("DefPrintFooter") && !params.ReceiptFooter.empty())
      PrintLine(CenterText(params.ReceiptFooter, FLineLen), fiscal);
  } catch (const std::exception& e) {
    return FailDocument(e, resultDescription);
  }
  TDocumentClose close;
  close.Close = [&] { FDevice->CloseDocument(params.CustomerAddress); };
  if (fiscal) {
    close.BookCount = [this] { return LastFiscalDocument(); };
  } else {
    // A copy is no fiscal document and books nothing: it answers the shift number only.
    close.Numbers = dnShift;
  }
  return CompleteDocument(close, doc, resultDescription);
}

int32_t TDriver::PrintCorrectionReceipt(int32_t recType, TCurrency summ, int32_t paymentType,
                                        TDocumentResult& doc, std::string& resultDescription) {
  resultDescription.clear();
  if (recType != 0) {
    resultDescription = "Данная модель ФР поддерживает только признак расчета Приход";
    return rcUnknownError;
  }
  const int64_t cash = paymentType == 0 ? summ.Value : 0;
  const int64_t electronic = paymentType == 0 ? 0 : summ.Value;
  try {
    EnterSession();
  } catch (const std::exception& e) {
    return ExceptionToResult(e, resultDescription);
  }
  TDocumentClose close;
  close.Close = [&] {
    FDevice->CorrectionReceipt("", cash, electronic, static_cast<uint8_t>(paymentType));
  };
  close.BookCount = [this] { return LastFiscalDocument(); };
  close.Numbers = dnNone;  // the method answers no numbers for a correction
  return CompleteDocument(close, doc, resultDescription);
}

}  // namespace korund
