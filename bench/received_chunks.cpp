// The received-chunk clean-up and the relinking after a rejection against
// what they cannot avoid doing:
// - received_chunks::clean over the 400 chunks of a 100 MiB stored file (the
//   largest geo source) against one base64 decoding and SHA-256 of the file
//   (the stored file is hashed once more, and each chunk decoded and
//   compared); goal 2×; and against its statements alone: the file read and
//   hashed, the payloads read and parsed, the rows deleted;
// - relink_after_rejection behind 1,000 blocked operations of the entity
//   against decoding their 1,000 requests (goal 2×), and against the 1,000
//   UPDATEs and 1,000 INSERTs it makes, run bare.
// Medians of 5 repetitions, interleaved.
#include "outbox_fixture.hpp"

#include "journal/business_sync.hpp"
#include "geo/received_chunks.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

namespace geo = sync_protocol::geo;

using outbox_fixture::bound_database;
using outbox_fixture::organization;
using outbox_fixture::project;

const std::string source_id = "5b2c7d1e-0000-4000-8000-0000000000aa";
const std::string entity = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";

const std::vector<std::uint8_t>& file() {
  static const std::vector<std::uint8_t> bytes = outbox_fixture::largest_file(17);
  return bytes;
}

// The 100 MiB stored file and its 400 chunk payloads.
struct StoredSource {
  sqlite::Connection db = bound_database();
  std::vector<std::string> payloads;

  StoredSource() {
    const std::string sha256 = common::sha256_hex(outbox_fixture::text_of(file()));
    db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
               source_id, project, sha256, file());
    const auto chunks = geo::cut_source({*common::Uuid::parse(source_id), "plan.pdf", sha256, "pdf"}, file());
    for (const geo::GeoSource& chunk : chunks) payloads.push_back(common::to_text(chunk));
  }
  // Outside the timing: the chunk rows stored again.
  void store_chunks(benchmark::State& state) {
    state.PauseTiming();
    sqlite::Transaction transaction(db);
    for (std::size_t i = 0; i < payloads.size(); ++i)
      db.execute("INSERT INTO geo_source_chunks(project_id,source_id,chunk_index,payload) VALUES(?1,?2,?3,?4)",
                 project, source_id, static_cast<std::int64_t>(i), payloads[i]);
    transaction.commit();
    state.ResumeTiming();
  }
};

void clean(benchmark::State& state) {
  StoredSource stored;
  for (auto _ : state) {
    stored.store_chunks(state);
    if (received_chunks::clean(stored.db) == 0) state.SkipWithError("the chunks should have been cleaned");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

// What clean cannot avoid beside the decoding, run bare: the stored file
// read and hashed, every chunk payload read and parsed as its record, and
// the rows deleted.
void bare_clean_statements(benchmark::State& state) {
  StoredSource stored;
  for (auto _ : state) {
    stored.store_chunks(state);
    sqlite::Statement row =
        stored.db.prepare("SELECT name,sha256,kind,bytes FROM geo_sources WHERE project_id=?1 AND id=?2");
    row.bind_all(project, source_id);
    row.step();
    const auto bytes = row.column_blob_view(3);
    benchmark::DoNotOptimize(
        common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    sqlite::Statement rows =
        stored.db.prepare("SELECT chunk_index,payload FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2");
    rows.bind_all(project, source_id);
    while (rows.step()) benchmark::DoNotOptimize(common::from_text<geo::GeoSource>(rows.column_view(1)));
    stored.db.execute("DELETE FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project, source_id);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

void decode_and_hash(benchmark::State& state) {
  const std::string text = common::base64_encode(file());
  for (auto _ : state) {
    const auto bytes = common::base64_decode(text);
    benchmark::DoNotOptimize(
        common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

sync_protocol::Operation settings_operation(std::optional<common::Uuid> dependency) {
  sync_protocol::fiche_maintenance::MaintenanceSettings settings;
  settings.footers["batterie-scp"] = "Pied de page";
  sync_protocol::Operation operation;
  operation.operation_id = common::Uuid::v4();
  operation.organization_id = *common::Uuid::parse(organization);
  operation.project_id = *common::Uuid::parse(project);
  operation.entity_id = *common::Uuid::parse(entity);
  operation.dependency = dependency;
  operation.payload = settings;
  return operation;
}

// A rejected operation with 1,000 blocked ones chained behind it.
struct BlockedChain {
  sqlite::Connection db = bound_database();
  sync_protocol::Operation rejected = settings_operation(common::Uuid::v4());
  std::vector<std::string> requests;

  BlockedChain() {
    sqlite::Transaction transaction(db);
    append(rejected, "rejected");
    common::Uuid previous = rejected.operation_id;
    for (int i = 0; i < 1000; ++i) {
      const sync_protocol::Operation blocked = settings_operation(previous);
      requests.push_back(append(blocked, "blocked"));
      previous = blocked.operation_id;
    }
    transaction.commit();
  }
  std::string append(const sync_protocol::Operation& operation, const char* status) {
    std::string request = common::to_text(operation);
    db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?3,'maintenance_settings',?4,?5,'t')",
        operation.operation_id.to_string(), entity, project, request, status);
    return request;
  }
};

void relink(benchmark::State& state) {
  BlockedChain chain;
  for (auto _ : state) {
    {
      const sqlite::Transaction transaction(chain.db);
      journal::relink_after_rejection(chain.db, chain.rejected);
      state.PauseTiming();
      if (chain.db.query_int("SELECT count(*) FROM sync_outbox WHERE status='pending'") != 1000)
        state.SkipWithError("the chain should have been relinked");
    }  // rolled back
    state.ResumeTiming();
  }
}

// The rows a relink cannot avoid writing: each blocked row superseded and a
// pending copy of its request appended, as bare statements.
void bare_relink_writes(benchmark::State& state) {
  BlockedChain chain;
  std::vector<std::pair<std::string, std::string>> copies;  // old id, new request
  for (const std::string& request : chain.requests) {
    auto copy = common::from_text<sync_protocol::Operation>(request);
    const std::string old = copy.operation_id.to_string();
    copy.operation_id = common::Uuid::v4();
    copies.emplace_back(old, common::to_text(copy));
  }
  for (auto _ : state) {
    {
      const sqlite::Transaction transaction(chain.db);
      for (const auto& [old, request] : copies) {
        chain.db.execute_cached("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1", old);
        chain.db.execute_cached(
            "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
            "VALUES(?1,?2,?3,'maintenance_settings',?4,'pending','t')",
            common::Uuid::v4().to_string(), entity, project, request);
      }
      state.PauseTiming();
    }  // rolled back
    state.ResumeTiming();
  }
}

void decode_requests(benchmark::State& state) {
  const BlockedChain chain;
  for (auto _ : state)
    for (const std::string& request : chain.requests)
      benchmark::DoNotOptimize(common::from_text<sync_protocol::Operation>(request));
}

BENCHMARK(clean)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(decode_and_hash)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bare_clean_statements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(relink)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_requests)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_relink_writes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  outbox_fixture::run_five_against_baselines(
      argc, argv,
      [] {
        std::printf("goals: clean ≤ 2× decode_and_hash; relink ≤ 2× decode_requests (bare_clean_statements and "
                    "bare_relink_writes: the statements alone)\n");
      },
      {{"clean", "decode_and_hash"},
       {"clean", "bare_clean_statements"},
       {"relink", "decode_requests"},
       {"relink", "bare_relink_writes"}});
}
