// The published ITE documents through the registry as the page calls them:
// preview_ite_document of one verified zone served by the render cache (a
// hit) against the same preview drawn anew (a miss: the cache emptied
// before each call), goal: the hit at most 0.05x the miss; a miss of a
// 1 MB PDF written as the preview's JSON (its bytes as an array of numbers)
// against the same miss answered as bare bytes, to show what the array
// costs; the cache alone (cached_render hit against miss on the zone's PDF);
// the floors of a hit: its own work on the calling thread (the sheet's data,
// the cache and the answer written, without the registry's threads), the
// same work in a bare task of the runtime (the road without the registry), an
// empty task through the runtime answered by a promise as the hit is (the
// task road's two hand-offs) and two bare threads handing a turn over a
// mutex and condition variable (what two hand-offs cost on this machine);
// list_ite_documents of a project of 500 documents against a bare
// SELECT of its seven columns in the same order, goal: at most 1.5x. After
// the run, nine distinct previews of 1 MB and the cache's entries and bytes
// (at most 8 and 16,000,000). Medians of 7 repetitions, interleaved.
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"

#include "common/record.hpp"
#include "documents/cache.hpp"
#include "documents/document_data.hpp"
#include "documents/reading.hpp"

#include "shell/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int documents_listed = 500;
constexpr std::size_t large_pdf = 1'000'000;

nlohmann::json verified_zone(const std::string& project) {
  return {{"line", "Ligne 830000"}, {"post", "Poste 12"}, {"zone", "Z12"}, {"electrification", "1,5KV"},
          {"mounting", "Ligne"}, {"technology", "Birail"}, {"termination", "CIT 1400CT1"},
          {"betType", "N.S1-BET-24-CC-4F"}, {"frequency", "F2"}, {"kmStart", "12,000"}, {"kmEnd", "12,800"},
          {"resistanceEmission", "4"}, {"resistanceReception", "5"}, {"shunt", "0,15 Ω"},
          {"measured_uvePlus", "108"}, {"measured_uveMinus", "13"}, {"measured_uvrPlus", "20,0"},
          {"measured_uvrMinus", "12"}, {"measured_u1", "8"}, {"measured_u2", "41"}, {"measured_cadence", "189"},
          {"technicalVisa", "Validé par agent qualifié"}, {"visaAgent", "J. Martin"}, {"visaDate", "2026-12-17"},
          {"projectId", project}};
}

// A PDF-sized answer of `size` bytes, drawn at once.
class SizedRenderer final : public documents::DocumentRenderer {
 public:
  std::string render(const documents::IteDocumentData&) const override { return std::string(large_pdf, '%'); }
};

struct Fixture {
  SignedInRegistry door;
  std::string sheet;
  std::string preview_arguments;
  std::string list_arguments;
  documents::IteDocumentData zone_data;  // the published zone, as a preview assembles it

  Fixture() {
    const nlohmann::json saved = nlohmann::json::parse(
        door.send("save_ite_sheet", shell::JsonText{nlohmann::json{{"id", nullptr},
                                                                  {"revision", nullptr},
                                                                  {"inputs", verified_zone(door.project)},
                                                                  {"snapshot", false}}
                                                        .dump()})
            .json);
    sheet = saved["id"];
    preview_arguments = nlohmann::json{{"sheetId", sheet}, {"version", nullptr}}.dump();
    list_arguments = nlohmann::json{{"projectId", door.project}, {"sheetId", nullptr}}.dump();
    door.send("publish_ite_document",
              shell::JsonText{nlohmann::json{{"sheetId", sheet}, {"revision", saved["revision"]}}.dump()});
    door.state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      zone_data = documents::load_data(db, sheet, std::nullopt, store.clock().unix_seconds());
      sqlite::Transaction transaction(db);
      const std::string data = documents::json(zone_data);
      const std::string pdf(60'000, 'x');
      for (int d = 2; d <= documents_listed; ++d)
        db.execute("INSERT INTO document_artifacts VALUES(?1,?2,?3,?4,?4,'ITE-2026-x','ITE_MAINTENANCE','1.0.5','h',"
                   "'fr-FR',?5,'u','u',?6,?7,CAST(?8 AS BLOB))",
                   common::Uuid::v4().to_string(), "sheet-" + std::to_string(d % 50), door.project, d, data,
                   fmt::format("2026-01-{:02}T00:{:02}:00Z", d % 28 + 1, d % 60), std::string(64, 'a'), pdf);
      transaction.commit();
    });
  }
};

Fixture& fixture() {
  static Fixture& made = *new Fixture();
  return made;
}

// The other benchmarks leave PDFs of their own under the zone's key: the
// cache is emptied first, so that the hit is of the zone's own PDF.
void preview_hit(benchmark::State& state) {
  Fixture& f = fixture();
  documents::clear_cache();
  f.door.send("preview_ite_document", shell::JsonText{f.preview_arguments});
  for (auto _ : state)
    benchmark::DoNotOptimize(f.door.send("preview_ite_document", shell::JsonText{f.preview_arguments}).json.size());
}

void preview_miss(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    documents::clear_cache();
    benchmark::DoNotOptimize(f.door.send("preview_ite_document", shell::JsonText{f.preview_arguments}).json.size());
  }
}

// The cache alone, on the zone's real PDF: what a hit saves before the
// answer is written.
void cache_hit(benchmark::State& state) {
  Fixture& f = fixture();
  documents::clear_cache();
  documents::cached_render(f.zone_data, "u");
  for (auto _ : state) benchmark::DoNotOptimize(documents::cached_render(f.zone_data, "u").bytes.size());
}

void cache_miss(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    documents::clear_cache();
    benchmark::DoNotOptimize(documents::cached_render(f.zone_data, "u").bytes.size());
  }
}

void large_miss_as_json(benchmark::State& state) {
  Fixture& f = fixture();
  const SizedRenderer renderer;
  for (auto _ : state) {
    documents::clear_cache();
    benchmark::DoNotOptimize(common::to_text(documents::cached_render(f.zone_data, "u", renderer)).size());
  }
}

void large_miss_as_bytes(benchmark::State& state) {
  Fixture& f = fixture();
  const SizedRenderer renderer;
  for (auto _ : state) {
    documents::clear_cache();
    benchmark::DoNotOptimize(documents::cached_render(f.zone_data, "u", renderer).bytes.size());
  }
}

// The hit's own work on the calling thread.
void hit_on_caller(benchmark::State& state) {
  Fixture& f = fixture();
  documents::clear_cache();
  f.door.send("preview_ite_document", shell::JsonText{f.preview_arguments});
  for (auto _ : state) {
    const documents::PreviewSource source = documents::preview_source(*f.door.state, f.sheet, std::nullopt);
    benchmark::DoNotOptimize(common::to_text(*documents::cached_preview(*f.door.state, source)).size());
  }
}

// The same work in a bare task on the runtime, its answer handed to the
// caller as a reply's is: the registry's road without the registry.
void hit_in_bare_task(benchmark::State& state) {
  Fixture& f = fixture();
  documents::clear_cache();
  f.door.send("preview_ite_document", shell::JsonText{f.preview_arguments});
  for (auto _ : state) {
    std::promise<std::string> answered;
    std::future<std::string> answer = answered.get_future();
    asio::co_spawn(
        f.door.app.runtime().tasks(),
        [&answered, &f]() -> asio::awaitable<void> {
          const documents::PreviewSource source = documents::preview_source(*f.door.state, f.sheet, std::nullopt);
          answered.set_value(common::to_text(*documents::cached_preview(*f.door.state, source)));
          co_return;
        },
        asio::detached);
    benchmark::DoNotOptimize(answer.get().size());
  }
}

// An empty task spawned on the runtime as the registry spawns one, its end
// awaited as the caller awaits a reply.
void task_round_trip(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::promise<void> answered;
    std::future<void> answer = answered.get_future();
    asio::co_spawn(
        f.door.app.runtime().tasks(),
        [&answered]() -> asio::awaitable<void> {
          answered.set_value();
          co_return;
        },
        asio::detached);
    answer.get();
  }
}

// Two plain threads handing a turn to each other and back.
void bare_round_trip(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable turned;
  bool theirs = false;
  bool done = false;
  std::jthread other([&] {
    std::unique_lock lock(mutex);
    while (true) {
      turned.wait(lock, [&] { return theirs || done; });
      if (done) return;
      theirs = false;
      turned.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    theirs = true;
    turned.notify_all();
    turned.wait(lock, [&] { return !theirs; });
  }
  std::lock_guard lock(mutex);
  done = true;
  turned.notify_all();
}

void list_ite_documents(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.door.send("list_ite_documents", shell::JsonText{f.list_arguments}).json.size());
}

void select_documents(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.door.state->with_store("", [&](shell::Store& store) {
      sqlite::Statement rows = store.connection.prepare(
          "SELECT id,revision,source_revision,document_number,template_version,sha256,created_at FROM "
          "document_artifacts WHERE project_id=?1 ORDER BY created_at DESC,revision DESC");
      rows.bind(1, f.door.project);
      std::size_t bytes = 0;
      while (rows.step())
        for (int c = 0; c < rows.column_count(); ++c) bytes += rows.column_text(c).size();
      return bytes;
    }));
}

// The same rows read through documents::list and written as the answer's
// JSON, without the registry: where the time of list_ite_documents goes.
void list_and_write(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.door.state->with_store("", [&](shell::Store& store) {
      return common::to_text(documents::list(store.connection, f.door.project, std::nullopt, 0)).size();
    }));
}

BENCHMARK(preview_hit)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(preview_miss)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(cache_hit)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(cache_miss)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(large_miss_as_json)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(large_miss_as_bytes)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(hit_on_caller)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(hit_in_bare_task)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(task_round_trip)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(bare_round_trip)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(list_ite_documents)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(select_documents)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(list_and_write)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

// Nine distinct previews of 1 MB: what the cache keeps.
void report_bounds(Fixture& f) {
  documents::clear_cache();
  const SizedRenderer renderer;
  for (int i = 0; i < 9; ++i) {
    documents::IteDocumentData data = f.zone_data;
    data.inputs["marker"] = std::to_string(i);
    documents::cached_render(data, "u", renderer);
  }
  const documents::CacheUsage usage = documents::cache_usage();
  std::printf("nine distinct previews of %zu bytes: %zu entries, %zu bytes kept (bounds %zu, %zu)\n", large_pdf,
              usage.entries, usage.bytes, documents::max_entries, documents::max_bytes);
  if (usage.entries > documents::max_entries || usage.bytes > documents::max_bytes) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("preview_ite_document hit against miss (goal: at most 0.05x), a 1 MB miss as JSON against "
                    "bytes, list_ite_documents of %d documents against a bare SELECT (goal: at most 1.5x)\n",
                    documents_listed);
      },
      {{"preview_hit", "preview_miss"}, {"hit_on_caller", "preview_miss"}, {"preview_hit", "hit_in_bare_task"},
       {"task_round_trip", "bare_round_trip"},
       {"cache_hit", "cache_miss"}, {"large_miss_as_json", "large_miss_as_bytes"},
       {"list_ite_documents", "select_documents"}, {"list_and_write", "select_documents"}});
  report_bounds(fixture());
}
