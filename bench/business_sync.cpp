// The outbox against what it cannot avoid doing:
// - enqueue_after of a sheet against a bare INSERT of the same row, and a
//   bare INSERT of a kind the lists read with its status (a planning event:
//   one more index entry) against the sheet's;
// - enqueue_after of a sheet among 0, 1,000, 10,000 and 40,000 unsettled
//   operations of other entities (its project has none of its own, so both
//   dependency look-ups run), to show its cost independent of them, beside
//   a bare INSERT among 0 and 40,000 (what the larger table costs alone);
// - pending over 100,000 settled rows and 40 pending against 40 pending alone;
// - enqueue_geo of a plan citing a 100 MiB source (400 chunks, the largest
//   file allowed) against base64 plus SHA-256 of the file;
// - received_source_complete over its 400 accepted chunk states against
//   decoding the base64 of the file plus its SHA-256.
// Medians of 5 repetitions, interleaved.
#include "median_reporter.hpp"
#include "outbox_fixture.hpp"

#include "journal/business_sync.hpp"
#include "database/open.hpp"
#include "database/stamps.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>


namespace {

namespace geo = sync_protocol::geo;

using outbox_fixture::bound_database;
using outbox_fixture::organization;
using outbox_fixture::project;

sync_protocol::Payload sheet() {
  sync_protocol::Sheet record;
  record.title = "Fiche de contrôle";
  record.inputs = {{"installation", "Poste 12"}, {"mesure", "48,5"}};
  return record;
}

sync_protocol::Operation operation_of(const sync_protocol::Payload& payload) {
  sync_protocol::Operation operation;
  operation.operation_id = common::Uuid::v4();
  operation.organization_id = *common::Uuid::parse(organization);
  operation.project_id = *common::Uuid::parse(project);
  operation.entity_id = common::Uuid::v4();
  operation.payload = payload;
  return operation;
}

sqlite::Connection journal_with(std::size_t settled, std::size_t waiting) {
  sqlite::Connection db = bound_database();
  sqlite::Transaction transaction(db);
  const sync_protocol::Payload payload = sheet();
  for (std::size_t i = 0; i < settled + waiting; ++i) {
    const sync_protocol::Operation operation = operation_of(payload);
    db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?3,'sheet',?4,?5,'t')",
        operation.operation_id.to_string(), operation.entity_id.to_string(), project, common::to_text(operation),
        i < settled ? "accepted" : "pending");
  }
  transaction.commit();
  return db;
}

// Both journals hold 10,000 settled rows, and what they append is settled
// every 64 appends, as the push rounds do: the unsettled rows that the
// dependency look-ups read stay few.
void settle_every_64(benchmark::State& state, sqlite::Connection& db, std::size_t& appended) {
  if (++appended % 64 != 0) return;
  state.PauseTiming();
  db.execute("UPDATE sync_outbox SET status='accepted' WHERE status='pending'");
  state.ResumeTiming();
}

void enqueue_after(benchmark::State& state) {
  sqlite::Connection db = journal_with(10'000, 0);
  const sync_protocol::Payload payload = sheet();
  std::size_t appended = 0;
  for (auto _ : state) {
    journal::enqueue_after(db, project, common::Uuid::v4().to_string(), payload);
    settle_every_64(state, db, appended);
  }
}
// The row enqueue_after appends for `payload`, built and inserted bare (its
// statement kept, as the journal keeps its own).
void insert_bare(sqlite::Connection& db, const sync_protocol::Payload& payload, std::string_view kind = "sheet") {
  const sync_protocol::Operation operation = operation_of(payload);
  db.execute_cached(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
      "VALUES(?1,?2,?3,?4,?5,NULL,'pending',?6)",
      operation.operation_id.to_string(), operation.entity_id.to_string(), project, kind,
      common::to_text(operation), database::rfc3339_utc_now());
}
void bare_insert_of(benchmark::State& state, std::string_view kind) {
  sqlite::Connection db = journal_with(10'000, 0);
  const sync_protocol::Payload payload = sheet();
  std::size_t appended = 0;
  for (auto _ : state) {
    insert_bare(db, payload, kind);
    settle_every_64(state, db, appended);
  }
}
void bare_insert(benchmark::State& state) { bare_insert_of(state, "sheet"); }
void bare_insert_listed(benchmark::State& state) { bare_insert_of(state, "planning_event"); }

// `append` of a new sheet among `waiting` unsettled operations of other
// entities; the journal is rolled back after each, so that it stays at size.
template <class Append>
void among_pending(benchmark::State& state, std::size_t waiting, Append append) {
  sqlite::Connection db = journal_with(0, waiting);
  const sync_protocol::Payload payload = sheet();
  for (auto _ : state) {
    state.PauseTiming();
    db.execute("BEGIN");
    state.ResumeTiming();
    append(db, payload);
    state.PauseTiming();
    db.execute("ROLLBACK");
    state.ResumeTiming();
  }
}
void enqueue_among_pending(benchmark::State& state, std::size_t waiting) {
  among_pending(state, waiting, [](sqlite::Connection& db, const sync_protocol::Payload& payload) {
    journal::enqueue_after(db, project, common::Uuid::v4().to_string(), payload);
  });
}
void bare_insert_among_pending(benchmark::State& state, std::size_t waiting) {
  among_pending(state, waiting, [](sqlite::Connection& db, const sync_protocol::Payload& payload) {
    insert_bare(db, payload);
  });
}

void pending_among_settled(benchmark::State& state) {
  const sqlite::Connection db = journal_with(100'000, 40);
  for (auto _ : state) benchmark::DoNotOptimize(journal::pending(db));
}
void pending_alone(benchmark::State& state) {
  const sqlite::Connection db = journal_with(0, 40);
  for (auto _ : state) benchmark::DoNotOptimize(journal::pending(db));
}

const std::vector<std::uint8_t>& file() {
  static const std::vector<std::uint8_t> bytes = outbox_fixture::largest_file(58);
  return bytes;
}
std::string_view file_text() { return outbox_fixture::text_of(file()); }
const std::string source_id = "11111111-1111-4111-8111-111111111111";

sqlite::Connection with_source() {
  sqlite::Connection db = bound_database();
  db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
             source_id, project, common::sha256_hex(file_text()), file());
  return db;
}

void enqueue_geo(benchmark::State& state) {
  sqlite::Connection db = with_source();
  nlohmann::json plan = nlohmann::json::parse(R"({"schema":1,"siteId":null,"centre":"","name":"Situation",
      "revision":0,"archived":false,"shared":true,"objects":[],"coverage":[],"warnings":[],"layers":["track"],
      "locked":[],"author":"A B","updatedAt":"2024-01-01T00:00:00Z","id":"0f8fad5b-d9cb-469f-a165-70867728950e"})");
  plan["projectId"] = project;
  plan["sources"] = {{{"id", source_id}, {"name", "plan.pdf"}, {"kind", "pdf"}, {"size", file().size()},
                      {"hash", common::sha256_hex(file_text())}}};
  for (auto _ : state) {
    db.execute("BEGIN");
    journal::enqueue_geo(db, plan);
    state.PauseTiming();
    if (db.query_int("SELECT count(*) FROM sync_outbox") != 401) state.SkipWithError("401 operations expected");
    db.execute("ROLLBACK");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}
void encode_and_hash(benchmark::State& state) { outbox_fixture::encode_and_hash(state, file()); }

void received_source_complete(benchmark::State& state) {
  sqlite::Connection db = bound_database();
  const geo::SourceFile source{*common::Uuid::parse(source_id), "plan.pdf", common::sha256_hex(file_text()), "pdf"};
  {
    sqlite::Transaction transaction(db);
    for (const geo::GeoSource& chunk : geo::cut_source(source, file())) {
      sync_protocol::State accepted;
      accepted.entity_id = chunk.entity();
      accepted.project_id = *common::Uuid::parse(project);
      accepted.revision = 1;
      accepted.payload = chunk;
      db.execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('geo_source',?1,?2)",
                 chunk.entity().to_string(), common::to_text(accepted));
    }
    transaction.commit();
  }
  if (!journal::received_source_complete(db, project, source.id, source.hash))
    state.SkipWithError("the source should be complete");
  for (auto _ : state) benchmark::DoNotOptimize(journal::received_source_complete(db, project, source.id, source.hash));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}
void decode_and_hash(benchmark::State& state) {
  const std::string text = common::base64_encode(file());
  for (auto _ : state) {
    const auto bytes = common::base64_decode(text);
    benchmark::DoNotOptimize(common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

#define TIMED(name, unit) BENCHMARK(name)->Unit(unit)
TIMED(enqueue_after, benchmark::kMicrosecond);
TIMED(bare_insert, benchmark::kMicrosecond);
TIMED(bare_insert_listed, benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enqueue_among_pending, 0, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enqueue_among_pending, 1000, 1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enqueue_among_pending, 10000, 10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(enqueue_among_pending, 40000, 40'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bare_insert_among_pending, 0, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bare_insert_among_pending, 40000, 40'000)->Unit(benchmark::kMicrosecond);
TIMED(pending_among_settled, benchmark::kMicrosecond);
TIMED(pending_alone, benchmark::kMicrosecond);
TIMED(enqueue_geo, benchmark::kMillisecond)->Iterations(3);
TIMED(encode_and_hash, benchmark::kMillisecond)->Iterations(3);
TIMED(received_source_complete, benchmark::kMillisecond)->Iterations(3);
TIMED(decode_and_hash, benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  outbox_fixture::run_five_against_baselines(
      argc, argv,
      [] {
        std::printf("goals: enqueue_after ≤ 3× a bare INSERT; enqueue_among_pending/40000 ≤ 1.5× /0 (and ≤ 4.4× "
                    "/10000); pending ≤ 1.5×; enqueue_geo ≤ 3×; received ≤ 1.5×\n");
      },
      {{"enqueue_after", "bare_insert"},
       {"bare_insert_listed", "bare_insert"},
       {"enqueue_among_pending/40000", "enqueue_among_pending/0"},
       {"enqueue_among_pending/40000", "enqueue_among_pending/10000"},
       {"enqueue_among_pending/10000", "enqueue_among_pending/1000"},
       {"bare_insert_among_pending/40000", "bare_insert_among_pending/0"},
       {"pending_among_settled", "pending_alone"},
       {"enqueue_geo", "encode_and_hash"},
       {"received_source_complete", "decode_and_hash"}});
}
