// What the driver's fuzzers share: a reader of the fuzzer's bytes, a serial line that answers
// from them without ever waiting, a clock whose sleeps return at once, and a generator of
// automation values (every kind, arrays with any bounds, by-reference chains).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/variant.h"
#include "link/port_backend.h"
#include "protocol/frame.h"

namespace korund::fuzz {

// Takes the fuzzer's bytes front to back; past the end everything reads as 0 / empty.
class TFuzzInput {
 public:
  TFuzzInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool Empty() const { return FPos >= FSize; }
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  uint32_t Number(uint32_t limit) {  // 0 .. limit - 1
    uint32_t v = Byte();
    v = (v << 8) | Byte();
    return limit == 0 ? 0 : v % limit;
  }
  int32_t Int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  double Double() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | Byte();
    double d;
    static_assert(sizeof d == sizeof bits);
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
  }
  std::string Text(size_t maxLength) {
    const size_t length = Byte() % (maxLength + 1);
    std::string s;
    while (s.size() < length && !Empty()) s += static_cast<char>(Byte());
    return s;
  }
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(FData + FPos), FSize - FPos);
    FPos = FSize;
    return s;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// A line whose register answers from the fuzzer's bytes. An ENQ gets ACK or, now and then,
// another byte; a request gets a well-formed reply echoing its identifier and command with a
// fuzzed error code and fields, or raw bytes. Nothing to read fails at once: the link never
// waits.
class TFuzzPort : public TPortBackend {
 public:
  explicit TFuzzPort(TFuzzInput& input) : FInput(input) {}

  bool Open(int) override { return FOpen = true; }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  bool ConfigureLine(const TLineSettings&) override { return true; }
  bool Purge(bool input, bool) override {
    if (input) FPending.clear();
    return true;
  }
  bool BytesWaiting(size_t& count) override {
    count = FPending.size();
    return true;
  }
  TWaitResult WaitReadable(const TDeadline&) override {
    return FPending.empty() ? wrError : wrReady;
  }
  TWaitResult WaitWritable(const TDeadline&) override { return wrReady; }
  bool ReadAvailable(char* buffer, size_t capacity, size_t& got) override {
    got = std::min(capacity, FPending.size());
    FPending.copy(buffer, got);
    FPending.erase(0, got);
    return true;
  }
  bool WriteSome(const char* data, size_t size, size_t& written) override {
    written = size;
    Answer(std::string_view(data, size));
    return true;
  }
  bool SetModemLine(TModemLine, bool) override { return true; }
  bool Drain() override { return true; }
  std::string LastError() const override { return "Ошибка линии"; }

 private:
  void Answer(std::string_view sent) {
    if (FInput.Empty()) return;
    if (sent.size() == 1 && sent[0] == kENQ) {
      const uint8_t b = FInput.Byte();
      FPending += b < 0xF0 ? kACK : static_cast<char>(b);
      return;
    }
    TRequestFrame request;
    if (DecodeRequest(sent, request) != fsOk) return;
    const uint8_t mode = FInput.Byte();
    const std::string payload = FInput.Text(mode & 0x80 ? 255 : 60);
    if (mode & 1) {
      FPending += payload;  // raw bytes, framed or not
      return;
    }
    // Fields separated by '|' in the fuzzer's bytes; the error code from the mode.
    TFields fields;
    std::string field;
    for (char c : payload) {
      if (c == '|') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    if (!field.empty()) fields.push_back(field);
    const uint8_t error = (mode & 0x0E) == 0 ? 0 : FInput.Byte();
    FPending += BuildReply(request.PacketID, request.Command, error, fields);
  }

  TFuzzInput& FInput;
  bool FOpen = false;
  std::string FPending;
};

// The process clock whose sleeps return at once and move its steady time on instead, so pauses
// cost nothing and loops bounded by a deadline still end.
class TFuzzClock : public TSystemClock {
 public:
  std::chrono::steady_clock::time_point Monotonic() override {
    return TSystemClock::Monotonic() + FSlept;
  }
  void Sleep(std::chrono::milliseconds duration) override { FSlept += duration; }

 private:
  std::chrono::milliseconds FSlept{0};
};

// Automation values of every kind the host can pass, arrays of one to three dimensions with
// any lower bounds, and by-reference values (chains of them included), whose targets live in
// `Storage` until the generator is destroyed.
class TValueGenerator {
 public:
  explicit TValueGenerator(TFuzzInput& input) : FInput(input) {}

  Variant Value(int depth = 0) {
    switch (FInput.Byte() % 16) {
      case 0:
        return Variant();
      case 1:
        return Variant::Null();
      case 2:
        return Variant(FInput.Int32());
      case 3:
        return Variant(static_cast<int16_t>(FInput.Int32()));
      case 4:
        return Variant(FInput.Byte());
      case 5:
        return Variant(FInput.Double());
      case 6:
        return Variant(FInput.Byte() % 2 == 1);
      case 7:
        return Variant(TCurrency{static_cast<int64_t>(FInput.Int32()) * 137});
      case 8:
      case 9:
        return Variant(FInput.Text(40));
      case 10:
        return Variant::Date(FInput.Double());
      case 11:
        return Variant(static_cast<float>(FInput.Double()));
      case 12:
      case 13:
        if (depth < 3) return Variant(Array(depth + 1));
        return Variant(FInput.Int32());
      case 14:
        if (depth < 4) {
          FStorage.push_back(Value(depth + 1));
          return Variant::RefVariant(&FStorage.back());
        }
        return Variant();
      default:
        return Reference();
    }
  }

  TSafeArray Array(int depth) {
    const int dims = 1 + FInput.Byte() % 3;
    std::vector<TArrayBound> bounds;
    size_t total = 1;
    for (int d = 0; d < dims; ++d) {
      TArrayBound b;
      b.Lower = static_cast<int8_t>(FInput.Byte());
      const int count = FInput.Byte() % (dims == 1 ? 24 : 12);
      b.Upper = b.Lower + count - 1;
      total *= static_cast<size_t>(count);
      bounds.push_back(b);
    }
    TSafeArray array(bounds);
    if (total == 0) return array;
    std::vector<int32_t> index(bounds.size());
    for (size_t i = 0; i < total && !FInput.Empty(); ++i) {
      size_t rest = i;
      for (size_t d = 0; d < bounds.size(); ++d) {
        const size_t count = static_cast<size_t>(bounds[d].Count());
        index[d] = bounds[d].Lower + static_cast<int32_t>(rest % count);
        rest /= count;
      }
      array.At(index) = Value(depth);
    }
    return array;
  }

 private:
  Variant Reference() {
    switch (FInput.Byte() % 5) {
      case 0:
        FInts.push_back(FInput.Int32());
        return Variant::RefInteger(&FInts.back());
      case 1:
        FDoubles.push_back(FInput.Double());
        return Variant::RefDouble(&FDoubles.back());
      case 2:
        FStrings.push_back(FInput.Text(30));
        return Variant::RefString(&FStrings.back());
      case 3:
        FDoubles.push_back(FInput.Double());
        return Variant::RefDate(&FDoubles.back());
      default:
        FShorts.push_back(static_cast<int16_t>(FInput.Byte() % 2 ? -1 : 0));
        return Variant::RefBoolean(&FShorts.back());
    }
  }

  TFuzzInput& FInput;
  std::deque<Variant> FStorage;
  std::deque<int32_t> FInts;
  std::deque<double> FDoubles;
  std::deque<std::string> FStrings;
  std::deque<int16_t> FShorts;
};

}  // namespace korund::fuzz
