// One "00" exchange of the driver's protocol object against the virtual register, with and
// without the wire time of 57600 bit/s. Reports what the driver (and the pseudo-terminal)
// add over the ideal time of the bytes on the wire: ENQ, ACK, the request and the reply.
#include <benchmark/benchmark.h>

#include <chrono>

#include "emulator/test_register.h"
#include "protocol/device.h"
#include "protocol/frame.h"

namespace korund {
namespace {

void ExchangeStatus(benchmark::State& state) {
  const int speed = static_cast<int>(state.range(0));
  TTestRegister reg;
  reg.Server().SetWireSpeed(speed);
  TDevice device;
  device.SetPortNumber(reg.PortNumber());
  device.Enable();
  device.StartSeans();

  uint8_t fatal = 0, document = 0;
  uint16_t current = 0;
  const size_t bytes = 2 + BuildRequest("ZQXW", 0x21, "00", {}).size() +
                       BuildReply(0x21, "00", 0, {"0", "1", "0"}).size();
  const double idealUs = speed > 0 ? bytes * 10.0 * 1e6 / speed : 0.0;

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    device.GetECRStatus(fatal, current, document);
    benchmark::DoNotOptimize(current);
  }
  const double totalUs =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  const double perExchangeUs = totalUs / static_cast<double>(state.iterations());
  state.counters["wire_us"] = idealUs;
  state.counters["exchange_us"] = perExchangeUs;
  state.counters["overhead_us"] = perExchangeUs - idealUs;
}

BENCHMARK(ExchangeStatus)->Arg(57600)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace korund

BENCHMARK_MAIN();
