// ite::calculate at the input guard's maximum against parsing the embedded
// rule set alone, which every calculation does first; medians of repeated
// runs in the same process, then the ratios to the parse.
//   guard_maximum: the reference zone (a 1.5 kV birail zone of 800 m, fully
//     computed) among 90 entries of 4,000 bytes, the others ignored keys.
//   guard_maximum_padded: the same, every value of the zone padded with white
//     space to 4,000 bytes, so that each read value is trimmed across 4,000
//     bytes.
//   reference_zone: the zone alone.
#include "common/json.hpp"
#include "ite/calculation.hpp"
#include "ite/rule_set.hpp"
#include "median_reporter.hpp"
#include "tests/ite/reference_zone.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int repetitions = 15;

// The reference zone, with every measurement inside its range and the visa:
// "VÉRIFIÉ", every step run.
ite::Inputs reference_zone() {
  ite::Inputs inputs = ite_testing::reference_zone();
  inputs.insert({{"measured_uveMinus", "20"}, {"measured_uvrPlus", "30"}, {"measured_uvrMinus", "8"},
                 {"measured_u1", "10"}, {"measured_u2", "30"}, {"measured_cadence", "189"},
                 {"technicalVisa", "Validé par agent qualifié"}, {"visaAgent", "J. Martin"},
                 {"visaDate", "2026-12-17"}});
  return inputs;
}

// The zone among ignored entries up to 90, every filler value 4,000 bytes
// and its key 64; `padded` pads the zone's own values to 4,000 bytes too.
ite::Inputs guard_maximum_inputs(bool padded) {
  ite::Inputs inputs = reference_zone();
  if (padded)
    for (auto& [key, text] : inputs) text += std::string(ite::max_value_bytes - text.size(), ' ');
  for (int i = 0; inputs.size() < ite::max_inputs; ++i) {
    std::string key = "observation_" + std::to_string(i);
    key.resize(ite::max_key_bytes, '_');
    inputs[key] = std::string(ite::max_value_bytes, 'x');
  }
  return inputs;
}

void check_verified(const ite::Inputs& inputs) {
  if (ite::calculate(inputs).status != "VÉRIFIÉ") throw std::logic_error("the benchmark's zone is not verified");
}

void parse_rule_set(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::parse_json(ite::rule_set_document()));
}

void calculate(benchmark::State& state, const ite::Inputs& inputs) {
  check_verified(inputs);
  for (auto _ : state) benchmark::DoNotOptimize(ite::calculate(inputs));
}

void guard_maximum(benchmark::State& state) { calculate(state, guard_maximum_inputs(false)); }
void guard_maximum_padded(benchmark::State& state) { calculate(state, guard_maximum_inputs(true)); }
void reference(benchmark::State& state) { calculate(state, reference_zone()); }

BENCHMARK(parse_rule_set)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(guard_maximum)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(guard_maximum_padded)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(reference)->Repetitions(repetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("rule set: %zu bytes; guard maximum: %zu entries of %zu bytes\n", ite::rule_set_document().size(),
              ite::max_inputs, ite::max_value_bytes);
  MedianReporter reporter;  // medians in the benchmarks' unit, microseconds
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double parse = reporter.cpu_median["parse_rule_set"];
  for (const char* name : {"guard_maximum", "guard_maximum_padded", "reference"})
    if (reporter.cpu_median.count(name) && parse > 0)
      std::printf("median CPU %s: %.1f us, %.2f x the parse alone (%.1f us)\n", name,
                  reporter.cpu_median[name], reporter.cpu_median[name] / parse, parse);
  benchmark::Shutdown();
}
