// A console reporter that also keeps the median time of each benchmark, so a
// benchmark can print its ratios against the baseline of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median;      // real time
  std::map<std::string, double> cpu_median;  // CPU time, steadier on a busy machine

  /// Prints the ratio of the medians of two benchmarks, when both ran.
  void print_ratio(const std::string& ours, const std::string& theirs) {
    if (median.count(ours) && median.count(theirs))
      std::printf("median %s / %s: %.2f (CPU %.2f)\n", ours.c_str(), theirs.c_str(), median[ours] / median[theirs],
                  cpu_median[ours] / cpu_median[theirs]);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        median[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpu_median[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

/// Initialises Google Benchmark with `repetitions` repetitions interleaved at
/// random, so that a burst of other work on the machine falls on every
/// benchmark alike, unless the command line sets either.
inline void initialize_interleaved(int argc, char** argv, int repetitions) {
  std::vector<char*> args(argv, argv + argc);
  std::string repeated = "--benchmark_repetitions=" + std::to_string(repetitions);
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  const auto given = [&](std::string_view flag) {
    return std::any_of(args.begin(), args.end(), [flag](const char* a) { return std::string_view(a).starts_with(flag); });
  };
  if (!given("--benchmark_repetitions")) args.push_back(repeated.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

/// Runs the registered benchmarks with `repetitions` repetitions interleaved
/// at random, unless the command line sets either, after `describe` has
/// printed what is measured; then prints the ratio of the medians of each
/// (ours, baseline) pair, of real and of CPU time.
inline void run_against_baselines(int argc, char** argv, const std::function<void()>& describe,
                                  const std::vector<std::pair<const char*, const char*>>& ratios,
                                  int repetitions = 7) {
  initialize_interleaved(argc, argv, repetitions);
  describe();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [ours, baseline] : ratios) reporter.print_ratio(ours, baseline);
  benchmark::Shutdown();
}
