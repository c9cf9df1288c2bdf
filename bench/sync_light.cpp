// The journal lightening: the first one over the 400 accepted chunks of a
// 104,857,600-byte file and 1,000 accepted photos of 16 KiB, against
// SHA-256 and base64 decoding of the same bytes (goal 2×); and a second one,
// with nothing left to lighten, against the one query that finds it out
// (goal 1.5×). Each first lightening starts from a copy of the unlightened
// journal. The two floors of the first are timed against the same
// baseline: reading and strictly decoding the 1,400 rows and checking their
// texts against the files without writing; and writing the same rows'
// lightened texts by plain statements in one transaction, which frees and
// overwrites the pages of their bytes. Medians of 5 repetitions, interleaved.
#include "outbox_fixture.hpp"

#include "geo/received_chunks.hpp"
#include "journal/sync_light.hpp"

#include "common/base64.hpp"
#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

namespace geo = sync_protocol::geo;
using outbox_fixture::organization;
using outbox_fixture::project;

constexpr int photos = 1'000;
constexpr std::size_t photo_bytes = 16'384;

struct Journal {
  sqlite::Connection pristine = outbox_fixture::bound_database();
  sqlite::Connection lightened = outbox_fixture::bound_database();
  std::vector<std::uint8_t> file = outbox_fixture::largest_file(11);
  std::vector<std::string> texts;  // every embedded base64 text
  std::vector<std::pair<std::string, std::string>> light_requests;  // (operation, lightened text)

  Journal() {
    sqlite::Transaction transaction(pristine);
    const std::string sha256 = common::sha256_hex(outbox_fixture::text_of(file));
    const geo::SourceFile source{common::Uuid::v4(), "plan.pdf", sha256, "pdf"};
    pristine.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
                     source.id.to_string(), project, sha256, file);
    for (geo::GeoSource& chunk : geo::cut_source(source, file)) {
      texts.push_back(chunk.data);
      const common::Uuid entity = chunk.entity();
      append(std::move(chunk), entity);
    }
    const std::string cahier = common::Uuid::v4().to_string();
    for (int i = 0; i < photos; ++i) {
      const auto start = file.begin() + static_cast<std::ptrdiff_t>(i * photo_bytes);
      const std::vector<std::uint8_t> bytes(start, start + static_cast<std::ptrdiff_t>(photo_bytes));
      sync_protocol::cahier_vt::CahierVtPhoto photo;
      photo.cahier_id = *common::Uuid::parse(cahier);
      photo.reserve_id = "r1";
      photo.name = "photo.jpg";
      photo.mime = "image/jpeg";
      photo.sha256 = common::sha256_hex(outbox_fixture::text_of(bytes));
      photo.data = common::base64_encode(bytes);
      const common::Uuid id = common::Uuid::v4();
      pristine.execute_cached(
          "INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
          "VALUES(?1,?2,?3,'r1','photo.jpg','image/jpeg',?4,?5,'t')",
          id.to_string(), project, cahier, photo.sha256, bytes);
      texts.push_back(photo.data);
      append(std::move(photo), id);
    }
    transaction.commit();
    copy_into(lightened);
    if (sync_light::lighten(lightened, received_chunks::clean) <= 0) std::abort();
    sqlite::Statement rows = lightened.prepare("SELECT operation_id,request_json FROM sync_outbox ORDER BY sequence");
    while (rows.step()) light_requests.emplace_back(rows.column_text(0), rows.column_text(1));
  }

  void copy_into(sqlite::Connection& work) const {
    sqlite3_backup* copy = sqlite3_backup_init(work.handle(), "main", pristine.handle(), "main");
    if (copy == nullptr || sqlite3_backup_step(copy, -1) != SQLITE_DONE) std::abort();
    sqlite3_backup_finish(copy);
  }

  void append(sync_protocol::Payload payload, const common::Uuid& entity) {
    sync_protocol::Operation operation;
    operation.operation_id = common::Uuid::v4();
    operation.organization_id = *common::Uuid::parse(organization);
    operation.project_id = *common::Uuid::parse(project);
    operation.entity_id = entity;
    operation.payload = std::move(payload);
    pristine.execute_cached(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?3,?4,?5,'accepted','t')",
        operation.operation_id.to_string(), entity.to_string(), project, operation.payload.kind(),
        common::to_text(operation));
  }
};

Journal& built_journal() {
  static Journal built;
  return built;
}

// Times `timed` on a fresh copy of the settled journal each repetition, the
// copy made untimed.
template <class Timed>
void on_fresh_copies(benchmark::State& state, Timed timed) {
  Journal& built = built_journal();
  sqlite::Connection work = outbox_fixture::bound_database();
  for (auto _ : state) {
    state.PauseTiming();
    built.copy_into(work);
    state.ResumeTiming();
    timed(built, work);
  }
}

void first_lightening(benchmark::State& state) {
  on_fresh_copies(state, [&](Journal&, sqlite::Connection& work) {
    if (sync_light::lighten(work, received_chunks::clean) <= 0) state.SkipWithError("nothing was lightened");
  });
}

void hash_and_decode(benchmark::State& state) {
  const Journal& built = built_journal();
  for (auto _ : state) {
    benchmark::DoNotOptimize(common::sha256_hex(outbox_fixture::text_of(built.file)));
    for (const std::string& text : built.texts) benchmark::DoNotOptimize(common::base64_decode(text));
  }
}

void rows_checked_alone(benchmark::State& state) {
  const Journal& built = built_journal();
  for (auto _ : state) {
    sync_light::Files files;
    sqlite::Statement rows = built.pristine.prepare(
        "SELECT request_json FROM sync_outbox WHERE kind IN('geo_source','cahier_vt_photo') ORDER BY sequence");
    std::size_t checked = 0;
    while (rows.step()) {
      auto operation = sync_light::decode<sync_protocol::Operation>(rows.column_unterminated(0));
      checked += files.strip(built.pristine, project, operation.entity_id.to_string(), operation.payload) ? 1 : 0;
    }
    if (checked != built.texts.size()) state.SkipWithError("every row should match its file");
  }
}

void rows_written_alone(benchmark::State& state) {
  on_fresh_copies(state, [](Journal& built, sqlite::Connection& work) {
    sqlite::Transaction transaction(work);
    work.execute_batch("DROP TRIGGER sync_operation_immutable");
    for (const auto& [id, text] : built.light_requests)
      work.execute_cached("UPDATE sync_outbox SET request_json=?1 WHERE operation_id=?2", text, id);
    work.execute_batch(
        "CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id,entity_id,project_id,kind,"
        "request_json,base_json ON sync_outbox BEGIN SELECT RAISE(ABORT,'Immutable sync operation'); END;");
    transaction.commit();
  });
}

void second_lightening(benchmark::State& state) {
  Journal& built = built_journal();
  for (auto _ : state)
    if (sync_light::lighten(built.lightened, received_chunks::clean) != 0)
      state.SkipWithError("a second lightening saves nothing");
}

void one_query(benchmark::State& state) {
  const Journal& built = built_journal();
  for (auto _ : state)
    benchmark::DoNotOptimize(built.lightened.query_int(
        "SELECT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND "
        "o.kind IN('geo_source','cahier_vt_photo') AND NOT EXISTS(SELECT 1 FROM sync_light WHERE "
        "key='op:'||o.operation_id)) OR EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind IN('geo_source',"
        "'cahier_vt_photo') AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='base:'||b.kind||':'||b.entity_id))"));
}

BENCHMARK(first_lightening)->Unit(benchmark::kMillisecond);
BENCHMARK(rows_checked_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(rows_written_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(hash_and_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(second_lightening)->Unit(benchmark::kMicrosecond);
BENCHMARK(one_query)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  outbox_fixture::run_five_against_baselines(
      argc, argv,
      [] { std::printf("goals: first_lightening ≤ 2× hash_and_decode, second_lightening ≤ 1.5× one_query\n"); },
      {{"first_lightening", "hash_and_decode"},
       {"rows_checked_alone", "hash_and_decode"},
       {"rows_written_alone", "hash_and_decode"},
       {"second_lightening", "one_query"}});
}
