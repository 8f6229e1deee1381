// The receipt as the host sends it to PrintReceipt: the positions and payments tables (indexed
// [column, row]) and the header array, the in-memory records a receipt is read into, and the
// readers that fill bound destinations row by row.
//
// Readers answer 0 or 1004 (any reading or conversion error); they never throw for bad input.
// Destinations filled before an error keep their values. A binding whose kind does not match its
// column's is a programming error and throws std::logic_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/variant.h"

namespace korund {

// One destination of a reader: a typed slot, or none (the column is skipped).
struct TFieldTarget {
  uint16_t Kind = varEmpty;  // varInteger, varDouble, varCurrency, varDate, varBoolean, varString
  void* Target = nullptr;
};

inline TFieldTarget BindInt(int32_t& target) {
  return {varInteger, &target};
}
inline TFieldTarget BindDouble(double& target) {
  return {varDouble, &target};
}
inline TFieldTarget BindCurrency(TCurrency& target) {
  return {varCurrency, &target};
}
inline TFieldTarget BindDate(TDateTime& target) {
  return {varDate, &target};
}
inline TFieldTarget BindBool(bool& target) {
  return {varBoolean, &target};
}
inline TFieldTarget BindString(std::string& target) {
  return {varString, &target};
}
inline constexpr TFieldTarget kNoField{};

// Entry k is the destination of column (or element) k; the list may be shorter than the table.
using TFieldBinding = std::vector<TFieldTarget>;

// The receipt attributes (CommonParameters). The fields after CustomerAddress are read (so a
// required one must be present and convert) but carry nothing this driver uses.
struct TReceiptParams {
  int32_t Kind = 0;                   // element 0: 0, 1, 2 or 3
  bool Fiscal = false;                // 1: a fiscal document; false prints a non-fiscal copy
  std::string ReceiptHeader;          // 6
  std::string ReceiptFooter;          // 7
  int32_t CopyRecNum = 0;             // 9: receipt number of a non-fiscal copy
  TDateTime CopyDate = 0;             // 11: date and time of a non-fiscal copy
  std::string Cashier;                // 12
  std::string CustomerAddress;        // 19: the customer's contact
  TCurrency Amount3, Amount4;         // 3, 4 (required)
  int32_t Number8 = 0, Number10 = 0;  // 8, 10
  std::string Text13;                 // 13
  bool Flag20 = false;                // 20
};

// One position of ItemTable.
struct TItemRow {
  std::string Name;          // column 0
  std::string Article;       // 2
  int32_t Department = 0;    // 3
  TCurrency Price;           // 4
  double Quantity = 0;       // 5
  std::string DiscountName;  // 6
  TCurrency DiscountSum;     // 7: above 0 a discount, below 0 a markup
  TCurrency Amount8;         // 8 (required, read only)
  TCurrency Amount;          // 9
  int32_t TaxCode = -1;      // 10: below 0 means the default tax code
};

// One payment of PaymentTable.
struct TPaymentRow {
  int32_t PaymentType = 0;  // column 0: the register's payment code, 0 = cash
  TCurrency Amount;         // 1
  std::string Comment;      // 2
  std::string Name;         // 3
};

// The driver's bindings: 11 entries for a position (column 1 none), 4 for a payment, 21 for the
// attributes (elements 2, 5 and 14 to 18 none).
TFieldBinding ItemRowBinding(TItemRow& row);
TFieldBinding PaymentRowBinding(TPaymentRow& row);
TFieldBinding ReceiptParamsBinding(TReceiptParams& params);

// Fill the bound destinations from row `row` (an index of dimension 2) of a table, or from the
// one-dimensional attributes array. 0 on success, 1004 on any error; then `failedColumn`, when
// given, receives the column (or element) that could not be read. The table is read in place.
int32_t ReadItemRow(const Variant& itemTable, int32_t row, const TFieldBinding& binding,
                    int32_t* failedColumn = nullptr);
int32_t ReadPaymentRow(const Variant& paymentTable, int32_t row, const TFieldBinding& binding,
                       int32_t* failedColumn = nullptr);
int32_t ReadCommonParameters(const Variant& commonParameters, const TFieldBinding& binding,
                             int32_t* failedColumn = nullptr);

}  // namespace korund
