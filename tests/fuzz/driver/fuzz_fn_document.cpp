// The fiscal storage's document data as the register hands it over (hexadecimal text of the
// document's bytes), decoded into the document's date, number and fiscal sign: any content
// must end in a decoded document or EDeviceError.
#include "fuzz_support.h"
#include "protocol/device.h"

using namespace korund;

namespace {

// Answers ENQ with ACK and the two storage requests with the fuzzer's fields.
class TStoragePort : public fuzz::TFuzzPort {
 public:
  TStoragePort(fuzz::TFuzzInput& input, std::string number, std::string data)
      : fuzz::TFuzzPort(input), FNumber(std::move(number)), FData(std::move(data)) {}
  bool WriteSome(const char* data, size_t size, size_t& written) override {
    written = size;
    const std::string_view sent(data, size);
    if (sent.size() == 1 && sent[0] == kENQ) {
      FReply += kACK;
      return true;
    }
    TRequestFrame request;
    if (DecodeRequest(sent, request) != fsOk) return true;
    const bool last = !request.Fields.empty() && request.Fields[0] == "3";
    FReply += BuildReply(request.PacketID, request.Command, 0,
                         last ? TFields{"3", FNumber} : TFields{"11", FData});
    return true;
  }
  bool Purge(bool input, bool) override {
    if (input) FReply.clear();
    return true;
  }
  bool BytesWaiting(size_t& count) override {
    count = FReply.size();
    return true;
  }
  TWaitResult WaitReadable(const TDeadline&) override { return FReply.empty() ? wrError : wrReady; }
  bool ReadAvailable(char* buffer, size_t capacity, size_t& got) override {
    got = std::min(capacity, FReply.size());
    FReply.copy(buffer, got);
    FReply.erase(0, got);
    return true;
  }

 private:
  std::string FNumber, FData, FReply;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  const std::string number = input.Text(12);
  std::string document = input.Rest();
  if (mode & 1) {
    // The usual form: the bytes as upper-case hexadecimal text.
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : document) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    document = hex.substr(0, 254);
  }
  fuzz::TFuzzClock clock;
  TScopedClock scoped(clock);
  TDevice device(std::make_unique<TStoragePort>(input, number, document));
  try {
    TDateTime date;
    uint32_t num, sign;
    device.FNGetLastDocInfo(date, num, sign);
  } catch (const EDeviceError&) {
  }
  return 0;
}
