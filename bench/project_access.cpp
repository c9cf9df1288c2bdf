// project_access::allowed and authority on a bound workstation holding
// 10,000 projects with their grants (and 1,000 unacknowledged creations
// without grant), against a bare "SELECT 1" prepared and stepped on the same
// connection. Each call asks about the next project in turn; the medians of
// 15 repetitions are compared.
#include "median_reporter.hpp"

#include "startup/database.hpp"
#include "doors/project_access.hpp"

#include "common/uuid.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int project_count = 10'000;
constexpr int creation_count = 1'000;
constexpr int repetitions = 15;

struct Fixture {
  sqlite::Connection db = startup::open_database(":memory:");
  std::vector<std::string> granted;
  std::vector<std::string> created;
  std::int64_t now = project_access::now();

  Fixture() {
    db.execute_batch(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES('u','A','B','u','x','admin','2024-01-01T00:00:00Z');"
        "INSERT INTO cloud_profile_binding VALUES(1,'production','i','s','6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0',"
        "'0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01','d');");
    db.execute("INSERT INTO project_access_state VALUES(1,1,?1,?2,1)", now - 10, now + 86400);
    sqlite::Transaction transaction(db);
    for (int i = 0; i < project_count + creation_count; ++i) {
      const std::string id = common::Uuid::v4().to_string();
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'N','1','active','{}','u','t','t')",
          id);
      if (i < project_count) {
        db.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,?4)", id, now - 10, now + 86400,
                   i % 2 ? "agent" : "responsable");
        granted.push_back(id);
      } else {
        db.execute(
            "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
            "VALUES(?1,?2,?2,'project','{\"baseRevision\":0}','pending','t')",
            common::Uuid::v4().to_string(), id);
        created.push_back(id);
      }
    }
    transaction.commit();
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void select_one(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.db.query_int("SELECT 1"));
}

void allowed_granted(benchmark::State& state) {
  auto& f = fixture();
  std::size_t next = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(project_access::allowed(f.db, f.granted[next++ % f.granted.size()], f.now));
}

void allowed_pending_creation(benchmark::State& state) {
  auto& f = fixture();
  std::size_t next = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(project_access::allowed(f.db, f.created[next++ % f.created.size()], f.now));
}

void authority(benchmark::State& state) {
  auto& f = fixture();
  std::size_t next = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(project_access::authority(f.db, f.granted[next++ % f.granted.size()], false, f.now));
}

BENCHMARK(select_one)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(allowed_granted)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(allowed_pending_creation)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(authority)->Repetitions(repetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  std::printf("%d projects with grants, %d unacknowledged creations\n", project_count, creation_count);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"allowed_granted", "allowed_pending_creation", "authority"})
    if (reporter.median.count(name) && reporter.median.count("select_one"))
      std::printf("median %s: %.0f ns, %.2f x SELECT 1 (%.0f ns)\n", name, reporter.median[name],
                  reporter.median[name] / reporter.median["select_one"], reporter.median["select_one"]);
  benchmark::Shutdown();
}
