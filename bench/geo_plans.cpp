// The geo plan store on plans of 10,000 objects near 8,000,000 bytes of
// text: a save as the next revision (the write guard, the document's rules
// with every evidence's source looked up, the row, its packed history, the
// audit event) against one strict reading and compact writing of the same
// text; and the listing of 50 such plans against reading and writing their
// 50 texts. Medians of 7 repetitions interleaved at random; the run prints
// the ratios (goals: the save at most 2x, the listing at most 1.5x).
#include "median_reporter.hpp"

#include "startup/database.hpp"
#include "domain/user.hpp"
#include "geo/plans.hpp"

#include "common/json.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

using nlohmann::json;

constexpr const char* project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";
constexpr const char* source = "5e6f7a8b-9c0d-4e1f-8a2b-3c4d5e6f7a8b";
constexpr std::int64_t now = 1'750'000'000;

// Tracks first, then objects on them, each citing the stored source, padded
// to just under the cap once stamped.
json plan(const std::string& id) {
  json objects = json::array();
  for (int i = 0; i < 10'000; ++i) {
    const bool track = i < 200;
    const int metres = 12'000 + i * 37;
    const std::string pk = std::to_string(metres / 1000) + "+" + std::to_string(1000 + metres % 1000).substr(1);
    objects.push_back({{"id", "o" + std::to_string(i)},
                       {"kind", track ? "track" : "signal"},
                       {"label", "Objet " + std::to_string(i) + std::string(200, 'l')},
                       {"trackId", track ? json(nullptr) : json("o" + std::to_string(i % 200))},
                       {"axis", "LGV"},
                       {"pk", pk},
                       {"pkMetres", metres},
                       {"x", 100 + i % 1000},
                       {"y", 180.5},
                       {"x2", 1200},
                       {"y2", 180},
                       {"dx", 0},
                       {"dy", -12.25},
                       {"hidden", false},
                       {"decision", "accepted"},
                       {"evidence", json::array({{{"sourceId", source}, {"page", 1 + i % 7}, {"raw", "PK " + pk}}})},
                       {"warnings", json::array({"à vérifier"})}});
  }
  json document{{"schema", 1},        {"id", id},           {"projectId", project},
                {"name", "Situation"}, {"revision", 0},      {"shared", false},
                {"archived", false},   {"objects", objects}, {"sources", json::array()},
                {"author", "Anne Martin"}, {"updatedAt", "2026-12-19T20:00:00.123456789+00:00"}};
  const std::size_t size = common::write_json(document).size();
  document["notes"] = std::string(geo::max_document_bytes - 200 - size, 'n');
  return document;
}

sqlite::Connection store() {
  sqlite::Connection db = startup::open_database(":memory:");
  db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES"
             "('id-admin','Anne','Martin','admin','x','admin','2024-01-01T00:00:00+00:00')");
  db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
             "VALUES(?1,'Chantier','P-1','active','{}','id-admin','t','t')",
             project);
  db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf','00','pdf',x'00')",
             source, project);
  return db;
}

domain::User user() {
  domain::User made;
  made.id = "id-admin";
  made.first_name = "Anne";
  made.last_name = "Martin";
  made.role = domain::Role::admin;
  return made;
}

const std::string& plan_text() {
  static const std::string text = common::write_json(plan("plan-0"));
  return text;
}

void save_next_revision(benchmark::State& state) {
  sqlite::Connection db = store();
  std::int64_t revision = 0;
  for (auto _ : state) {
    // The command door hands over the plan it parsed from the request, not
    // timed: parsed here too, since a copy lays the tree out otherwise.
    state.PauseTiming();
    json sent = common::parse_json(plan_text());
    sent["revision"] = revision;
    state.ResumeTiming();
    benchmark::DoNotOptimize(geo::save(db, user(), std::move(sent), "op-" + std::to_string(revision), now));
    ++revision;
  }
}
void read_and_write_plan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::write_json(common::parse_json(plan_text())));
}

constexpr int listed = 50;

void list_plans(benchmark::State& state) {
  sqlite::Connection db = store();
  json document = common::parse_json(plan_text());
  for (int i = 0; i < listed; ++i) {
    document["id"] = "plan-" + std::to_string(i);
    geo::save(db, user(), document, "op-" + std::to_string(i), now);
  }
  // The listing writes the command's answer itself.
  for (auto _ : state) benchmark::DoNotOptimize(geo::live_plans(db, project, now));
}
void read_and_write_plans(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < listed; ++i) benchmark::DoNotOptimize(common::write_json(common::parse_json(plan_text())));
}

BENCHMARK(save_next_revision)->Unit(benchmark::kMillisecond);
BENCHMARK(read_and_write_plan)->Unit(benchmark::kMillisecond);
BENCHMARK(list_plans)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(read_and_write_plans)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] { std::printf("plan: %zu bytes, 10,000 objects; listing: %d such plans\n", plan_text().size(), listed); },
      {{"save_next_revision", "read_and_write_plan"}, {"list_plans", "read_and_write_plans"}});
}
