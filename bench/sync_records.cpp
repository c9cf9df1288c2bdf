// The synchronisation records against nlohmann::json on the same texts, in
// one run: a maximal project payload (1,000 records, 40 details, every
// record with a full fields map) read from text, checked and written; a push
// of 32 operations near the push cap (0xFFFFF bytes) written, and its
// operations read back from their stored texts. Each benchmark is repeated;
// after the table the run prints the ratios of the medians (ours / nlohmann;
// below 1 means ours is faster).
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include "median_reporter.hpp"

#include <common/json.hpp>
#include <common/uuid.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::string filler(std::mt19937_64& random, std::size_t length) {
  static const char* words[] = {"poste ", "câble ", "relais ", "\"voie\" ", "signal ", "é", "PK 12+300 ", "n°"};
  std::string text;
  while (text.size() < length) text += words[random() % 8];
  return text;
}

sync_protocol::Project maximal_project() {
  std::mt19937_64 random(7);
  sync_protocol::Project project;
  project.name = "Chantier de renouvellement";
  project.number = "2024-117";
  project.status = "active";
  for (int i = 0; i < 38; ++i) project.details["detail" + std::to_string(i)] = filler(random, 60);
  project.details["startDate"] = "2024-03-01";
  project.details["endDate"] = "2025-06-30";
  project.company = sync_protocol::Company{common::Uuid::v4(), "Entreprise"};
  std::vector<common::Uuid> sites, installations;
  for (int i = 0; i < 1000; ++i) {
    sync_protocol::ProjectRecord record;
    record.id = common::Uuid::v4();
    if (i < 50) {
      record.kind = "site";
      sites.push_back(record.id);
    } else {
      record.kind = "installation";
      record.parent_id = sites[random() % sites.size()];
    }
    record.fields["name"] = "Poste " + std::to_string(i);
    record.fields["date"] = "2024-05-01";
    for (const char* key : {"commune", "type", "line", "track", "pk", "position", "notes"})
      record.fields[key] = filler(random, 40);
    project.records.push_back(std::move(record));
  }
  return project;
}

const std::string& project_text() {
  static const std::string text = common::to_text(sync_protocol::Payload(maximal_project()));
  return text;
}

// 32 operations of sheets whose written texts add up just under 0xFFFFF bytes.
const std::vector<sync_protocol::Operation>& push_operations() {
  static const std::vector<sync_protocol::Operation> operations = [] {
    std::mt19937_64 random(11);
    std::vector<sync_protocol::Operation> out;
    const std::size_t each = 0xFFFFF / 32;
    for (int i = 0; i < 32; ++i) {
      sync_protocol::Sheet sheet;
      sheet.title = "Fiche ITE " + std::to_string(i);
      std::size_t size = 0;
      for (int k = 0; size < each; ++k) {
        std::string value = filler(random, 200);
        size += value.size() + 16;
        sheet.inputs["input" + std::to_string(k)] = std::move(value);
      }
      sheet.result = nlohmann::json{{"verdict", "conforme"}, {"values", {1.5, 2.25, -3}}};
      sync_protocol::Operation operation;
      operation.operation_id = common::Uuid::v4();
      operation.organization_id = common::Uuid::v4();
      operation.project_id = common::Uuid::v4();
      operation.entity_id = common::Uuid::v4();
      operation.base_revision = i;
      operation.payload = std::move(sheet);
      // each written text within its 32nd of the push cap
      auto& inputs = operation.payload.get_if<sync_protocol::Sheet>()->inputs;
      while (common::to_text(operation).size() > 0xFFFFF / 32) inputs.erase(std::prev(inputs.end()));
      out.push_back(std::move(operation));
    }
    return out;
  }();
  return operations;
}

const std::vector<std::string>& operation_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const auto& operation : push_operations()) out.push_back(common::to_text(operation));
    return out;
  }();
  return texts;
}

std::int64_t push_bytes() {
  std::int64_t total = 0;
  for (const std::string& text : operation_texts()) total += static_cast<std::int64_t>(text.size());
  return total;
}

void project_read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::from_text<sync_protocol::Payload>(project_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project_text().size()));
}
void project_read_and_check(benchmark::State& state) {
  for (auto _ : state) {
    const auto payload = common::from_text<sync_protocol::Payload>(project_text());
    if (!payload.validate()) state.SkipWithError("the project should pass");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project_text().size()));
}
void project_nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(project_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project_text().size()));
}
void project_write(benchmark::State& state) {
  const auto payload = common::from_text<sync_protocol::Payload>(project_text());
  for (auto _ : state) benchmark::DoNotOptimize(common::to_text(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project_text().size()));
}
void project_nlohmann_dump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(project_text());
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * project_text().size()));
}

void push_read(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : operation_texts())
      benchmark::DoNotOptimize(common::from_text<sync_protocol::Operation>(text));
  state.SetBytesProcessed(state.iterations() * push_bytes());
}
void push_nlohmann_parse(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : operation_texts()) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(state.iterations() * push_bytes());
}
void push_write(benchmark::State& state) {
  sync_protocol::Push push;
  push.operations = push_operations();
  for (auto _ : state) benchmark::DoNotOptimize(common::to_text(push));
  state.SetBytesProcessed(state.iterations() * push_bytes());
}
void push_nlohmann_dump(benchmark::State& state) {
  nlohmann::json push = {{"operations", nlohmann::json::array()}};
  for (const std::string& text : operation_texts()) push["operations"].push_back(nlohmann::json::parse(text));
  for (auto _ : state) benchmark::DoNotOptimize(push.dump());
  state.SetBytesProcessed(state.iterations() * push_bytes());
}

constexpr int repetitions = 5;
BENCHMARK(project_read)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(project_read_and_check)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(project_nlohmann_parse)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(project_write)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(project_nlohmann_dump)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(push_read)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(push_nlohmann_parse)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(push_write)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(push_nlohmann_dump)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("project payload: %zu bytes; push: 32 operations, %lld bytes\n", project_text().size(),
              static_cast<long long>(push_bytes()));
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* ours, const char* theirs) {
    if (reporter.median.count(ours) && reporter.median.count(theirs))
      std::printf("median %s / %s: %.2f\n", ours, theirs, reporter.median[ours] / reporter.median[theirs]);
  };
  ratio("project_read", "project_nlohmann_parse");
  ratio("project_read_and_check", "project_nlohmann_parse");
  ratio("project_write", "project_nlohmann_dump");
  ratio("push_read", "push_nlohmann_parse");
  ratio("push_write", "push_nlohmann_dump");
  benchmark::Shutdown();
}
