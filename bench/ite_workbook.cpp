// The ITE maintenance workbook writers against their baselines, medians of
// repeated, interleaved runs in the same process:
//   releves_at_maximum: render_with_releves of the reference zone with 20
//     further readings whose every reading value is 4,000 bytes (the guard's
//     maximum), against template_copy: the template package read and
//     written again entry by entry (inflate and deflate), which every render
//     does at least once.
//   collection_200: render_collection of 200 zones, against logo_200: 200
//     calls of render_logo, one per zone.
#include "ite/maintenance.hpp"
#include "ite/zip_package.hpp"
#include "median_reporter.hpp"
#include "tests/ite/reference_zone.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

std::vector<ite::Inputs> readings_at_maximum() {
  std::vector<ite::Inputs> readings(ite::maintenance::max_releves);
  for (ite::Inputs& reading : readings)
    for (const auto& [row, input] : ite::maintenance::releve_rows()) reading[input] = std::string(ite::max_value_bytes, 'x');
  return readings;
}

void template_copy(benchmark::State& state) {
  for (auto _ : state) {
    ite::zip::Writer out;
    for (const ite::zip::Entry& entry : ite::zip::read(ite::maintenance::template_package())) out.add(entry.name, entry.data);
    benchmark::DoNotOptimize(std::move(out).finish());
  }
}

void releves_at_maximum(benchmark::State& state) {
  const ite::Inputs zone = ite_testing::reference_zone();
  const ite::Calculation calculation = ite::calculate(zone);
  const std::vector<ite::Inputs> readings = readings_at_maximum();
  for (auto _ : state)
    benchmark::DoNotOptimize(ite::maintenance::render_with_releves(zone, calculation, readings, std::nullopt));
}

std::vector<std::pair<ite::Inputs, ite::Calculation>> zones(std::size_t count) {
  std::vector<std::pair<ite::Inputs, ite::Calculation>> out;
  for (std::size_t n = 0; n < count; ++n) {
    ite::Inputs zone = ite_testing::reference_zone();
    zone["zone"] = "Z" + std::to_string(n);
    out.emplace_back(zone, ite::calculate(zone));
  }
  return out;
}

void collection_200(benchmark::State& state) {
  const auto all = zones(200);
  for (auto _ : state) benchmark::DoNotOptimize(ite::maintenance::render_collection(all));
}

void logo_200(benchmark::State& state) {
  const auto all = zones(200);
  for (auto _ : state)
    for (const auto& [inputs, calculation] : all)
      benchmark::DoNotOptimize(ite::maintenance::render_logo(inputs, calculation, std::nullopt));
}

BENCHMARK(template_copy)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(releves_at_maximum)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(collection_200)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(logo_200)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("template: %zu bytes; 20 readings of %zu rows at %zu bytes a value\n",
                    ite::maintenance::template_package().size(), ite::maintenance::releve_rows().size(),
                    ite::max_value_bytes);
      },
      {{"releves_at_maximum", "template_copy"}, {"collection_200", "logo_200"}});
}
