/*
 * Turns the host's item and payment tables into a TReceiptPlan and checks every value against the
 * register's field limits before anything is sent. It offers the same checks for correction
 * receipts, copies, cash documents and document copies. PlanReceipt reads each row with
 * ReadItemRow or ReadPaymentRow, then PlanItem checks a position and folds its discount. Every
 * failed check goes through Fail, which throws Exception. Its text joins the invalid-parameters
 * description, the place (the row index plus one) and the column with its caption.
 */
#include "fiscal/receipt_plan.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "core/exception.h"
#include "core/money.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "protocol/frame.h"

namespace korund {
namespace {

const char kNotRead[] = "значение отсутствует или имеет неверный тип";
const char kNotFinite[] = "значение не является конечным числом";
const char kTooManyDecimals[] = "больше четырёх знаков после точки";

// Captions of the columns a message may name.
struct TCaption {
  int32_t Column;
  const char* Text;
};
// Columns 8 and 9 share a caption. A column missing from this list is named by number alone.
constexpr TCaption kItemCaptions[] = {
    {0, "наименование"}, {3, "отдел"}, {4, "цена"},  {5, "количество"},
    {7, "скидка"},       {8, "сумма"}, {9, "сумма"}, {10, "налоговая группа"}};
constexpr TCaption kPaymentCaptions[] = {{0, "тип оплаты"}, {1, "сумма"}};

template <size_t N>
const char* CaptionOf(const TCaption (&captions)[N], int32_t column) {
  for (const TCaption& c : captions)
    if (c.Column == column) return c.Text;
  return nullptr;
}

const char* ItemColumnCaption(int32_t column) {
  return CaptionOf(kItemCaptions, column);
}

const char* PaymentColumnCaption(int32_t column) {
  return CaptionOf(kPaymentCaptions, column);
}

std::string Column(int32_t column, const char* caption) {
  std::string text = "Колонка " + std::to_string(column);
  if (caption) text += std::string(" (") + caption + ")";
  return text + ": ";
}

[[noreturn]] void Fail(const std::string& place, const std::string& problem) {
  throw Exception(GetEquipmentErrorDescription(rcInvalidParams) + "\r\n" + place + "\r\n" +
                  problem);
}

std::string ItemPlace(int32_t row, const std::string& name) {
  // Widening to int64_t keeps row + 1 from overflowing at INT32_MAX.
  return "Позиция в чеке: " + std::to_string(int64_t{row} + 1) + ") " + name;
}

std::string PaymentPlace(int32_t row) {
  return "Оплата в чеке: " + std::to_string(int64_t{row} + 1);
}

std::string OutOfRange(const std::string& value, const std::string& low, const std::string& high) {
  return "значение " + value + " вне диапазона от " + low + " до " + high;
}

std::string CodeOutOfRange(int64_t value, int64_t high) {
  return OutOfRange(std::to_string(value), "0", std::to_string(high));
}

std::string MoneyOutOfRange(int64_t value) {
  return OutOfRange(CurrencyToField(value), "0", CurrencyToField(kMaxFieldValue));
}

// Zero passes; any negative value fails.
bool InFieldRange(int64_t value) {
  return value >= 0 && value <= kMaxFieldValue;
}

// The quantity in ten-thousandths, or the reason it cannot be sent.
int64_t CheckedQuantity(double quantity, const std::string& place) {
  // The message is built before the checks, so every failure below names column 5.
  const std::string column = Column(5, ItemColumnCaption(5));
  if (!std::isfinite(quantity)) Fail(place, column + kNotFinite);
  const std::optional<int64_t> scaled = QuantityFromDouble(quantity);
  // Accepts 1 to kMaxFieldValue ten-thousandths, that is from 0.0001 up.
  if (scaled && *scaled > 0 && *scaled <= kMaxFieldValue) return *scaled;
  // Reports a range error when the value converted but lies outside the range, is 1e12 or more in
  // magnitude, or is zero or negative. The only case left is a positive value below 1e12 that
  // QuantityFromDouble did not convert, reported as too many decimals.
  if (scaled || std::fabs(quantity) >= 1e12 || quantity <= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", quantity);
    Fail(place, column + OutOfRange(text, "0.0001", CurrencyToField(kMaxFieldValue)));
  }
  // Fail never returns, so no return value is needed here.
  Fail(place, column + kTooManyDecimals);
}

}  // namespace

TPlannedItem PlanItem(const TItemRow& item, int32_t row, int32_t defaultTaxCode) {
  const std::string place = ItemPlace(row, item.Name);
  TPlannedItem planned;
  planned.Name = item.Name;
  planned.Article = item.Article;
  planned.DiscountName = item.DiscountName;
  planned.DiscountSum = item.DiscountSum.Value;
  planned.Amount = item.Amount.Value;

  // A negative column value, including the column's default of -1, takes defaultTaxCode, and that
  // code is range-checked as well.
  const int32_t tax = item.TaxCode < 0 ? defaultTaxCode : item.TaxCode;
  if (tax < 0 || tax > kMaxTaxCode)
    Fail(place, Column(10, ItemColumnCaption(10)) + CodeOutOfRange(tax, kMaxTaxCode));
  planned.TaxCode = static_cast<uint8_t>(tax);

  const int64_t quantity = CheckedQuantity(item.Quantity, place);
  const int64_t price = item.Price.Value;
  if (!InFieldRange(price)) Fail(place, Column(4, ItemColumnCaption(4)) + MoneyOutOfRange(price));
  if (!InFieldRange(planned.Amount))
    Fail(place, Column(9, ItemColumnCaption(9)) + MoneyOutOfRange(planned.Amount));
  // An empty result and a product outside the field range are both reported under the price
  // column.
  const std::optional<int64_t> sum = PositionSum(quantity, price);
  if (!sum || !InFieldRange(*sum))
    Fail(place, Column(4, ItemColumnCaption(4)) + "цена, умноженная на количество, " +
                    "вне диапазона от 0 до " + CurrencyToField(kMaxFieldValue));
  planned.Quantity = quantity;
  planned.Price = price;
  // Without a discount, the quantity and price go to the register as given.
  if (planned.DiscountSum == 0) return planned;

  const std::optional<TDiscountSpread> spread =
      SpreadDiscount(price, quantity, planned.DiscountSum);
  if (!spread || !InFieldRange(spread->Price))
    Fail(place, Column(7, ItemColumnCaption(7)) + "цена после скидки вне диапазона от 0 до " +
                    CurrencyToField(kMaxFieldValue));
  if (!spread->Even) {
    // One unit of the discounted total; the quantity is kept in the name.
    const std::string suffix = " *" + CurrencyToField(quantity);
    // The suffix's length is taken from 224, so the cut name plus the suffix stays within 224
    // characters.
    planned.Name = Utf8Substr(item.Name, 0, 224 - Utf8Length(suffix)) + suffix;
  }
  // Only Quantity and Price change; Amount and DiscountSum keep the host's values.
  planned.Quantity = spread->Quantity;
  planned.Price = spread->Price;
  return planned;
}

TReceiptPlan PlanReceipt(const Variant& itemTable, const Variant& paymentTable, bool fiscal,
                         int32_t defaultTaxCode) {
  TReceiptPlan plan;
  const TArrayBound items = itemTable.Referent().Array().Bound(2);
  plan.Items.reserve(static_cast<size_t>(items.Count()));
  // Rows are taken from Lower to Upper inclusive, the table's own indexes along dimension 2.
  for (int32_t row = items.Lower; row <= items.Upper; ++row) {
    TItemRow item;
    int32_t failed = 0;
    // On failure, failed holds the column being read, and item.Name holds whatever was read before
    // it, possibly empty.
    if (ReadItemRow(itemTable, row, ItemRowBinding(item), &failed) != rcOk)
      Fail(ItemPlace(row, item.Name), Column(failed, ItemColumnCaption(failed)) + kNotRead);
    plan.Items.push_back(PlanItem(item, row, defaultTaxCode));
  }

  const TArrayBound payments = paymentTable.Referent().Array().Bound(2);
  plan.Payments.reserve(static_cast<size_t>(payments.Count()));
  for (int32_t row = payments.Lower; row <= payments.Upper; ++row) {
    TPaymentRow payment;
    int32_t failed = 0;
    if (ReadPaymentRow(paymentTable, row, PaymentRowBinding(payment), &failed) != rcOk)
      Fail(PaymentPlace(row), Column(failed, PaymentColumnCaption(failed)) + kNotRead);
    TPlannedPayment planned;
    planned.Amount = payment.Amount.Value;
    planned.Comment = payment.Comment;
    planned.Name = payment.Name;
    // A non-fiscal copy skips the checks, and Type stays 0.
    if (fiscal) {
      if (payment.PaymentType < 0 || payment.PaymentType > kMaxPaymentCode)
        Fail(PaymentPlace(row), Column(0, PaymentColumnCaption(0)) +
                                    CodeOutOfRange(payment.PaymentType, kMaxPaymentCode));
      if (!InFieldRange(planned.Amount))
        Fail(PaymentPlace(row),
             Column(1, PaymentColumnCaption(1)) + MoneyOutOfRange(planned.Amount));
      planned.Type = static_cast<uint8_t>(payment.PaymentType);
    }
    plan.Payments.push_back(std::move(planned));
  }
  return plan;
}

void CheckCorrection(TCurrency summ, int32_t paymentType) {
  const std::string place = "Чек коррекции";
  // The payment type is checked before the sum, so a row with both wrong reports the type.
  if (paymentType < 0 || paymentType > kMaxPaymentCode)
    Fail(place, "Тип оплаты (элемент 2): " + CodeOutOfRange(paymentType, kMaxPaymentCode));
  if (!InFieldRange(summ.Value)) Fail(place, "Сумма (элемент 1): " + MoneyOutOfRange(summ.Value));
}

void CheckCopyNumber(int32_t copyRecNum) {
  if (copyRecNum > 65535)
    Fail("Параметры чека",
         "Элемент 9 (номер чека): " + OutOfRange(std::to_string(copyRecNum), "1", "65535"));
}

void CheckCashSum(TCurrency sum) {
  if (!InFieldRange(sum.Value))
    Fail("Внесение или выплата", "Сумма (элемент 1): " + MoneyOutOfRange(sum.Value));
}

void CheckDocumentNumber(int32_t num) {
  // Only negative numbers fail; every non-negative int32 is accepted.
  if (num < 0)
    Fail("Копия документа",
         "Номер документа (элемент 0): " + OutOfRange(std::to_string(num), "0", "2147483647"));
}

}  // namespace korund
