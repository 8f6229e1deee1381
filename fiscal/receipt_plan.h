// What a receipt sends to the register, worked out and range-checked in full before the
// document is opened: every position with its discount folded in exact arithmetic, every
// payment, and the codes and numbers each register command accepts; the same checks for the
// numbers of correction receipts, cash documents and document copies.
//
// An input the register would refuse, or that would be cut or wrapped on the way, raises
// `Exception` with "Ошибка входных параметров команды" followed by the row and the column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/variant.h"
#include "fiscal/receipt_tables.h"

namespace korund {

// The largest number a register field takes: twelve whole digits and four decimals, no sign.
constexpr int64_t kMaxFieldValue = 9'999'999'999'999'999;
// The register's tax codes and payment codes.
constexpr int32_t kMaxTaxCode = 5;
constexpr int32_t kMaxPaymentCode = 15;

// One position as the register gets it (money and quantity in ten-thousandths).
struct TPlannedItem {
  std::string Name;  // with " *" and the quantity when the discount is folded
  std::string Article;
  int64_t Quantity = 0;
  int64_t Price = 0;
  uint8_t TaxCode = 0;
  int64_t Amount = 0;
  std::string DiscountName;
  int64_t DiscountSum = 0;  // the discount line is printed when not 0
};

// One payment row.
struct TPlannedPayment {
  uint8_t Type = 0;
  int64_t Amount = 0;
  std::string Comment;
  std::string Name;
};

struct TReceiptPlan {
  std::vector<TPlannedItem> Items;
  std::vector<TPlannedPayment> Payments;
};

// Reads every row of the two tables and checks it. Payments of a non-fiscal copy are printed
// as text, so only a fiscal receipt checks their codes and amounts.
TReceiptPlan PlanReceipt(const Variant& itemTable, const Variant& paymentTable, bool fiscal,
                         int32_t defaultTaxCode);

// One position read from row `row` of the table (`row` as the table numbers it).
TPlannedItem PlanItem(const TItemRow& item, int32_t row, int32_t defaultTaxCode);

// The checks of a correction receipt's payment type and sum.
void CheckCorrection(TCurrency summ, int32_t paymentType);

// The receipt number of a non-fiscal copy, which the register takes as a 16-bit number.
void CheckCopyNumber(int32_t copyRecNum);

// The sum of a cash deposit or withdrawal, and the number of a stored document to copy.
void CheckCashSum(TCurrency sum);
void CheckDocumentNumber(int32_t num);

}  // namespace korund
