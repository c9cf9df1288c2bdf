// The maximal VT notebook (notebook_generator.hpp) read from text, from a
// parsed value and from buffered content, and written, against nlohmann's
// parse and dump of the same text; and the fiche check over its 600 fiches
// against reading those fiches alone; and the notebook rules (the check, the
// change rule of a save by the manager and by an agent, which deep-copy, and
// the neutral form) against the strict reading of the same notebook from
// text. Each benchmark is repeated; after the
// table the run prints the ratios of the medians (below 1: ours is faster).
#include "notebook_generator.hpp"

#include "median_reporter.hpp"

#include <common/json.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace cv = sync_protocol::cahier_vt;

// The text is generated on the first call and kept for the whole run, so the reference stays valid
// and later calls cost no more than a static lookup.
const std::string& notebook_text() {
  static const std::string text = common::to_text(bench_notebook::maximal_notebook());
  return text;
}

// Gives each fiche its own text by reading the whole notebook once and writing its fiches back one
// by one. The fiche benchmarks can then read fiches without paying for the rest of the notebook.
const std::vector<std::string>& fiche_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const cv::Fiche& fiche : common::from_text<cv::CahierVt>(notebook_text()).fiches) out.push_back(common::to_text(fiche));
    return out;
  }();
  return texts;
}

void set_bytes(benchmark::State& state, std::size_t bytes) {
  // Call it after the timing loop, when state.iterations() holds the full count. Ten iterations
  // over a 3,000,000-byte text report 30,000,000 bytes, from which the library derives the
  // throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void notebook_from_text(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::from_text<cv::CahierVt>(notebook_text()));
  set_bytes(state, notebook_text().size());
}
void notebook_from_value(benchmark::State& state) {
  // Parsed before the loop, so only the conversion from value to notebook is timed. The baseline
  // it is divided by in main, notebook_nlohmann_parse, does time the parse.
  const nlohmann::json value = nlohmann::json::parse(notebook_text());
  for (auto _ : state) benchmark::DoNotOptimize(common::from_value<cv::CahierVt>(value));
  set_bytes(state, notebook_text().size());
}
void notebook_from_content(benchmark::State& state) {
  const common::Content content = common::parse_content(notebook_text());
  for (auto _ : state) benchmark::DoNotOptimize(common::from_content<cv::CahierVt>(content));
  set_bytes(state, notebook_text().size());
}
void notebook_nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(notebook_text()));
  set_bytes(state, notebook_text().size());
}
void notebook_write(benchmark::State& state) {
  const cv::CahierVt notebook = common::from_text<cv::CahierVt>(notebook_text());
  for (auto _ : state) benchmark::DoNotOptimize(common::to_text(notebook));
  set_bytes(state, notebook_text().size());
}
void notebook_nlohmann_dump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(notebook_text());
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
  set_bytes(state, notebook_text().size());
}

// Baseline of both fiche checks: the same texts in the same order, read and dropped.
void fiches_read(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : fiche_texts()) benchmark::DoNotOptimize(common::from_text<cv::Fiche>(text));
}
void fiches_read_and_check(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : fiche_texts()) {
      const cv::Fiche fiche = common::from_text<cv::Fiche>(text);
      // issue() yields something only when it finds a problem, so a fiche that fails turns the
      // benchmark into a reported error instead of a timing.
      if (fiche.issue(false)) state.SkipWithError("a fiche of the maximal notebook should pass");
    }
}
void fiches_check(benchmark::State& state) {
  // The fiches are read once before the loop, which leaves the check alone in the timing.
  const std::vector<cv::Fiche> fiches = common::from_text<cv::CahierVt>(notebook_text()).fiches;
  for (auto _ : state)
    for (const cv::Fiche& fiche : fiches) benchmark::DoNotOptimize(fiche.issue(false));
}

// A save of the maximal notebook: one pointing re-signed by its signer.
struct Save {
  // Members are initialised in declaration order: proposed and lifted are both built from stored,
  // so stored has to stay first. The constructor then edits proposed only, and stored remains the
  // state before the save.
  cv::CahierVt stored = common::from_text<cv::CahierVt>(notebook_text());
  cv::CahierVt proposed = stored;
  std::set<std::uint32_t> lifted = stored.lifted_numbers();
  Save() {
    proposed.updated_at = "2024-06-02T08:00:00.000Z";
    for (cv::Fiche& fiche : proposed.fiches)
      if (!fiche.records.empty()) {
        fiche.records.begin()->second.signed_at = "2024-06-02T08:00:00.000Z";
        // Stops after the first fiche that has records, so the save differs from the stored
        // notebook by one signing time and updated_at.
        break;
      }
  }
};

void notebook_rules(benchmark::State& state, std::uint8_t standing, const char* account) {
  const Save save;
  // Both rules must accept the save before anything is timed, since a refusal could return early
  // and give a time for only part of the work. An error set here makes the loop below run zero
  // times.
  if (auto problem = save.proposed.issue()) state.SkipWithError(problem->c_str());
  if (auto code = cv::CahierVt::change_allowed(save.proposed, &save.stored, account, standing, std::chrono::system_clock::now()))
    state.SkipWithError(code->c_str());
  for (auto _ : state) {
    // change_allowed runs this check again as its first step, so each iteration pays for it twice.
    // notebook_save_rules_manager leaves out this separate call and pays once.
    benchmark::DoNotOptimize(save.proposed.issue());
    benchmark::DoNotOptimize(
        cv::CahierVt::change_allowed(save.proposed, &save.stored, account, standing, std::chrono::system_clock::now()));
    benchmark::DoNotOptimize(save.proposed.neutralize(save.lifted));
  }
  set_bytes(state, notebook_text().size());
}
void notebook_check(benchmark::State& state) {
  const Save save;
  for (auto _ : state) benchmark::DoNotOptimize(save.proposed.issue());
}
// Drops the rule's answer without looking at it. notebook_rules tests the same save, with the same
// account and standings, before its own loop.
void notebook_change_rule(benchmark::State& state, std::uint8_t standing) {
  const Save save;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        cv::CahierVt::change_allowed(save.proposed, &save.stored, "u-4f1c", standing, std::chrono::system_clock::now()));
}
void notebook_change_rule_manager(benchmark::State& state) { notebook_change_rule(state, cv::authority::manager); }
void notebook_change_rule_agent(benchmark::State& state) { notebook_change_rule(state, cv::authority::agent); }
// What a deep copy of the notebook costs, the least the neutral form can.
void notebook_copy(benchmark::State& state) {
  const Save save;
  // The explicit construction forces a full copy on each iteration; save is const, so nothing
  // could be moved out of it.
  for (auto _ : state) benchmark::DoNotOptimize(cv::CahierVt(save.proposed));
}
void notebook_neutralize(benchmark::State& state) {
  const Save save;
  for (auto _ : state) benchmark::DoNotOptimize(save.proposed.neutralize(save.lifted));
}
void notebook_rules_manager(benchmark::State& state) { notebook_rules(state, cv::authority::manager, "u-4f1c"); }
// What a save runs: the change rule, whose first step is the check, and the
// neutral form.
void notebook_save_rules_manager(benchmark::State& state) {
  const Save save;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        cv::CahierVt::change_allowed(save.proposed, &save.stored, "u-4f1c", cv::authority::manager,
                                     std::chrono::system_clock::now()));
    benchmark::DoNotOptimize(save.proposed.neutralize(save.lifted));
  }
}
void notebook_rules_agent(benchmark::State& state) { notebook_rules(state, cv::authority::agent, "u-4f1c"); }

// Each benchmark runs five times and only the aggregates are reported, the median among them. The
// function's name is also the key that main's ratios look up, so rename both together.
#define REPEATED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
REPEATED(notebook_from_text);
REPEATED(notebook_from_value);
REPEATED(notebook_from_content);
REPEATED(notebook_nlohmann_parse);
REPEATED(notebook_write);
REPEATED(notebook_nlohmann_dump);
REPEATED(fiches_read);
REPEATED(fiches_read_and_check);
REPEATED(fiches_check);
REPEATED(notebook_check);
REPEATED(notebook_change_rule_manager);
REPEATED(notebook_change_rule_agent);
REPEATED(notebook_copy);
REPEATED(notebook_neutralize);
REPEATED(notebook_rules_manager);
REPEATED(notebook_rules_agent);
REPEATED(notebook_save_rules_manager);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Printing these sizes also builds both cached texts before any benchmark starts. Without it,
  // the first benchmark to ask for them would generate the notebook inside its timed loop.
  std::printf("maximal notebook: %zu bytes, %zu fiches\n", notebook_text().size(), fiche_texts().size());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* ours, const char* theirs) {
    // A run limited by a filter lacks some medians, and those ratios are left out. Without the
    // test, operator[] would insert a zero median and the division would be meaningless. A
    // misspelt name is skipped just as silently.
    if (reporter.median.count(ours) && reporter.median.count(theirs))
      std::printf("median %s / %s: %.2f\n", ours, theirs, reporter.median[ours] / reporter.median[theirs]);
  };
  ratio("notebook_from_text", "notebook_nlohmann_parse");
  ratio("notebook_from_value", "notebook_nlohmann_parse");
  ratio("notebook_from_content", "notebook_nlohmann_parse");
  ratio("notebook_write", "notebook_nlohmann_dump");
  // This numerator includes the reading, so it stays near or above 1, while the next ratio sets
  // the check alone against the reading. With 10 ms to read and 1 ms to check, they print about
  // 1.10 and 0.10.
  ratio("fiches_read_and_check", "fiches_read");
  ratio("fiches_check", "fiches_read");
  ratio("notebook_check", "notebook_from_text");
  ratio("notebook_change_rule_manager", "notebook_from_text");
  // Set against a plain copy rather than the reading, so the part above 1 is what neutralizing
  // costs beyond copying.
  ratio("notebook_neutralize", "notebook_copy");
  ratio("notebook_rules_manager", "notebook_from_text");
  ratio("notebook_rules_agent", "notebook_from_text");
  ratio("notebook_save_rules_manager", "notebook_from_text");
  benchmark::Shutdown();
}
