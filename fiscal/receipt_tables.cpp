/*
 * Reads rows of the host's item and payment tables, and the one-dimensional attributes array, into
 * typed destinations. Each list of column specs gives every column's kind, whether it is required,
 * and its integer default. A TFieldBinding maps column indexes to pointers into a TItemRow,
 * TPaymentRow or TReceiptParams. ReadColumns walks the specs in order, converts each value and
 * stores it through the binding. It turns any Exception into rcInvalidParams and reports the index
 * of the column it had reached.
 */
#include "fiscal/receipt_tables.h"

#include <stdexcept>

#include "core/array_items.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/result_codes.h"

namespace korund {
namespace {

// Kind, presence and default of one column.
struct TColumnSpec {
  uint16_t Kind;
  bool Required;
  // DefaultOf reads this only for varInteger.
  int32_t Default;  // integers only; the other kinds default to 0, empty text, false or now
};

constexpr TColumnSpec Req(uint16_t kind) {
  return {kind, true, 0};
}
constexpr TColumnSpec Opt(uint16_t kind, int32_t def = 0) {
  return {kind, false, def};
}

// 22 columns; the index in the list is the column number. Columns 10 and 13 default to -1.
const std::vector<TColumnSpec> kItemColumns = {
    Req(varString),      Opt(varString),   Opt(varString),   Req(varInteger),     Req(varCurrency),
    Req(varDouble),      Opt(varString),   Req(varCurrency), Req(varCurrency),    Req(varCurrency),
    Opt(varInteger, -1), Opt(varCurrency), Opt(varCurrency), Opt(varInteger, -1), Opt(varCurrency),
    Opt(varCurrency),    Opt(varString),   Opt(varString),   Opt(varString),      Opt(varInteger),
    Opt(varInteger),     Opt(varInteger),
};

// 5 columns; only the payment type and the amount are required.
const std::vector<TColumnSpec> kPaymentColumns = {
    Req(varInteger), Req(varCurrency), Opt(varString), Opt(varString), Opt(varString),
};

// 23 elements, indexed like the attributes array; element 21 defaults to -1.
const std::vector<TColumnSpec> kCommonElements = {
    Req(varInteger), Req(varBoolean),     Opt(varInteger), Req(varCurrency), Req(varCurrency),
    Opt(varString),  Opt(varString),      Opt(varString),  Opt(varInteger),  Opt(varInteger),
    Opt(varInteger), Opt(varDate),        Opt(varString),  Opt(varString),   Opt(varInteger),
    Opt(varString),  Opt(varString),      Opt(varString),  Opt(varString),   Opt(varString),
    Opt(varBoolean), Opt(varInteger, -1), Opt(varBoolean),
};

Variant DefaultOf(const TColumnSpec& spec) {
  switch (spec.Kind) {
    case varInteger:
      return Variant(spec.Default);
    case varDouble:
      return Variant(0.0);
    case varCurrency:
      return Variant(TCurrency{});
    case varDate:
      // The clock is read on every call, so a defaulted date is the moment that column was read.
      return Variant::Date(Clock().Now());
    case varBoolean:
      return Variant(false);
    default:
      return Variant(std::string());
  }
}

// Converts a required value to the column's kind; throws when it does not convert.
void ConvertRequired(const Variant& value, uint16_t kind, TTypedDestination& dest) {
  // Only the member matching kind is written; the others of dest keep their initial values.
  switch (kind) {
    case varInteger:
      dest.Integer = value.AsInteger();
      break;
    case varDouble:
      dest.Double = value.AsDouble();
      break;
    case varCurrency:
      dest.Currency = value.AsCurrency();
      break;
    case varDate:
      dest.Date = value.AsDate();
      break;
    case varBoolean:
      dest.Boolean = value.AsBoolean();
      break;
    default:
      dest.Text = value.AsString();
      break;
  }
}

void Store(const TFieldTarget& target, const TTypedDestination& dest) {
  // BoundEntry lets through only entries whose kind equals the spec's, so one of the six cases
  // always matches.
  switch (target.Kind) {
    case varInteger:
      *static_cast<int32_t*>(target.Target) = dest.Integer;
      break;
    case varDouble:
      *static_cast<double*>(target.Target) = dest.Double;
      break;
    case varCurrency:
      *static_cast<TCurrency*>(target.Target) = dest.Currency;
      break;
    case varDate:
      *static_cast<TDateTime*>(target.Target) = dest.Date;
      break;
    case varBoolean:
      *static_cast<bool*>(target.Target) = dest.Boolean;
      break;
    case varString:
      *static_cast<std::string*>(target.Target) = dest.Text;
      break;
    default:
      break;
  }
}

// The bound entry of a column, or null when the column is not bound.
const TFieldTarget* BoundEntry(const TFieldBinding& binding, size_t column,
                               const TColumnSpec& spec) {
  // A binding shorter than the spec list leaves the later columns unbound.
  if (column >= binding.size() || binding[column].Target == nullptr) return nullptr;
  // A kind mismatch throws std::logic_error, which the catch in ReadColumns, taking only
  // Exception, does not handle.
  if (binding[column].Kind != spec.Kind)
    throw std::logic_error("binding of column " + std::to_string(column) +
                           " does not match the column's kind");
  return &binding[column];
}

// Reads a table row (row >= 0 and twoDim) or the one-dimensional attributes array.
int32_t ReadColumns(const Variant& source, bool twoDim, int32_t row,
                    const std::vector<TColumnSpec>& specs, const TFieldBinding& binding,
                    int32_t* failedColumn) {
  // c is declared outside the try so the catch can report the column reached when something threw.
  size_t c = 0;
  try {
    // Read in place: a copy of the table for every row would make a receipt quadratic.
    const TSafeArray& array = source.Referent().Array();
    // Optional columns above this highest column index take their defaults instead of being read.
    const int32_t upper = array.HighBound(1);
    for (; c < specs.size(); ++c) {
      const TColumnSpec& spec = specs[c];
      const int32_t column = static_cast<int32_t>(c);
      const TFieldTarget* entry = BoundEntry(binding, c, spec);
      TTypedDestination dest;
      // A required column is read and converted even when unbound, so a bad required value fails
      // the whole row.
      if (spec.Required) {
        const Variant& value = twoDim ? array.At(column, row) : array.At(column);
        ConvertRequired(value, spec.Kind, dest);
      } else {
        // An unbound optional column is not read at all.
        if (!entry) continue;
        if (column > upper) {
          // A missing attribute leaves a text destination as it is.
          if (!twoDim && spec.Kind == varString) continue;
          VariantToTyped(Variant(), dest, spec.Kind, DefaultOf(spec));
        } else {
          const Variant& value = twoDim ? array.At(column, row) : array.At(column);
          VariantToTyped(value, dest, spec.Kind, DefaultOf(spec));
        }
      }
      if (entry) Store(*entry, dest);
    }
  } catch (const Exception&) {
    // Destinations stored for columns before c keep their new values.
    if (failedColumn) *failedColumn = static_cast<int32_t>(c);
    return rcInvalidParams;
  }
  return rcOk;
}

}  // namespace

TFieldBinding ItemRowBinding(TItemRow& r) {
  // Entry k binds column k. Column 1 is skipped, and columns 11 and above lie beyond the binding,
  // so they are left unbound.
  return {BindString(r.Name),         kNoField,
          BindString(r.Article),      BindInt(r.Department),
          BindCurrency(r.Price),      BindDouble(r.Quantity),
          BindString(r.DiscountName), BindCurrency(r.DiscountSum),
          BindCurrency(r.Amount8),    BindCurrency(r.Amount),
          BindInt(r.TaxCode)};
}

TFieldBinding PaymentRowBinding(TPaymentRow& r) {
  return {BindInt(r.PaymentType), BindCurrency(r.Amount), BindString(r.Comment),
          BindString(r.Name)};
}

TFieldBinding ReceiptParamsBinding(TReceiptParams& p) {
  // The 21 entries cover elements 0 to 20; elements 21 and 22 are unbound.
  return {BindInt(p.Kind),
          BindBool(p.Fiscal),
          kNoField,
          BindCurrency(p.Amount3),
          BindCurrency(p.Amount4),
          kNoField,
          BindString(p.ReceiptHeader),
          BindString(p.ReceiptFooter),
          BindInt(p.Number8),
          BindInt(p.CopyRecNum),
          BindInt(p.Number10),
          BindDate(p.CopyDate),
          BindString(p.Cashier),
          BindString(p.Text13),
          kNoField,
          kNoField,
          kNoField,
          kNoField,
          kNoField,
          BindString(p.CustomerAddress),
          BindBool(p.Flag20)};
}

int32_t ReadItemRow(const Variant& itemTable, int32_t row, const TFieldBinding& binding,
                    int32_t* failedColumn) {
  return ReadColumns(itemTable, true, row, kItemColumns, binding, failedColumn);
}

int32_t ReadPaymentRow(const Variant& paymentTable, int32_t row, const TFieldBinding& binding,
                       int32_t* failedColumn) {
  return ReadColumns(paymentTable, true, row, kPaymentColumns, binding, failedColumn);
}

int32_t ReadCommonParameters(const Variant& commonParameters, const TFieldBinding& binding,
                             int32_t* failedColumn) {
  // Row 0 is ignored, because the one-dimensional reads index by column only.
  return ReadColumns(commonParameters, false, 0, kCommonElements, binding, failedColumn);
}

}  // namespace korund
