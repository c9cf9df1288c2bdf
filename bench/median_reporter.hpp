// A console reporter that also keeps the median time of each benchmark, so a
// benchmark can print its ratios against the baseline of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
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
