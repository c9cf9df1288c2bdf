// list_projects, whose counters read the other areas' tables and parse every
// management document payload of each project, against the same listing
// without counters (the rows, the access rule, the standing and the details,
// on the same store). 200 projects with 100 management documents each, then
// the growth with the number of projects (50, 100, 200) and of documents per
// project (25, 50, 100). Medians of 10 repetitions.
#include "median_reporter.hpp"

#include "fiches_anomalie/fiches_anomalie.hpp"
#include "projects/projects.hpp"
#include "startup/database.hpp"
#include "doors/project_access.hpp"
#include "shell/app_state.hpp"

#include "common/uuid.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int repetitions = 10;

// A management document of section 105.01 with ten dated tools in its
// current version, about 1.5 KB.
std::string document_payload(int index) {
  std::string tools;
  for (int t = 0; t < 10; ++t)
    tools += fmt::format(R"({}{{"designation":"Outil {}","numero":"{}","dateValidite":"20{:02}-0{}-15"}})",
                         t ? "," : "", t, index * 10 + t, 20 + t, 1 + t % 9);
  return fmt::format(
      R"({{"section":"{}","title":"Document {}","person":null,"archived":false,"createdBy":"u",)"
      R"("createdAt":"2024-01-01T00:00:00Z","versions":[{{"id":"v","sourceId":"{}","hash":"{}","name":"a.pdf",)"
      R"("kind":"pdf","size":1000,"indice":"A","date":"2024-01-01","uploadedBy":"u","uploadedByName":"U",)"
      R"("uploadedAt":"2024-01-01T00:00:00Z","extract":{{"appareils":[{}]}}}}]}})",
      index % 2 ? "105.01" : "105.00", index, common::Uuid::v4().to_string(), std::string(64, 'a'), tools);
}

struct Fixture {
  std::unique_ptr<shell::AppState> state;

  Fixture(int projects, int documents) {
    state = std::make_unique<shell::AppState>(startup::open_database(":memory:"));
    state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute_batch(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','A','B','u','x','technician','2024-01-01T00:00:00Z')");
      sqlite::Transaction transaction(db);
      for (int p = 0; p < projects; ++p) {
        const std::string id = common::Uuid::v4().to_string();
        db.execute(
            "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
            "VALUES(?1,'Chantier',?2,'active','{\"client\":\"SNCF\",\"startDate\":\"2024-01-01\"}','u','t',?3)",
            id, std::to_string(p), fmt::format("2024-01-01T00:00:{:02}Z", p % 60));
        for (int d = 0; d < documents; ++d)
          db.execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                     common::Uuid::v4().to_string(), id, document_payload(d));
      }
      transaction.commit();
      domain::User user;
      user.id = "u";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }
};

Fixture& fixture(int projects, int documents) {
  static std::map<std::pair<int, int>, std::unique_ptr<Fixture>> made;
  auto& slot = made[{projects, documents}];
  if (!slot) slot = std::make_unique<Fixture>(projects, documents);
  return *slot;
}

// The listing without counters.
std::size_t bare_listing(shell::AppState& state) {
  return state.with_store("", [](shell::Store& store) {
    const auto now = store.clock().unix_seconds();
    std::vector<projects::Project> out;
    sqlite::Statement rows = store.connection.prepare(
        "SELECT created_by,id,name,number,company_id,status,details_json,revision FROM projects "
        "ORDER BY updated_at DESC,id");
    while (rows.step()) {
      projects::Project project;
      project.id = rows.column_text(1);
      if (!project_access::allowed(store.connection, project.id, now)) continue;
      project.created_by = rows.column_optional_text(0);
      project.name = rows.column_text(2);
      project.number = rows.column_text(3);
      project.company_id = rows.column_optional_text(4);
      project.status = rows.column_text(5);
      project.details = projects::decode(rows.column_text(6));
      project.revision = rows.column_int(7);
      project.role = project_access::authority(store.connection, project.id, false, now) ? "responsable" : "agent";
      out.push_back(std::move(project));
    }
    return out.size();
  });
}

void listing_without_counters(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(bare_listing(*f.state));
}

void list_projects(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(projects::list_projects(*f.state, &fiches_anomalie::count_listed).size());
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({200, 100})->Args({50, 100})->Args({100, 100})->Args({200, 25})->Args({200, 50});
  b->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
}

BENCHMARK(listing_without_counters)->Apply(sizes);
BENCHMARK(list_projects)->Apply(sizes);

// The medians keyed by function and arguments ("list_projects/200/100").
class SizedMedianReporter : public MedianReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        by_size[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    MedianReporter::ReportRuns(runs);
  }
  std::map<std::string, double> by_size;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SizedMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%-28s %10s %10s %8s %14s\n", "projects x documents", "bare ms", "list ms", "ratio", "us/document");
  for (const auto& [projects, documents] : std::vector<std::pair<int, int>>{{50, 100}, {100, 100}, {200, 100},
                                                                             {200, 25}, {200, 50}}) {
    const std::string suffix = fmt::format("/{}/{}", projects, documents);
    const auto bare = reporter.by_size.find("listing_without_counters" + suffix);
    const auto full = reporter.by_size.find("list_projects" + suffix);
    if (bare == reporter.by_size.end() || full == reporter.by_size.end()) continue;
    std::printf("%-28s %10.2f %10.2f %8.1f %14.2f\n", fmt::format("{} x {}", projects, documents).c_str(),
                bare->second, full->second, full->second / bare->second,
                (full->second - bare->second) * 1000.0 / (projects * documents));
  }
  benchmark::Shutdown();
}
