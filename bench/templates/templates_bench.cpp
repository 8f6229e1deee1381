// Rendering speed of templates against the time the rendered text takes on the wire to the
// register: 57600 bit/s, about 10 bits per byte. The target is under 1% of the wire time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/format_settings.h"
#include "templates/template_builder.h"
#include "templates/template_obj.h"

namespace korund {
namespace {

using namespace korund::test;

constexpr int32_t kRowLength = 48;
constexpr int kLines = 200;

// One line of five number columns, each formatted through an expression.
LineSpec FiveColumnLine() {
  return LineSpec{
      .Columns = {
          {.Resizable = true,
           .Length = 1,
           .HAlign = 1,
           .Fields = {Param("A", 1, "EXPR=V+1;NFD=0")}},
          {.Length = 8, .HAlign = 1, .Fields = {Param("B", 1, "EXPR=V*1;NFD=3")}},
          {.Length = 9, .HAlign = 1, .Fields = {Param("C", 1, "EXPR=V*1.2;NFD=2")}},
          {.Length = 10, .HAlign = 1, .Placement = 2, .Fields = {Param("D", 1, "EXPR=V*3;NFD=2")}},
          {.Length = 9, .HAlign = 1, .Fields = {Param("E", 1, "EXPR=(V-1)/2;ND=8;NFD=2")}}}};
}

Params LineParams(int i) {
  return {{"A", Variant(i)},
          {"B", Variant(1.5 + i)},
          {"C", Variant(99.99)},
          {"D", Variant(12.5 * i)},
          {"E", Variant(7.25)}};
}

void ReportWire(benchmark::State& state, size_t bytes, double seconds) {
  const double wireSeconds = static_cast<double>(bytes) * 10.0 / 57600.0;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["wire_ms"] = wireSeconds * 1e3;
  state.counters["pct_of_wire"] = 100.0 * seconds / wireSeconds;
}

template <class Fn>
void Run(benchmark::State& state, const Variant& tmpl, const Variant& data) {
  TFormatSettingsGuard guard;
  FormatSettings().DecimalSeparator = '.';
  size_t bytes = 0;
  double seconds = 0;
  int64_t count = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string text = RenderTemplateText(tmpl, data, kRowLength);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++count;
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  ReportWire(state, bytes, count ? seconds / static_cast<double>(count) : 0);
}

// A template of 200 lines of five columns, filled once.
void BM_Render200LineTemplate(benchmark::State& state) {
  std::vector<LineSpec> lines(kLines, FiveColumnLine());
  const Variant tmpl = MakeTemplate({{"Body", lines}});
  const Variant data = MakeData({{"Body", LineParams(7)}});
  Run<void>(state, tmpl, data);
}
BENCHMARK(BM_Render200LineTemplate)->Unit(benchmark::kMillisecond);

// A one-line section of five columns printed for 200 data rows.
void BM_Render200DataRows(benchmark::State& state) {
  const Variant tmpl = MakeTemplate({{"Line", {FiveColumnLine()}}});
  std::vector<std::pair<std::string, Params>> rows;
  for (int i = 0; i < kLines; ++i) rows.push_back({"Line", LineParams(i)});
  const Variant data = MakeData(rows);
  Run<void>(state, tmpl, data);
}
BENCHMARK(BM_Render200DataRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korund

BENCHMARK_MAIN();
