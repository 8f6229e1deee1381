// Parse plus evaluate of typical template expressions (the field value already put in place of
// V), side by side with muparser doing the same, and the ratio of the two.
//
// "New parser" builds a parser for every expression, as the template engine does for every value
// it formats; "reused parser" keeps one and only sets new texts.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cmath>
#include <iostream>
#include <map>

#include "core/format_settings.h"
#include "expr/math_parser.h"

namespace {

struct TTemplateExpression {
  const char* Ours;
  const char* Theirs;  // the same with "," between arguments
};

const TTemplateExpression kExpressions[] = {
    {"12.5*100", "12.5*100"},
    {"roundto(12.5*1.2;-2)", "roundto(12.5*1.2,-2)"},
    {"max(12.5;0)+1", "max(12.5,0)+1"},
    {"12.5/1000", "12.5/1000"},
    {"roundto(12.5*0.18/1.18;-2)", "roundto(12.5*0.18/1.18,-2)"},
    {"12.5*3.75-1.5", "12.5*3.75-1.5"},
    {"abs(12.5-100)", "abs(12.5-100)"},
    {"(12.5+7)*2/3", "(12.5+7)*2/3"},
    {"min(12.5;50)*0.9", "min(12.5,50)*0.9"},
    {"sqrt(12.5)*2+1", "sqrt(12.5)*2+1"},
};

// muparser has no roundto; the templates need it, so it gets one.
double MuRoundTo(double value, double digit) {
  const double p = std::pow(10.0, -std::nearbyint(digit));
  return std::nearbyint(value * p) / p;
}

void Korund_NewParser(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& e : kExpressions) {
      korund::TMathParser parser;
      parser.SetExpression(e.Ours);
      benchmark::DoNotOptimize(parser.ParserResult());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::size(kExpressions));
}

void Muparser_NewParser(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& e : kExpressions) {
      mu::Parser parser;
      parser.DefineFun("roundto", MuRoundTo);
      parser.SetExpr(e.Theirs);
      benchmark::DoNotOptimize(parser.Eval());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::size(kExpressions));
}

void Korund_ReusedParser(benchmark::State& state) {
  korund::TMathParser parser;
  for (auto _ : state) {
    for (const auto& e : kExpressions) {
      parser.SetExpression(e.Ours);
      benchmark::DoNotOptimize(parser.ParserResult());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::size(kExpressions));
}

void Muparser_ReusedParser(benchmark::State& state) {
  mu::Parser parser;
  parser.DefineFun("roundto", MuRoundTo);
  for (auto _ : state) {
    for (const auto& e : kExpressions) {
      parser.SetExpr(e.Theirs);
      benchmark::DoNotOptimize(parser.Eval());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::size(kExpressions));
}

BENCHMARK(Korund_NewParser);
BENCHMARK(Muparser_NewParser);
BENCHMARK(Korund_ReusedParser);
BENCHMARK(Muparser_ReusedParser);

// Prints as usual and keeps each benchmark's CPU time per iteration for the ratios (CPU time:
// the machine is shared, and waiting for a core says nothing about either evaluator).
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration)
        FTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* kind : {"NewParser", "ReusedParser"}) {
      const auto ours = FTimes.find(std::string("Korund_") + kind);
      const auto theirs = FTimes.find(std::string("Muparser_") + kind);
      if (ours == FTimes.end() || theirs == FTimes.end() || ours->second <= 0) continue;
      std::cout << kind << ": muparser CPU time / our CPU time = " << theirs->second / ours->second
                << " (" << (theirs->second >= ours->second ? "at least as fast" : "slower")
                << ")\n";
    }
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  korund::FormatSettings().DecimalSeparator = '.';
  // Both evaluators must agree before their speed means anything.
  for (const auto& e : kExpressions) {
    korund::TMathParser ours;
    ours.SetExpression(e.Ours);
    mu::Parser theirs;
    theirs.DefineFun("roundto", MuRoundTo);
    theirs.SetExpr(e.Theirs);
    const double a = ours.ParserResult(), b = theirs.Eval();
    if (!ours.GetLastError().IsNoError() || std::fabs(a - b) > 1e-12 * std::fabs(b)) {
      std::cerr << e.Ours << ": " << a << " against " << b << "\n";
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
