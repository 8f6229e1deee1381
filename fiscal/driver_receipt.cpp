// Receipts: sales and returns, fiscal or as copies, and correction receipts.
#include "core/exception.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "core/value_text.h"
#include "fiscal/driver.h"
#include "fiscal/receipt_plan.h"
#include "fiscal/receipt_tables.h"

namespace korund {
namespace {

// The register's document type of each receipt kind.
uint8_t ReceiptKindDocType(int32_t kind) {
  // Kinds 0 to 3 map to register types 2, 3, 6 and 7; any other kind throws the invalid-parameters
  // description.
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
      throw Exception(GetEquipmentErrorDescription(rcInvalidParams));
  }
}

}  // namespace

void TDriver::PrintLine(const std::string& text, bool fiscal) {
  if (fiscal) {
    // Fiscal lines go through PrintProps with fixed 0, false and false; non-fiscal lines go
    // through PrintString.
    FDevice->PrintProps(text, 0, false, false);
  } else {
    FDevice->PrintString(text);
  }
}

void TDriver::PrintItem(const TPlannedItem& item, bool fiscal) {
  FDevice->RegisterItem(item.Name, item.Article, item.Quantity, item.Price, item.TaxCode,
                        item.Amount, item.DiscountName);
  // A zero DiscountSum prints no discount line. A positive sum defaults the label to "Скидка " and
  // a negative one to "Наценка "; the amount prints unsigned, so -50 prints "=" with
  // FormatAmount(50).
  if (item.DiscountSum == 0) return;
  std::string label = item.DiscountName;
  if (label.empty()) label = item.DiscountSum > 0 ? "Скидка " : "Наценка ";
  const int64_t magnitude = item.DiscountSum < 0 ? -item.DiscountSum : item.DiscountSum;
  PrintLine(TwoColumnLine(label, "=" + FormatAmount(magnitude), FLineLen), fiscal);
}

int32_t TDriver::PrintReceipt(Variant& itemTable, Variant& paymentTable, Variant& commonParameters,
                              TDocumentResult& doc, std::string& resultDescription) {
  TReceiptParams params;
  TReceiptPlan receipt;
  uint8_t docType = 0;
  // Everything the receipt sends is read and checked first: bad input leaves the register
  // untouched.
  const auto prepare = [&] {
    if (ReadCommonParameters(commonParameters, ReceiptParamsBinding(params)) != rcOk)
      throw Exception(GetEquipmentErrorDescription(rcInvalidParams));
    // Number8, CopyRecNum and Number10 below 1 are raised to 1; the copy number is checked only
    // for non-fiscal receipts, and planning uses the DefTaxCode setting.
    if (params.Number8 < 1) params.Number8 = 1;
    if (params.CopyRecNum < 1) params.CopyRecNum = 1;
    if (params.Number10 < 1) params.Number10 = 1;
    docType = ReceiptKindDocType(params.Kind);
    if (!params.Fiscal) CheckCopyNumber(params.CopyRecNum);
    receipt = PlanReceipt(itemTable, paymentTable, params.Fiscal, GetSettingValueInt("DefTaxCode"));
  };
  return Hook(resultDescription, prepare, [&] {
    const bool fiscal = params.Fiscal;
    int64_t total = 0;
    // The total asked for is the sum of the planned item amounts, taken before anything is sent.
    for (const TPlannedItem& item : receipt.Items) total += item.Amount;
    TDocumentPlan plan;
    plan.Asked = ReceiptAsked(params.Kind, fiscal, total);
    plan.Open = [&] {
      CancelOpenDocument();
      if (fiscal) {
        FDevice->OpenDocument(docType, 1, params.Cashier);
      } else {
        // A copy names the original receipt by CopyDate and by CopyRecNum, which is cut to 16 bits
        // after CheckCopyNumber.
        FDevice->OpenReceiptCopy(docType, 1, params.Cashier,
                                 static_cast<uint16_t>(params.CopyRecNum), 1, params.CopyDate);
      }
    };
    plan.Lines = [&] {
      // The header and footer print only when their setting is on and their text is non-empty.
      if (GetSettingValueBool("DefPrintHeader") && !params.ReceiptHeader.empty())
        PrintLine(CenterText(params.ReceiptHeader, FLineLen), fiscal);
      const std::string separator(FLineLen, '=');
      PrintLine(separator, fiscal);
      for (const TPlannedItem& item : receipt.Items) PrintItem(item, fiscal);
      PrintLine(separator, fiscal);
      FDevice->SubTotal();
      for (const TPlannedPayment& payment : receipt.Payments) {
        if (fiscal) {
          // A fiscal payment is sent when its amount is non-zero, and type 0 is sent even at zero;
          // a copy only prints each payment's name, cut to 23 characters, beside its amount.
          if (payment.Amount != 0 || payment.Type == 0)
            FDevice->Payment(payment.Type, payment.Amount, payment.Comment);
        } else {
          FDevice->PrintString(TwoColumnLine(LeftChars(payment.Name, 23),
                                             "=" + FormatAmount(payment.Amount), FLineLen));
        }
      }
      if (GetSettingValueBool("DefPrintFooter") && !params.ReceiptFooter.empty())
        PrintLine(CenterText(params.ReceiptFooter, FLineLen), fiscal);
    };
    plan.Close = [&] { FDevice->CloseDocument(params.CustomerAddress); };
    return RunDocument(plan, doc, resultDescription);
  });
}

int32_t TDriver::PrintCorrectionReceipt(int32_t recType, TCurrency summ, int32_t paymentType,
                                        TDocumentResult& doc, std::string& resultDescription) {
  // Any recType but 0 is refused before Hook: the text and fkOwnCheck are set here and
  // rcUnknownError is returned without touching the register.
  if (recType != 0) {
    resultDescription = "Данная модель ФР поддерживает только признак расчета Приход";
    FLastFailure = TFailureKind::fkOwnCheck;
    return rcUnknownError;
  }
  // The whole sum goes to one side: payment type 0 makes it cash and any other type makes it
  // electronic, so a sum of 500 with type 1 sends cash 0 and electronic 500.
  const int64_t cash = paymentType == 0 ? summ.Value : 0;
  const int64_t electronic = paymentType == 0 ? 0 : summ.Value;
  return Hook(
      resultDescription, [&] { CheckCorrection(summ, paymentType); },
      [&] {
        TDocumentPlan plan;
        plan.Asked = {TDocumentKind::dkCorrection, std::nullopt};
        plan.Close = [&] {
          FDevice->CorrectionReceipt("", cash, electronic, static_cast<uint8_t>(paymentType));
        };
        return RunDocument(plan, doc, resultDescription);
      });
}

}  // namespace korund
