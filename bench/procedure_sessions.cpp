// Execution sessions against what they cannot avoid doing:
// - a save of a record at the 850,000-byte cap on a bound workstation (the
//   row, the history and the outbox each get a copy) against three plain
//   INSERTs of the same text in one transaction, beside the floor of the
//   save (its strict check alone, its three writes alone);
// - the list of 200 such sessions against reading their 200 payloads.
// Medians of 5 repetitions, interleaved.
#include "outbox_fixture.hpp"

#include "procedure_cache/store.hpp"
#include "procedure_sessions/sessions.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

using nlohmann::json;
using outbox_fixture::project;
using procedure_sessions::ProcedureSession;

constexpr std::int64_t now = 1'750'000'000;
constexpr std::size_t listed_sessions = 200;

json procedure_document() {
  json measurement = {{"id", "mesure"}, {"kind", "measurement"}, {"text", "Mesurer la tension"},
                      {"review", "verifie"}, {"rows", json::array()}};
  measurement["measurement"] = {{"unit", "V"},      {"precision", 1},         {"lower", "10.0"},
                                {"upper", "14.0"},  {"lowerInclusive", true}, {"upperInclusive", true},
                                {"approved", true}, {"provenance", "MO 1"},   {"ruleVersion", "1"}};
  return {{"schemaVersion", 1},         {"procedureId", "proc-1"},  {"revisionId", "rev-1"},
          {"reference", "MO 0001"},     {"title", "Contrôle"},     {"version", "A"},
          {"owner", "Maintenance"},     {"rightsVerified", true},  {"distribution", "global"},
          {"family", "Essais"},         {"effectiveAt", "2024-01-01T00:00:00Z"}, {"source", nullptr},
          {"sections", json::array({{{"id", "s1"}, {"title", "Mesures"}, {"blocks", json::array({measurement})}}})}};
}

domain::User technician() {
  domain::User user;
  user.id = "admin";
  user.role = domain::Role::technician;
  return user;
}

/// A bound profile with a cached catalogue of rev-1, granted its project.
sqlite::Connection profile() {
  sqlite::Connection db = outbox_fixture::bound_database();
  db.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", project, now - 10, now + 3600);
  procedure_cache::put_catalog(
      db, {{"checkedAt", "2025-06-15T14:00:00Z"}, {"items", {{{"id", "rev-1"}, {"state", "published"}}}}});
  db.execute("INSERT INTO procedure_document_cache VALUES('rev-1','proc-1',x'00',?1)",
             common::write_json(procedure_document()));
  return db;
}

/// `session` with PDF evidence on the measurement that brings its compact
/// text just under the record cap.
ProcedureSession at_the_cap(ProcedureSession session) {
  auto attach = [&](std::size_t bytes) {
    std::string file = "%PDF-" + std::string(bytes - 5, 'x');
    session.evidence.push_back({"e" + std::to_string(session.evidence.size()), "mesure", "releve.pdf",
                                "application/pdf", common::sha256_hex(file), common::base64_encode(file)});
  };
  attach(290'000);
  attach(290'000);
  const std::size_t left = ProcedureSession::max_text_bytes - common::to_text(session).size();
  attach((left - 200) / 4 * 3);
  return session;
}

struct Saving {
  sqlite::Connection db = profile();
  json started = procedure_sessions::start(db, technician(), {project, "rev-1", "Relais", "Poste"}, now);
  ProcedureSession record = at_the_cap(common::from_value<ProcedureSession>(started["session"]));
  std::int64_t revision = 1;
};

void save_at_the_cap(benchmark::State& state) {
  Saving saving;
  std::printf("record: %zu bytes\n", common::to_text(saving.record).size());
  for (auto _ : state) {
    // The command moves the record it has read from its argument in.
    state.PauseTiming();
    ProcedureSession proposed = saving.record;
    state.ResumeTiming();
    benchmark::DoNotOptimize(procedure_sessions::save(saving.db, technician(), saving.started["id"].get<std::string>(),
                                                      saving.revision, std::move(proposed), now));
    ++saving.revision;
  }
}

void three_plain_inserts(benchmark::State& state) {
  Saving saving;
  const std::string text = common::to_text(saving.record);
  saving.db.execute("CREATE TABLE copies(id INTEGER PRIMARY KEY, payload TEXT NOT NULL)");
  for (auto _ : state) {
    sqlite::Transaction transaction(saving.db);
    for (int copy = 0; copy < 3; ++copy) saving.db.execute("INSERT INTO copies(payload) VALUES(?1)", text);
    transaction.commit();
  }
}

// The floor of the save, each part timed alone: the record's one strict
// check, and its three writes (the row, the history, the outbox operation)
// of the same text in one transaction.
void strict_check_alone(benchmark::State& state) {
  const Saving saving;
  for (auto _ : state) benchmark::DoNotOptimize(saving.record.valid());
}

void three_writes_alone(benchmark::State& state) {
  Saving saving;
  const std::string text = common::to_text(saving.record);
  const std::string id = saving.started["id"].get<std::string>();
  for (auto _ : state) {
    sqlite::Transaction transaction(saving.db);
    ++saving.revision;
    saving.db.execute("UPDATE procedure_sessions SET revision=?2,payload=?3 WHERE id=?1", id, saving.revision, text);
    saving.db.execute("INSERT INTO procedure_session_events VALUES(?1,?2,?3,?4,'t')", common::Uuid::v4().to_string(), id,
                      saving.revision, text);
    saving.db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?3,'procedure_session',?4,'pending','t')",
        common::Uuid::v4().to_string(), id, project, text);
    transaction.commit();
  }
}

/// 200 sessions at the cap in the project, written straight to the table.
sqlite::Connection listed_profile() {
  Saving saving;
  const std::string text = common::to_text(saving.record);
  sqlite::Transaction transaction(saving.db);
  for (std::size_t i = 1; i < listed_sessions; ++i)
    saving.db.execute("INSERT INTO procedure_sessions VALUES(?1,?2,1,?3,?4)", common::Uuid::v4().to_string(), project,
                      text, "2026-01-01T00:00:00+00:00");
  saving.db.execute("UPDATE procedure_sessions SET payload=?1", text);
  transaction.commit();
  return std::move(saving.db);
}

void list_sessions(benchmark::State& state) {
  const sqlite::Connection db = listed_profile();
  for (auto _ : state) benchmark::DoNotOptimize(procedure_sessions::list(db, project, now));
}

void read_payloads(benchmark::State& state) {
  const sqlite::Connection db = listed_profile();
  for (auto _ : state) {
    auto statement = db.prepare("SELECT payload FROM procedure_sessions WHERE project_id=?1 ORDER BY updated_at DESC");
    statement.bind(1, project);
    std::size_t bytes = 0;
    while (statement.step()) bytes += statement.column_text(0).size();
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(save_at_the_cap)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(three_plain_inserts)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(strict_check_alone)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(three_writes_alone)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(list_sessions)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(read_payloads)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  outbox_fixture::run_five_against_baselines(
      argc, argv, [] { std::printf("goals: save_at_the_cap ≤ 1.5× three_plain_inserts; list_sessions ≤ 1.5×\n"); },
      {{"save_at_the_cap", "three_plain_inserts"},
       {"strict_check_alone", "three_plain_inserts"},
       {"three_writes_alone", "three_plain_inserts"},
       {"list_sessions", "read_payloads"}});
}
