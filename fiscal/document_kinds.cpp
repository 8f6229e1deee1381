/*
 * Describes each kind of register document, with its proof, register type, whether it carries a
 * sum, and the shift state it needs or leaves. It also says which kind a method call produces.
 * DocumentAskedFor looks up the method's kind and reads InData only for PrintReceipt and Encash: a
 * receipt's kind, fiscal flag and planned total, or an encashment's type and sum. When that InData
 * cannot be read, it falls back to the method's base kind with no sum.
 */
#include "fiscal/document_kinds.h"

#include "core/text.h"
#include "fiscal/fiscal_params.h"
#include "fiscal/receipt_plan.h"
#include "fiscal/receipt_tables.h"

namespace korund {
namespace {

using K = TDocumentKind;
using P = TProof;
using S = TShiftAfter;
using N = TAnswerNumbers;

// Kind, name, proof, register type, sum, shift after, next shift, numbers.
constexpr TDocumentKindInfo kKinds[] = {
    {K::dkNone, "вызов без документа", P::pfNothing, 0, false, S::saAny, false, N::anNone},
    {K::dkPrintOut, "печать без документа", P::pfNothing, 0, false, S::saAny, false, N::anShift},
    {K::dkFreeText, "нефискальный документ", P::pfOpenDocument, 0, false, S::saAny, false,
     N::anNone},
    {K::dkReceiptCopy, "копия чека", P::pfOpenDocument, 0, false, S::saAny, false, N::anShift},
    {K::dkSale, "чек прихода", P::pfStorage, 2, true, S::saOpen, false, N::anStorage},
    {K::dkSaleReturn, "чек возврата прихода", P::pfStorage, 3, true, S::saOpen, false,
     N::anStorage},
    {K::dkPurchase, "чек расхода", P::pfStorage, 6, true, S::saOpen, false, N::anStorage},
    {K::dkPurchaseReturn, "чек возврата расхода", P::pfStorage, 7, true, S::saOpen, false,
     N::anStorage},
    {K::dkCorrection, "чек коррекции", P::pfStorage, 0, false, S::saOpen, false, N::anNone},
    {K::dkSettlementsReport, "отчёт о текущем состоянии расчётов", P::pfStorage, 0, false, S::saAny,
     false, N::anNone},
    {K::dkShiftOpening, "отчёт об открытии смены", P::pfShift, 0, false, S::saOpen, true,
     N::anStorage},
    {K::dkZReport, "отчёт о закрытии смены", P::pfShift, 0, false, S::saClosed, false,
     N::anStorage},
    {K::dkDeposit, "внесение", P::pfCash, 4, true, S::saOpen, false, N::anShift},
    {K::dkWithdrawal, "выплата", P::pfCash, 5, true, S::saOpen, false, N::anShift},
};

struct TMethodKind {
  const char* Method;
  TDocumentKind Kind;
};

// Every method that reaches the register; the rest (settings, templates kept in the store, the
// standard methods) make no document.
constexpr TMethodKind kMethods[] = {
    {"OpenDay", K::dkShiftOpening},
    {"PrintReceipt", K::dkSale},
    {"Encash", K::dkDeposit},
    {"PrintXReport", K::dkPrintOut},
    {"PrintExtReport", K::dkPrintOut},
    {"PrintZReport", K::dkZReport},
    {"PrintTemplateDocument", K::dkFreeText},
    {"PrintText", K::dkFreeText},
    {"PrintEGAISSubReport", K::dkFreeText},
    {"PrintSettlementsCurrentStatus", K::dkSettlementsReport},
    {"PrintDocumentCopy", K::dkPrintOut},
    {"PrintCorrectionReceipt", K::dkCorrection},
    {"OpenDrawer", K::dkNone},
    {"SetDateTime", K::dkNone},
    {"GetCountersInfo", K::dkNone},
    {"GetLastDocInfo", K::dkNone},
    {"GetFPStateInfo", K::dkNone},
    {"GetDateTime", K::dkNone},
    {"CheckUnsentDocuments", K::dkNone},
};

std::optional<Variant> Element(const Variant& inData, int32_t index) {
  // The index counts from the array's lower bound: with bounds 1..3, index 2 reads element 3 and
  // index 3 gives nullopt.
  const Variant data = inData.Resolved();
  if (!data.IsArray() || data.Array().DimCount() != 1) return std::nullopt;
  const TArrayBound bound = data.Array().Bound(1);
  if (index > bound.Upper - bound.Lower) return std::nullopt;
  return data.Array().At(bound.Lower + index).Resolved();
}

TDocumentAsked ReceiptFromInData(const Variant& inData, int32_t defaultTaxCode) {
  // This default, a sale with no sum, is returned whenever a part is missing, the common
  // parameters don't read as 0, or planning throws.
  TDocumentAsked asked{K::dkSale, std::nullopt};
  const std::optional<Variant> items = Element(inData, 0);
  const std::optional<Variant> payments = Element(inData, 1);
  const std::optional<Variant> common = Element(inData, 2);
  if (!items || !payments || !common) return asked;
  try {
    TReceiptParams params;
    if (ReadCommonParameters(*common, ReceiptParamsBinding(params)) != 0) return asked;
    const TReceiptPlan plan = PlanReceipt(*items, *payments, params.Fiscal, defaultTaxCode);
    int64_t total = 0;
    // The total is the sum of the planned items' amounts, not of the payment table.
    for (const TPlannedItem& item : plan.Items) total += item.Amount;
    return ReceiptAsked(params.Kind, params.Fiscal, total);
  } catch (const std::exception&) {
    return asked;
  }
}

TDocumentAsked EncashFromInData(const Variant& inData) {
  const std::optional<Variant> type = Element(inData, 0);
  const std::optional<Variant> sum = Element(inData, 1);
  if (!type || !sum) return {K::dkDeposit, std::nullopt};
  try {
    // The currency's raw Value is passed on unchanged as the sum.
    return EncashAsked(type->AsInteger(), sum->AsCurrency().Value);
  } catch (const std::exception&) {
    return {K::dkDeposit, std::nullopt};
  }
}

}  // namespace

const TDocumentKindInfo& DocumentKindInfo(TDocumentKind kind) {
  for (const TDocumentKindInfo& info : kKinds)
    if (info.Kind == kind) return info;
  // An unlisted kind falls back to the first entry, dkNone.
  return kKinds[0];
}

TDocumentKind MethodDocumentKind(std::string_view method) {
  for (const TMethodKind& m : kMethods)
    if (SameTextAscii(method, m.Method)) return m.Kind;
  return K::dkNone;
}

TDocumentAsked ReceiptAsked(int32_t receiptKind, bool fiscal, int64_t total) {
  // A kind outside 0..3 gives a default TDocumentAsked. A non-fiscal receipt becomes a copy with
  // no sum. For example, kind 2 when fiscal gives dkPurchase with the total.
  if (receiptKind < 0 || receiptKind > 3) return {};
  if (!fiscal) return {K::dkReceiptCopy, std::nullopt};
  constexpr TDocumentKind kinds[] = {K::dkSale, K::dkSaleReturn, K::dkPurchase,
                                     K::dkPurchaseReturn};
  return {kinds[receiptKind], total};
}

TDocumentAsked EncashAsked(int32_t encashmentType, int64_t sum) {
  // Type 0 gives a withdrawal; any other value, negative ones included, gives a deposit.
  return {encashmentType == 0 ? K::dkWithdrawal : K::dkDeposit, sum};
}

TDocumentAsked DocumentAskedFor(std::string_view method, const Variant& inData,
                                int32_t defaultTaxCode) {
  const TDocumentKind kind = MethodDocumentKind(method);
  // Only PrintReceipt (dkSale) and Encash (dkDeposit) look into InData.
  if (kind == K::dkSale) return ReceiptFromInData(inData, defaultTaxCode);
  if (kind == K::dkDeposit) return EncashFromInData(inData);
  return {kind, std::nullopt};
}

}  // namespace korund
