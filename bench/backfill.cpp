// The back-fill against what it cannot avoid doing:
// - a round over 2,500, 5,000 and 10,000 never-journalled maintenance sheets
//   (the first round: every sheet handed over), to show it linear, and the
//   round over 10,000 against reading the same sheets, building their
//   operations and inserting them bare;
// - a second round over the same 10,000 sheets once all are journalled,
//   against the bare candidate query on that journal;
// - a work sheet whose scan is 100 MiB (400 chunks) back-filled, against
//   base64 plus SHA-256 of the file.
// Medians of 5 repetitions, interleaved.
#include "median_reporter.hpp"
#include "outbox_fixture.hpp"

#include "journal/business_sync.hpp"
#include "sync/backfill.hpp"
#include "database/stamps.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/record.hpp"
#include "sync_protocol/geo.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using outbox_fixture::account;
using outbox_fixture::project;

// A bound database whose project has an accepted state.
sqlite::Connection bound_database() {
  // The qualified name matters: unqualified, it would find this function itself and recurse
  // without end.
  sqlite::Connection db = outbox_fixture::bound_database();
  // Without this row the candidate query below would pass over every sheet, since it asks for the
  // project in sync_bases or in sync_outbox. It tests only that the row exists, so an empty object
  // is enough as the state.
  db.execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project',?1,'{}')", project);
  return db;
}

std::string sheet_text(std::size_t n) {
  nlohmann::json doc = nlohmann::json::parse(R"({"typeId":"batterie-scp","posteId":"poste-1",
      "createdAt":"2024-03-01T08:00:00Z","items":[],"releves":[{"date":"2024-03-01","tension":"48,2"}],
      "identification":{},"logoHash":null,"updatedBy":null})");
  doc["createdBy"] = account;
  doc["repere"] = "Batterie " + std::to_string(n);
  return doc.dump();
}

// Fills the table in one transaction, so that the set-up does not commit once a sheet.
sqlite::Connection with_sheets(std::size_t count) {
  sqlite::Connection db = bound_database();
  sqlite::Transaction transaction(db);
  // The offset of 10,000 gives every updated_at five final digits, from 10000 to 19999 for the
  // largest count, so that sorting them as text keeps the order of insertion. Bare numbers would
  // put 10 before 9. The values serve for ordering and are not real times.
  for (std::size_t i = 0; i < count; ++i)
    db.execute(
        "INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
        "VALUES(?1,?2,'poste-1','batterie-scp',?3,1,?4,?5)",
        common::Uuid::v4().to_string(), project, "Batterie " + std::to_string(i), sheet_text(i),
        "2024-03-01T08:00:" + std::to_string(10'000 + i));
  transaction.commit();
  return db;
}

// The sheets are made once and each iteration is rolled back with the clock stopped, which empties
// the journal again and makes every iteration a first round. No commit is therefore timed, here or
// in bare_operations.
void first_round(benchmark::State& state, std::size_t count) {
  sqlite::Connection db = with_sheets(count);
  for (auto _ : state) {
    db.execute("BEGIN");
    const std::size_t handed = business_sync::enqueue_unsent_maintenance(db);
    state.PauseTiming();
    if (handed != count) state.SkipWithError("every sheet should be handed over");
    db.execute("ROLLBACK");
    state.ResumeTiming();
  }
  // Gives a rate in sheets per second, which stays level across the three counts if the round is
  // linear.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// What the first round cannot avoid: each sheet read and parsed, its
// operation built and written, and a bare INSERT of it (its statement kept,
// as the journal keeps its own).
void bare_operations(benchmark::State& state, std::size_t count) {
  sqlite::Connection db = with_sheets(count);
  const common::Uuid organization = *common::Uuid::parse(outbox_fixture::organization);
  const common::Uuid project_uuid = *common::Uuid::parse(project);
  for (auto _ : state) {
    db.execute("BEGIN");
    // The loop inserts into sync_outbox while this query is still open; it reads only
    // maintenance_sheets, so the new rows cannot enter its result.
    sqlite::Statement rows = db.prepare("SELECT id,payload FROM maintenance_sheets ORDER BY updated_at");
    while (rows.step()) {
      sync_protocol::Operation operation;
      operation.operation_id = common::Uuid::v4();
      operation.organization_id = organization;
      operation.project_id = project_uuid;
      // The column views point into SQLite's current row and hold only until the next step, so
      // both are parsed within this turn of the loop.
      operation.entity_id = *common::Uuid::parse(rows.column_view(0));
      operation.payload =
          sync_protocol::fiche_maintenance::FicheMaintenance{nlohmann::json::parse(rows.column_view(1)), false};
      db.execute_cached(
          "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
          "VALUES(?1,?2,?3,?4,?5,NULL,'pending',?6)",
          operation.operation_id.to_string(), operation.entity_id.to_string(), project, "fiche_maintenance",
          common::to_text(operation), database::rfc3339_utc_now());
    }
    // Ends the read before the rollback, so that no query is open across it.
    rows.reset();
    state.PauseTiming();
    db.execute("ROLLBACK");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// Commits the first round, unlike first_round, so that the journal still holds the sheets when the
// measured rounds begin.
sqlite::Connection all_known() {
  sqlite::Connection db = with_sheets(10'000);
  sqlite::Transaction transaction(db);
  business_sync::enqueue_unsent_maintenance(db);
  transaction.commit();
  return db;
}

// Needs no rollback: with nothing left to hand over, a round leaves the database as it found it
// and each iteration measures the same work.
void second_round(benchmark::State& state) {
  sqlite::Connection db = all_known();
  for (auto _ : state) benchmark::DoNotOptimize(business_sync::enqueue_unsent_maintenance(db));
}
void candidate_query(benchmark::State& state) {
  const sqlite::Connection db = all_known();
  for (auto _ : state) {
    // Picks sheets whose project is known, by a base or a journalled operation, and which have
    // neither themselves. Once all are journalled the last two conditions reject every sheet, so
    // the time is that of the search alone. Preparing the statement is part of it.
    sqlite::Statement rows = db.prepare(
        "SELECT m.id,m.project_id,m.payload FROM maintenance_sheets m WHERE (EXISTS(SELECT 1 FROM sync_bases b WHERE "
        "b.kind='project' AND b.entity_id=m.project_id) OR EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='project' "
        "AND o.entity_id=m.project_id)) AND NOT EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind='fiche_maintenance' "
        "AND b.entity_id=m.id) AND NOT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.kind='fiche_maintenance' AND "
        "o.entity_id=m.id) ORDER BY m.updated_at");
    while (rows.step()) benchmark::DoNotOptimize(rows.column_text(2));
  }
}

// Static, because scan_text returns a view into these bytes.
const std::vector<std::uint8_t>& scan() {
  static const std::vector<std::uint8_t> bytes = outbox_fixture::largest_file(59);
  return bytes;
}
std::string_view scan_text() { return outbox_fixture::text_of(scan()); }

void work_sheet_with_scan(benchmark::State& state) {
  sqlite::Connection db = bound_database();
  const std::string source = "11111111-1111-4111-8111-111111111111";
  const std::string sha256 = common::sha256_hex(scan_text());
  db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'scan.pdf',?3,'pdf',?4)",
             source, project, sha256, scan());
  // The sheet declares the largest scan it admits; the stored file is the
  // largest source, so that the chunking is timed at its bound.
  nlohmann::json doc = nlohmann::json::parse(R"({"docType":"fiche","date":"2024-05-02","createdBy":"u-1",
      "createdAt":"2024-05-02T08:00:00Z","updatedBy":"u-1","updatedAt":"2024-05-02T09:00:00Z","logoHash":null})");
  // The id and the hash tie the sheet to the geo_sources row above, so both must be the very
  // values stored there. The size is the declared bound and not the length of the stored bytes.
  doc["scan"] = {{"sourceId", source}, {"hash", sha256}, {"name", "scan.pdf"}, {"mime", "application/pdf"},
                 {"size", sync_protocol::fiche_travail::max_scan_bytes}, {"pages", 1}};
  db.execute(
      "INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) "
      "VALUES('0f8fad5b-d9cb-469f-a165-70867728950e',?1,'fiche','2024-05-02',1,?2,'t')",
      project, doc.dump());
  for (auto _ : state) {
    db.execute("BEGIN");
    business_sync::enqueue_unsent_fiches_travail(db);
    state.PauseTiming();
    // 400 chunks of 256 KiB make up the 100 MiB, and the sheet itself is one more operation. The
    // count relies on a journal that starts empty: the project is known through sync_bases, not
    // through an operation, and each iteration is rolled back.
    if (db.query_int("SELECT count(*) FROM sync_outbox") != 401) state.SkipWithError("401 operations expected");
    db.execute("ROLLBACK");
    state.ResumeTiming();
  }
  // Counts the file's raw bytes, not the longer base64 text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scan().size()));
}
void encode_and_hash(benchmark::State& state) { outbox_fixture::encode_and_hash(state, scan()); }

// The second argument becomes the suffix of the name, as in first_round/2500, and the third is the
// count passed to the function.
BENCHMARK_CAPTURE(first_round, 2500, 2'500)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(first_round, 5000, 5'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(first_round, 10000, 10'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(bare_operations, 10000, 10'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(second_round)->Unit(benchmark::kMillisecond);
BENCHMARK(candidate_query)->Unit(benchmark::kMillisecond);
BENCHMARK(work_sheet_with_scan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(encode_and_hash)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  outbox_fixture::run_five_against_baselines(
      argc, argv,
      [] {
        // A linear round doubles its time with the sheets, so 2.2× allows 10% over. The fourfold
        // goal is the stricter one: two doublings at 2.2× each would make 4.84×, above 4.4×.
        std::printf("goals: first_round linear in the sheets (each doubling ≤ 2.2×, ×4 ≤ 4.4×), first_round/10000 "
                    "≤ 3× bare_operations/10000; second_round ≤ 1.5× candidate_query; work_sheet_with_scan ≤ 3× "
                    "encode_and_hash\n");
      },
      {{"first_round/10000", "first_round/5000"},
       {"first_round/5000", "first_round/2500"},
       {"first_round/10000", "first_round/2500"},
       {"first_round/10000", "bare_operations/10000"},
       {"second_round", "candidate_query"},
       {"work_sheet_with_scan", "encode_and_hash"}});
}
