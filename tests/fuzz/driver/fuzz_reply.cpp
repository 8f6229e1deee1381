// Replies of the register from the fuzzer's bytes, well-formed or not, read by the protocol
// object command after command: every bad reply must end in EDeviceError, never in a crash, a
// hang or another exception.
#include "fuzz_support.h"
#include "protocol/device.h"

using namespace korund;

// Runs at most 12 steps while input remains, and each step picks one of 12 device calls by a byte
// modulo 12. An EDeviceError ends only its own step, so later commands run on the same device
// after a failed one. Any other exception escapes to the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  fuzz::TFuzzClock clock;
  TScopedClock scoped(clock);
  // Declared after the scoped clock, so the device is destroyed while the fuzzed clock is still
  // installed.
  TDevice device(std::make_unique<fuzz::TFuzzPort>(input));
  for (int step = 0; step < 12 && !input.Empty(); ++step) {
    try {
      switch (input.Byte() % 12) {
        case 0: {
          uint8_t fatal, document;
          uint16_t current;
          device.GetECRStatus(fatal, current, document);
          break;
        }
        case 1:
          device.GetCounterValue(input.Byte());
          break;
        case 2:
          device.GetECRInfo(input.Byte());
          break;
        case 3: {
          uint8_t type;
          std::string counter, kpk;
          uint32_t receipt, doc;
          int64_t sum, discount, margin;
          device.GetLastReceiptInfo(type, counter, receipt, doc, sum, discount, margin, kpk);
          break;
        }
        case 4:
          device.GetDayState();
          break;
        case 5: {
          TDateTime t;
          device.GetDateTime(t);
          break;
        }
        case 6:
          device.ReadSettingTableStr(input.Byte(), input.Byte());
          device.ReadSettingTableFloat(input.Byte(), input.Byte());
          break;
        case 7:
          device.FNGetInfo(input.Byte(), 0, 0);
          break;
        case 8: {
          TDateTime date;
          uint32_t number, sign;
          device.FNGetLastDocInfo(date, number, sign);
          break;
        }
        case 9:
          // A three-character command with two eight-character fields and a timeout of 15000.
          device.ExecCommand(input.Text(3), {input.Text(8), input.Text(8)}, 15000);
          break;
        case 10:
          device.GetPrinterState();
          break;
        default:
          device.GetDrawerState();
          break;
      }
    } catch (const EDeviceError&) {
      // The answer to a bad reply.
    }
    // Calls every getter at each index up to two past the data held after the step, whether the
    // step succeeded or failed, so indexes out of range are read too.
    for (size_t i = 0; i < device.Data().size() + 2; ++i) {
      (void)device.GetDataAsString(i);
      (void)device.GetDataAsInteger(i);
      (void)device.GetDataAsFloat(i);
      (void)device.GetDataAsDate(i);
      (void)device.GetDataAsTime(i);
    }
  }
  return 0;
}
