// The synchronisation status read, polled every 5 s by the front end, over
// 10,000 unsettled operations (1,000 chunks rejected as purged, each with
// its repair hint, and 500 open conflicts with their bases) beside 1,000
// settled ones, against selecting the same rows and writing them as JSON;
// goal 2×. Medians of 5 repetitions, interleaved.
#include "outbox_fixture.hpp"

#include "journal/business_sync.hpp"
#include "sync/accepted/conflicts.hpp"
#include "doors/project_access.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

namespace geo = sync_protocol::geo;
using outbox_fixture::organization;
using outbox_fixture::project;

// Every call draws a fresh operation id, and the default entity argument is evaluated again at
// each call, so sheets built without an entity never share one. Both fixture ids are dereferenced
// straight after parsing, so organization and project must stay valid UUID texts.
sync_protocol::Operation operation_of(sync_protocol::Payload payload, common::Uuid entity = common::Uuid::v4()) {
  sync_protocol::Operation operation;
  operation.operation_id = common::Uuid::v4();
  operation.organization_id = *common::Uuid::parse(organization);
  operation.project_id = *common::Uuid::parse(project);
  operation.entity_id = entity;
  operation.payload = std::move(payload);
  return operation;
}

// The 1,000-character result gives each sheet a body of about 1 kB, so parsing and writing the
// conflicts handles texts of some size, not just ids.
sync_protocol::Payload sheet_of(const std::string& title) {
  sync_protocol::Sheet sheet;
  sheet.title = title;
  sheet.result = std::string(1'000, 'x');
  return sheet;
}

// Adds one outbox row with the whole operation serialised as its request. Without a receipt the
// column is NULL, as for the accepted and pending rows.
void append(sqlite::Connection& db, const sync_protocol::Operation& operation, const char* status,
            const std::optional<std::string>& receipt = std::nullopt) {
  db.execute_cached(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,'t')",
      operation.operation_id.to_string(), operation.entity_id.to_string(), project, operation.payload.kind(),
      common::to_text(operation), status, receipt);
}

// Fills the database on the first call and hands the same connection to both benchmarks, so they
// read identical rows. Neither writes to it, which keeps the counts checked in status_read true
// from one repetition to the next.
sqlite::Connection& built_journal() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = outbox_fixture::bound_database();
    sqlite::Transaction transaction(made);
    const std::int64_t now = project_access::now();
    // The grant was issued 10 before the current time and expires 86,400 after it, so it is in
    // force while the benchmarks run.
    made.execute(
        "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
        "VALUES(?1,1,1,?2,?3,NULL)",
        project, now - 10, now + 86'400);
    for (int i = 0; i < 1'000; ++i) append(made, operation_of(sheet_of("Réglée")), "accepted");
    // The bytes and their hash are computed once and shared, while each chunk below names a new
    // source UUID, giving 1,000 distinct sources with equal content.
    const std::vector<std::uint8_t> bytes(1'000, 0x5a);
    const std::string sha256 = common::sha256_hex(outbox_fixture::text_of(bytes));
    for (int i = 0; i < 1'000; ++i) {
      auto chunk = *geo::cut_chunk({common::Uuid::v4(), "plan.pdf", sha256, "pdf"}, bytes, 0);
      // A chunk supplies its own entity id, so the operation takes that one instead of a random
      // one.
      append(made, operation_of(chunk, chunk.entity()), "rejected", R"({"code":"source_purged"})");
    }
    for (int i = 0; i < 500; ++i) {
      const auto operation = operation_of(sheet_of("Locale"));
      append(made, operation, "conflict", R"({"code":null,"status":"conflict"})");
      // The base carries the entity id of the conflicting operation, which is what the join in
      // select_as_json matches on. Its title differs from the local sheet's, so the two sides of
      // the conflict are not equal.
      sync_protocol::State state;
      state.entity_id = operation.entity_id;
      state.project_id = operation.project_id;
      state.revision = 3;
      state.payload = sheet_of("Distante");
      state.accepted_at = "2026-01-01T00:00:00Z";
      made.execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('sheet',?1,?2)",
                   operation.entity_id.to_string(), common::to_text(state));
      made.execute(
          "INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES(?1,?2,?3,'revision_conflict')",
          operation.operation_id.to_string(), operation.entity_id.to_string(), common::to_text(operation));
    }
    // These bring the unsettled rows to 10,000: 1,000 rejected, 500 in conflict and 8,500 pending.
    // Changing one of these loops means changing the sizes expected in status_read.
    for (int i = 0; i < 8'500; ++i) append(made, operation_of(sheet_of("En attente")), "pending");
    transaction.commit();
    return made;
  }();
  return db;
}

void status_read(benchmark::State& state) {
  // Fetched before the loop, so building the journal is not timed.
  const sqlite::Connection& db = built_journal();
  for (auto _ : state) {
    nlohmann::json status = journal::status(db);
    status["conflicts"] = business_sync::conflicts(db);
    status["reconciliationRequired"] = business_sync::waiting_restorations(db);
    // The outbox holds 11,000 rows; 10,000 here shows that the accepted ones were left out.
    if (status["operations"].size() != 10'000 || status["conflicts"].size() != 500)
      state.SkipWithError("10,000 operations and 500 conflicts expected");
    benchmark::DoNotOptimize(common::write_json(status));
  }
}

void select_as_json(benchmark::State& state) {
  const sqlite::Connection& db = built_journal();
  for (auto _ : state) {
    nlohmann::json rows = nlohmann::json::array();
    // Prepared inside the loop, so preparing the statement counts in the baseline. Of the five
    // statuses listed, the journal holds pending, conflict and rejected.
    sqlite::Statement operations = db.prepare(
        "SELECT operation_id,entity_id,kind,status,receipt_json,project_id FROM sync_outbox "
        "WHERE status IN('pending','conflict','blocked','quarantined','rejected') ORDER BY sequence");
    while (operations.step())
      rows.push_back({{"operationId", operations.column_text(0)},
                      {"entityId", operations.column_text(1)},
                      {"kind", operations.column_text(2)},
                      {"status", operations.column_text(3)},
                      {"receipt", operations.column_optional_text(4).value_or("")},
                      {"projectId", operations.column_text(5)}});
    nlohmann::json conflicts = nlohmann::json::array();
    // Each conflict in this journal has a base of kind 'sheet', so the left join finds a state for
    // all 500 rows.
    sqlite::Statement open = db.prepare(
        "SELECT c.operation_id,c.local_json,b.state_json,c.reason FROM sync_conflicts c LEFT JOIN sync_bases b ON "
        "b.entity_id=c.entity_id AND b.kind='sheet' WHERE c.resolved_by IS NULL ORDER BY c.operation_id");
    // Both stored texts are parsed so that they are written as nested JSON, not as escaped
    // strings.
    while (open.step())
      conflicts.push_back({{"operationId", open.column_text(0)},
                           {"local", common::parse_json(open.column_view(1))},
                           {"remote", common::parse_json(open.column_view(2))},
                           {"reason", open.column_text(3)}});
    benchmark::DoNotOptimize(common::write_json({{"operations", rows}, {"conflicts", conflicts}}));
  }
}

BENCHMARK(status_read)->Unit(benchmark::kMillisecond);
BENCHMARK(select_as_json)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The pair gives the measured benchmark, then its baseline, by the names registered above;
  // renaming either function means renaming it here.
  outbox_fixture::run_five_against_baselines(
      argc, argv, [] { std::printf("goal: status_read ≤ 2× select_as_json\n"); }, {{"status_read", "select_as_json"}});
}
