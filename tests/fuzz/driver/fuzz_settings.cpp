// SetSettings with settings tables from the fuzzer's bytes: known and unknown identifiers,
// values of every kind, tables of any shape. A table the driver cannot take must be refused
// with an answer, and whatever it took must read back through GetSettings.
#include "core/dispatch.h"
#include "core/late_call.h"
#include "fuzz_support.h"
#include "host/driver_class.h"

using namespace korund;

namespace {

const char* const kSettingIDs[] = {"DefaultTimeOut",
                                   "EventLogEnabled",
                                   "MaxReceiptRowLength",
                                   "MaxSlipRowLength",
                                   "SlipRows",
                                   "HeaderText",
                                   "FooterText",
                                   "FullCutCode",
                                   "PartialCutCode",
                                   "INN",
                                   "KPP",
                                   "CutString",
                                   "PortNumber",
                                   "BaudRate",
                                   "ConnectionPwd",
                                   "Model",
                                   "DefTaxCode",
                                   "DefPrintHeader",
                                   "DefPrintFooter",
                                   "portnumber",
                                   ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  TDispatchPtr object(NewDriverObject());
  fuzz::TValueGenerator values(input);

  Variant inData;
  if (input.Byte() % 8 == 0) {
    inData = values.Value();  // not a table at all
  } else {
    const int32_t columns = input.Byte() % 4 + (input.Byte() % 4 == 0 ? 0 : 1);
    const int32_t rows = input.Byte() % 24;
    const int32_t lower = input.Byte() % 3 - 1;
    TSafeArray table({{lower, lower + columns - 1}, {0, rows - 1}});
    for (int32_t r = 0; r < rows && !input.Empty(); ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t column = table.LowBound(1) + c;
        if (c == 0 && input.Byte() % 4 != 0) {
          table.At(column, r) = Variant(kSettingIDs[input.Byte() % std::size(kSettingIDs)]);
        } else {
          table.At(column, r) = values.Value();
        }
      }
    }
    inData = MakeArray({Variant(table)});
  }
  try {
    Variant out;
    CallByName(object.get(), "SetSettings", {inData, Variant::RefVariant(&out), Variant(0)});
    Variant settings;
    CallByName(object.get(), "GetSettings",
               {Variant(), Variant::RefVariant(&settings), Variant(0)});
  } catch (const Exception&) {
    // A plain call's error: an answer, not a crash.
  }
  return 0;
}
