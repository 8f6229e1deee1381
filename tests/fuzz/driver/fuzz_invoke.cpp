// Late-bound calls of the driver object with argument arrays from the fuzzer's bytes: any
// method (or an identifier that is none), any number of arguments of any kind, arrays of any
// shape and by-reference chains. Every call must come back with an answer, never a crash.
//
// The object's line is a fuzzed one that never waits, so Enable and the fiscal methods reach
// their register code too. Settings and the log file are left to their own target, so the
// fuzzer writes no files.
#include <vector>

#include "core/dispatch.h"
#include "fiscal/driver.h"
#include "fuzz_support.h"
#include "host/driver_class.h"

using namespace korund;

namespace {

const char* const kMethods[] = {"Init",
                                "Open",
                                "Close",
                                "Enable",
                                "Disable",
                                "CheckHealth",
                                "GetDeviceInfo",
                                "GetSettings",
                                "TaskState",
                                "GetAppProperty",
                                "OpenDay",
                                "PrintReceipt",
                                "Encash",
                                "PrintXReport",
                                "PrintExtReport",
                                "PrintZReport",
                                "PrintTemplateDocument",
                                "GetCountersInfo",
                                "GetLastDocInfo",
                                "OpenDrawer",
                                "GetFPStateInfo",
                                "GetDateTime",
                                "SetDateTime",
                                "PrintText",
                                "UploadTemplate",
                                "DownloadTemplate",
                                "PrintEGAISSubReport",
                                "PrintSettlementsCurrentStatus",
                                "PrintDocumentCopy",
                                "CheckUnsentDocuments",
                                "PrintCorrectionReceipt",
                                "NoSuchMethod"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  fuzz::TFuzzClock clock;
  TScopedClock scoped(clock);
  TDispatchPtr object(NewDriverObject());
  dynamic_cast<TDriver&>(*object.get())
      .ReplaceDevice(std::make_unique<TDevice>(std::make_unique<fuzz::TFuzzPort>(input)));

  for (int call = 0; call < 6 && !input.Empty(); ++call) {
    const uint8_t pick = input.Byte();
    DISPID id = static_cast<DISPID>(pick);
    if (pick < 0xE0) {
      const std::string name = kMethods[pick % std::size(kMethods)];
      if (object->GetIDsOfNames(&name, 1, &id) != kS_OK) id = -1;
    }
    fuzz::TValueGenerator values(input);
    std::vector<Variant> args(input.Byte() % 8);
    for (Variant& a : args) a = values.Value();
    TDispParams params{args.data(), static_cast<uint32_t>(args.size())};
    Variant result;
    TExcepInfo excep;
    const uint16_t flags = input.Byte() % 4 == 0 ? kDISPATCH_PROPERTYGET : kDISPATCH_METHOD;
    object->Invoke(id, flags, params, &result, input.Byte() % 2 ? &excep : nullptr);
  }
  return 0;
}
