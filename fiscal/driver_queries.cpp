// Reading the register without printing: counters, state flags, the last document, the clock.
#include <vector>

#include "core/result_codes.h"
#include "fiscal/driver.h"

namespace korund {
namespace {

// One payment kind of the register with its counters.
struct TPaymentData {
  // Num is the payment kind's row, 0..15, in setting table 32; each counter reply holds that
  // kind's value in field Num + 1.
  uint8_t Num = 0;
  std::string Name;
  uint32_t SalesCount = 0;
  uint32_t RefundsCount = 0;
  TCurrency SalesSum;
  TCurrency RefundsSum;
};

// A decimal reply field as currency, rounded to the nearest unit, ties to even; a field beyond
// the currency's range raises the device layer's error instead of wrapping.
TCurrency FieldCurrency(const TDevice& device, size_t field) {
  return TCurrency{device.GetDataAsMoney(field)};
}

// Sums of reply fields: a total beyond the currency's range is a reply the driver cannot use.
TCurrency Add(TCurrency a, TCurrency b) {
  // Any std::exception from AddCurrency, overflow included, is rethrown as EDeviceError with
  // kBadReplyMessage, so callers see a single bad-reply error.
  try {
    return AddCurrency(a, b);
  } catch (const std::exception&) {
    throw EDeviceError(kBadReplyMessage);
  }
}

// Same rule as Add: a difference out of range becomes the bad-reply error.
TCurrency Subtract(TCurrency a, TCurrency b) {
  try {
    return SubtractCurrency(a, b);
  } catch (const std::exception&) {
    throw EDeviceError(kBadReplyMessage);
  }
}

Variant FieldCount(const TDevice& device, size_t field) {
  // The integer field is narrowed to 32 bits unsigned before being wrapped as a LongWord.
  return Variant::LongWord(static_cast<uint32_t>(device.GetDataAsInteger(field)));
}

bool Bit(unsigned value, int bit) {
  // Bit 0 is the lowest: Bit(8, 3) is true and Bit(8, 2) is false.
  return ((value >> bit) & 1u) != 0;
}

}  // namespace

int32_t TDriver::GetCountersInfo(Variant& countersTable, Variant& paymentTable,
                                 std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    std::vector<TPaymentData> kinds;
    for (uint8_t k = 0; k <= 15; ++k) {
      // Each of rows 0..15 of table 32 names a payment kind; a name that is empty after trimming
      // control characters marks an unused row, which is skipped.
      const std::string name = TrimControls(FDevice->ReadSettingTableStr(32, k));
      if (name.empty()) continue;
      TPaymentData kind;
      kind.Num = k;
      kind.Name = name;
      kinds.push_back(kind);
    }
    TCurrency sales, refunds;
    // Each GetCounterValue reply is read out completely before the next call: sums come from
    // counters 3 and 5, counts from 4 and 6, each kind at field Num + 1.
    FDevice->GetCounterValue(3);
    for (auto& kind : kinds) {
      kind.SalesSum = FieldCurrency(*FDevice, kind.Num + 1u);
      sales = Add(sales, kind.SalesSum);
    }
    FDevice->GetCounterValue(5);
    for (auto& kind : kinds) {
      kind.RefundsSum = FieldCurrency(*FDevice, kind.Num + 1u);
      refunds = Add(refunds, kind.RefundsSum);
    }
    FDevice->GetCounterValue(4);
    for (auto& kind : kinds)
      kind.SalesCount = static_cast<uint32_t>(FDevice->GetDataAsInteger(kind.Num + 1u));
    FDevice->GetCounterValue(6);
    for (auto& kind : kinds)
      kind.RefundsCount = static_cast<uint32_t>(FDevice->GetDataAsInteger(kind.Num + 1u));

    TSafeArray payments = TSafeArray::Table(5, static_cast<int32_t>(kinds.size()));
    for (int32_t r = 0; r < static_cast<int32_t>(kinds.size()); ++r) {
      const TPaymentData& kind = kinds[static_cast<size_t>(r)];
      payments.At(0, r) = Variant(kind.Num);
      payments.At(1, r) = Variant(kind.Name);
      // Column 2 is sales and refunds counted together; the two 32-bit counts add with unsigned
      // wraparound.
      payments.At(2, r) = Variant::LongWord(kind.SalesCount + kind.RefundsCount);
      payments.At(3, r) = Variant(kind.SalesSum);
      payments.At(4, r) = Variant(kind.RefundsSum);
    }

    // Twenty slots, of which 2 and 7 to 10 are left as default Variants. With sales of 1000 and
    // refunds of 200, slot 0 gets 800 and slot 1 gets 1200.
    TSafeArray counters = TSafeArray::Vector(20);
    counters.At(0) = Variant(Subtract(sales, refunds));
    counters.At(1) = Variant(Add(sales, refunds));
    counters.At(5) = Variant(sales);
    counters.At(6) = Variant(refunds);
    FDevice->GetCounterValue(7);
    // From counter 7, fields 1 and 2 go to slots 3 and 4, while field 6 goes to slot 15 and field
    // 5 to slot 16.
    counters.At(3) = FieldCount(*FDevice, 1);
    counters.At(4) = FieldCount(*FDevice, 2);
    counters.At(15) = FieldCount(*FDevice, 6);
    counters.At(16) = FieldCount(*FDevice, 5);
    FDevice->GetCounterValue(8);
    // Fields 4 and 3 of counter 8 fill slots 17 and 18 in that order; counter 9 fills slots 11 to
    // 14 from fields 1, 3, 2 and 4; slot 19 comes from GetECRInfo(7).
    counters.At(17) = Variant(FieldCurrency(*FDevice, 4));
    counters.At(18) = Variant(FieldCurrency(*FDevice, 3));
    FDevice->GetCounterValue(9);
    counters.At(11) = Variant(FieldCurrency(*FDevice, 1));
    counters.At(12) = Variant(FieldCurrency(*FDevice, 3));
    counters.At(13) = Variant(FieldCurrency(*FDevice, 2));
    counters.At(14) = Variant(FieldCurrency(*FDevice, 4));
    FDevice->GetECRInfo(7);
    counters.At(19) = Variant(FieldCurrency(*FDevice, 1));

    countersTable = Variant(std::move(counters));
    paymentTable = Variant(std::move(payments));
    return rcOk;
  });
}

int32_t TDriver::GetFPStateInfo(TFPStateInfo& state, std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    uint8_t fatal = 0, document = 0;
    uint16_t current = 0;
    FDevice->GetECRStatus(fatal, current, document);
    // FPState is 2 when any document flag is set, else 0. DayState tests bit 3 of current first: 8
    // gives 2, 4 gives 0 and 0 gives 1.
    state.FPState = document != 0 ? 2 : 0;
    state.DayState = Bit(current, 3) ? 2 : (Bit(current, 2) ? 0 : 1);
    state.FMState = 0;
    state.EKLZState = 0;
    // The first match wins: fatal bit 6 gives 1 even when current bit 4 or 5 is set, and bit 4
    // gives 4 before bit 5 can give 3.
    if (Bit(fatal, 6))
      state.FNState = 1;
    else if (Bit(current, 4))
      state.FNState = 4;
    else if (Bit(current, 5))
      state.FNState = 3;
    else
      state.FNState = 0;
    // KeyState, JrnState and SlpEmpty are not written here and keep whatever the caller's record
    // held.
    const uint8_t printer = FDevice->GetPrinterState();
    state.RecState = Bit(printer, 1) ? 1 : 0;
    state.CoverOpen = Bit(printer, 2) ? 1 : 0;
    state.DrawerState = FDevice->GetDrawerState();
    FDevice->GetECRInfo(1);
    state.SerialNumber = FDevice->GetDataAsString(1);
    return rcOk;
  });
}

int32_t TDriver::GetLastDocInfo(TDocumentResult& doc, int32_t& recType, TCurrency& recSum,
                                std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    // Numbers are filled first with the true flag, then the last receipt's type and sum are read;
    // the reply's other values go unused.
    FillDocumentNumbers(doc, true);
    uint8_t type = 0;
    std::string operCounter, kpk;
    uint32_t recNumber = 0, docNumber = 0;
    int64_t sum = 0, discount = 0, margin = 0;
    FDevice->GetLastReceiptInfo(type, operCounter, recNumber, docNumber, sum, discount, margin,
                                kpk);
    recSum = TCurrency{sum};
    // Register types 2 to 5 map to 0 to 3, types 6 and 7 keep their value, and any other type
    // reports -1.
    switch (type) {
      case 2:
        recType = 0;
        break;
      case 3:
        recType = 1;
        break;
      case 4:
        recType = 2;
        break;
      case 5:
        recType = 3;
        break;
      case 6:
        recType = 6;
        break;
      case 7:
        recType = 7;
        break;
      default:
        recType = -1;
        break;
    }
    return rcOk;
  });
}

int32_t TDriver::GetDateTime(TDateTime& fpDate, std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    FDevice->GetDateTime(fpDate);
    return rcOk;
  });
}

int32_t TDriver::SetDateTime(TDateTime fpDate, std::string& resultDescription) {
  return Hook(resultDescription, [&] {
    FDevice->SetDateTime(fpDate);
    return rcOk;
  });
}

}  // namespace korund
