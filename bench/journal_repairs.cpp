// The five journal repairs of documents and their files over a journal that
// only grows: 100,000 settled operations of 2 KiB and 1,000 settled
// notebook operations of 1 MiB beside 100 unsettled ones (10 chunks of a
// file refused as purged that nothing cites, which are retired, and 90
// pending sheets), against reading and decoding the 100 unsettled rows
// alone; goal 3×. Superseding the ten chunks alone, the floor of their
// retirement, is timed against the same baseline. The journal lives in a
// file of the build folder (about 1.2 GB), each round rolled back; the file
// is keyed, as a bound workstation's profile database is (its connection
// keeps 32 MiB of pages and its temporary data in memory). Medians of 5
// repetitions, interleaved.
#include "outbox_fixture.hpp"

#include "geo/sources.hpp"
#include "journal/business_sync.hpp"
#include "management/documents.hpp"
#include "local_storage/context.hpp"
#include "local_storage/registry.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace geo = sync_protocol::geo;
using outbox_fixture::organization;
using outbox_fixture::project;

const std::filesystem::path profile_folder = "bench_journal_repairs-profile";
const std::filesystem::path database_file = profile_folder / "corvantile.sqlite";

// The profile folder registered under a fixed key, so that its database opens keyed.
void register_profile_folder() {
  constexpr std::array<std::uint8_t, local_storage::Key::size> key_bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                         12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                                         23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  std::filesystem::create_directories(profile_folder);
  local_storage::register_directory(
      profile_folder, std::make_shared<const local_storage::Context>(local_storage::Key(key_bytes), "benchmark"));
}

sync_protocol::Operation operation_of(sync_protocol::Payload payload) {
  sync_protocol::Operation operation;
  operation.operation_id = common::Uuid::v4();
  operation.organization_id = *common::Uuid::parse(organization);
  operation.project_id = *common::Uuid::parse(project);
  operation.entity_id = common::Uuid::v4();
  operation.payload = std::move(payload);
  return operation;
}

sync_protocol::Payload sheet_of(std::size_t filler) {
  sync_protocol::Sheet sheet;
  sheet.title = "Fiche";
  sheet.result = std::string(filler, 'x');
  return sheet;
}

void append(sqlite::Connection& db, const sync_protocol::Operation& operation, const char* kind, const char* status,
            const std::optional<std::string>& receipt = std::nullopt) {
  db.execute_cached(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,'t')",
      operation.operation_id.to_string(), operation.entity_id.to_string(), project, kind, common::to_text(operation),
      status, receipt);
}

struct LargeJournal {
  std::unique_ptr<sqlite::Connection> db;
  LargeJournal() {
    std::filesystem::remove_all(profile_folder);
    register_profile_folder();
    db = std::make_unique<sqlite::Connection>(outbox_fixture::bound_database_at(database_file.string()));
    sqlite::Transaction transaction(*db);
    for (int i = 0; i < 100'000; ++i) append(*db, operation_of(sheet_of(1'800)), "sheet", "accepted");
    for (int i = 0; i < 1'000; ++i) append(*db, operation_of(sheet_of(1'048'000)), "cahier_vt", "accepted");
    const std::vector<std::uint8_t> bytes(10 * geo::chunk_bytes, 0x5a);
    const std::string sha256 = common::sha256_hex(outbox_fixture::text_of(bytes));
    for (geo::GeoSource& chunk : geo::cut_source({common::Uuid::v4(), "plan.pdf", sha256, "pdf"}, bytes))
      append(*db, operation_of(std::move(chunk)), "geo_source", "rejected", R"({"code":"source_purged"})");
    for (int i = 0; i < 90; ++i) append(*db, operation_of(sheet_of(1'800)), "sheet", "pending");
    transaction.commit();
  }
  ~LargeJournal() {
    db.reset();
    std::filesystem::remove_all(profile_folder);
  }
};

LargeJournal& built_journal() {
  static LargeJournal built;
  return built;
}

void five_repairs(benchmark::State& state) {
  sqlite::Connection& db = *built_journal().db;
  for (auto _ : state) {
    {
      const sqlite::Transaction round(db);
      journal::repair_document_activation_dependencies(db);
      journal::repair_purged_document_sources(db, {::geo::insert_source, management::rewrite_payload});
      const std::size_t retired = journal::retire_unsendable_requests(db);
      journal::retire_deleted_document_uploads(db);
      journal::repair_incomplete_documents(db);
      state.PauseTiming();
      if (retired != 10) state.SkipWithError("the ten purged chunks should have been retired");
    }  // rolled back
    state.ResumeTiming();
  }
}

void decode_unsettled(benchmark::State& state) {
  const sqlite::Connection& db = *built_journal().db;
  for (auto _ : state) {
    sqlite::Statement rows =
        db.prepare("SELECT request_json FROM sync_outbox WHERE status IN('pending','blocked','rejected')");
    std::size_t decoded = 0;
    while (rows.step()) {
      benchmark::DoNotOptimize(common::from_text<sync_protocol::Operation>(rows.column_view(0)));
      ++decoded;
    }
    if (decoded != 100) state.SkipWithError("100 unsettled rows expected");
  }
}

// What the retirement cannot avoid: the ten purged chunks superseded, each
// row of about 350 KB written again since its status text changes length.
void supersede_purged(benchmark::State& state) {
  sqlite::Connection& db = *built_journal().db;
  std::vector<std::string> purged;
  sqlite::Statement rows = db.prepare("SELECT operation_id FROM sync_outbox WHERE status='rejected'");
  while (rows.step()) purged.push_back(rows.column_text(0));
  for (auto _ : state) {
    {
      const sqlite::Transaction round(db);
      for (const std::string& id : purged)
        db.execute_cached("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1", id);
      state.PauseTiming();
    }  // rolled back
    state.ResumeTiming();
  }
}

BENCHMARK(five_repairs)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_unsettled)->Unit(benchmark::kMillisecond);
BENCHMARK(supersede_purged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  outbox_fixture::run_five_against_baselines(
      argc, argv, [] { std::printf("goal: five_repairs ≤ 3× decode_unsettled\n"); },
      {{"five_repairs", "decode_unsettled"}, {"supersede_purged", "decode_unsettled"}});
}
