// The ITE maintenance workbook writers against their baselines, medians of
// repeated, interleaved runs in the same process:
//   releves_at_maximum: render_with_releves of the reference zone with 20
//     further readings whose every reading value is 4,000 bytes (the guard's
//     maximum), against its floor, package_of_the_answer: the entries of the
//     same answer (its sheet holding the readings) written into a ZIP, which
//     any render does; and against template_copy: the template package read
//     and written again entry by entry (inflate and deflate), the floor of a
//     render without readings. releves_5_at_maximum, the same with 5
//     readings, gives the growth from 5 to 20 (goals: at most 2 times the
//     floor, at most 4.4 times from 5 to 20).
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

std::vector<ite::Inputs> readings_at_maximum(std::size_t count = ite::maintenance::max_releves) {
  std::vector<ite::Inputs> readings(count);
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

template <std::size_t count>
void releves_at_maximum(benchmark::State& state) {
  const ite::Inputs zone = ite_testing::reference_zone();
  const ite::Calculation calculation = ite::calculate(zone);
  const std::vector<ite::Inputs> readings = readings_at_maximum(count);
  for (auto _ : state)
    benchmark::DoNotOptimize(ite::maintenance::render_with_releves(zone, calculation, readings, std::nullopt));
}

void package_of_the_answer(benchmark::State& state) {
  const ite::Inputs zone = ite_testing::reference_zone();
  const std::vector<ite::zip::Entry> entries = ite::zip::read(
      ite::maintenance::render_with_releves(zone, ite::calculate(zone), readings_at_maximum(), std::nullopt));
  for (auto _ : state) {
    ite::zip::Writer out;
    for (const ite::zip::Entry& entry : entries) out.add(entry.name, entry.data);
    benchmark::DoNotOptimize(std::move(out).finish());
  }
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
BENCHMARK(releves_at_maximum<ite::maintenance::max_releves>)
    ->Name("releves_at_maximum")
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(releves_at_maximum<5>)->Name("releves_5_at_maximum")->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(package_of_the_answer)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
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
      {{"releves_at_maximum", "package_of_the_answer"},
       {"releves_at_maximum", "template_copy"},
       {"releves_at_maximum", "releves_5_at_maximum"},
       {"collection_200", "logo_200"}});
}
