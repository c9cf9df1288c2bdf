// The full-text search of the official references at the local quota: 32
// index blobs of 8,388,608 bytes each (256 MiB), every one covering 2,000
// pages of 20 blocks. Baselines in the same run:
//  - a search whose words hit 50 pages of one blob (read under the store,
//    the blob validated once, the 50 best blocks chosen) against one
//    validate_search of that blob;
//  - the rebuild of the whole local index from the installed catalogue
//    against validating the 32 blobs alone; beside it, its floor: the same
//    page rows inserted alone into the full-text table, as plain statements
//    and as the rebuild makes them (one segment).
// Run with --benchmark_repetitions=7 and compare the medians.
#include "startup/database.hpp"
#include "reference_protocol/search/index.hpp"
#include "references/remote/search.hpp"
#include "references/remote/text_search.hpp"
#include "tests/references/search_fixture.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <stdexcept>

namespace {

using namespace references_testing;
namespace search = references::remote::search;

constexpr std::size_t blob_count = 32;
constexpr std::uint32_t pages_per_blob = 2000;
constexpr std::size_t blocks_per_page = 20;
constexpr std::size_t blob_bytes = 8'388'608;

std::string sha(std::size_t number) {
  char text[65];
  std::snprintf(text, sizeof text, "%064zx", number + 1);
  return text;
}

// Blob `number`: ordinary signalling text; the first blob names the
// "aiguillage K7" on every 40th page (50 pages). Padded with trailing white
// space to exactly the blob cap.
IndexedFile blob(std::size_t number) {
  std::vector<nlohmann::json> blocks;
  std::vector<std::uint32_t> pages;
  for (std::uint32_t page = 1; page <= pages_per_blob; ++page) {
    pages.push_back(page);
    for (std::size_t b = 0; b < blocks_per_page; ++b) {
      std::string text = "Contrôle du signal S" + std::to_string(b) + " voie " + std::to_string(page % 7) +
                         " : vérifier la tension du circuit de voie et l'état des relais";
      if (number == 0 && page % 40 == 0 && b % 5 == 0) text += " aiguillage K7";
      blocks.push_back(search_block(page, text, 10.0 + 30.0 * static_cast<double>(b)));
    }
  }
  IndexedFile file = indexed_file("f-" + std::to_string(number), sha(number), pages, blocks, pages_per_blob);
  if (file.blob.size() > blob_bytes) throw std::runtime_error("blob over the cap: fewer blocks needed");
  file.blob.resize(blob_bytes, ' ');
  return file;
}

struct Library {
  sqlite::Connection db = startup::open_database(":memory:");
  std::vector<IndexedFile> files;

  Library() {
    for (std::size_t i = 0; i < blob_count; ++i) files.push_back(blob(i));
    install_catalog(db, search_catalog(1, files), files);
    search::reconcile(db);
  }
};

Library& library() {
  static Library built;
  return built;
}

void search_fifty_pages(benchmark::State& state) {
  Library& lib = library();
  const knowledge::discussion::Discussion none;
  for (auto _ : state) {
    const search::Answer answer = search::rank(search::find(lib.db, "aiguillage K7", none));
    if (answer.results.size() != 50) throw std::runtime_error("50 pages expected");
    benchmark::DoNotOptimize(answer);
  }
}

void validate_one_blob(benchmark::State& state) {
  Library& lib = library();
  const auto descriptor = descriptor_of(lib.files[0]);
  for (auto _ : state) {
    auto index = reference_protocol::search::validate_search(lib.files[0].blob, descriptor);
    if (!index) throw std::runtime_error(std::string(index.error().message));
    benchmark::DoNotOptimize(index);
  }
}

void rebuild_all(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    state.PauseTiming();
    lib.db.execute("DELETE FROM reference_search_generation");
    lib.db.execute("DELETE FROM reference_search_fts");
    lib.db.execute("DELETE FROM reference_search_active");
    state.ResumeTiming();
    search::reconcile(lib.db);
  }
}

// The page rows of the rebuilt index, read out of it beforehand.
struct PageRow {
  std::string file_id;
  std::int64_t page;
  std::string text;
};

std::vector<PageRow> page_rows(Library& lib) {
  std::vector<PageRow> rows;
  for (sqlite::Statement row = lib.db.prepare("SELECT file_id,page,text FROM reference_search_fts"); row.step();)
    rows.push_back({row.column_text(0), row.column_int(1), row.column_text(2)});
  return rows;
}

void insert_rows(Library& lib, const std::vector<PageRow>& rows) {
  sqlite::Transaction transaction(lib.db);
  sqlite::Statement insert = lib.db.prepare("INSERT INTO reference_search_fts VALUES(?1,?2,0,?3)");
  for (const PageRow& row : rows) {
    insert.bind_all_in_place(row.file_id, row.page, row.text);
    insert.run();
    insert.reset();
  }
  transaction.commit();
}

// Times the page rows' inserts in one transaction into the emptied full-text
// table, `before` and `after` run untimed around them.
void time_inserts(benchmark::State& state, std::initializer_list<const char*> before,
                  std::initializer_list<const char*> after) {
  Library& lib = library();
  const std::vector<PageRow> rows = page_rows(lib);
  for (auto _ : state) {
    state.PauseTiming();
    lib.db.execute("DELETE FROM reference_search_fts");
    for (const char* sql : before) lib.db.execute(sql);
    state.ResumeTiming();
    insert_rows(lib, rows);
    state.PauseTiming();
    for (const char* sql : after) lib.db.execute(sql);
    state.ResumeTiming();
  }
}

// The rebuild's own writes alone: the same page rows, read out of a rebuilt
// index beforehand, inserted into the full-text table in one transaction.
// With the validation beside them on other threads, a rebuild costs at least
// the larger of this and validating the blobs.
void index_inserts_alone(benchmark::State& state) { time_inserts(state, {}, {}); }

// The same inserts as the rebuild makes them: into a table whose deleted
// rows' index is dropped beforehand, held in memory to be written as one
// segment.
void index_inserts_one_segment(benchmark::State& state) {
  time_inserts(state,
               {"INSERT INTO reference_search_fts(reference_search_fts) VALUES('rebuild')",
                "INSERT INTO reference_search_fts(reference_search_fts,rank) VALUES('hashsize',67108864)"},
               {"INSERT INTO reference_search_fts(reference_search_fts,rank) VALUES('hashsize',1048576)",
                "DELETE FROM reference_search_fts_config WHERE k='hashsize'"});
}

void validate_all_blobs(benchmark::State& state) {
  Library& lib = library();
  std::vector<reference_protocol::search::SearchDescriptor> descriptors;
  for (const IndexedFile& file : lib.files) descriptors.push_back(descriptor_of(file));
  for (auto _ : state) {
    for (std::size_t i = 0; i < lib.files.size(); ++i) {
      auto index = reference_protocol::search::validate_search(lib.files[i].blob, descriptors[i]);
      if (!index) throw std::runtime_error(std::string(index.error().message));
      benchmark::DoNotOptimize(index);
    }
  }
}

}  // namespace

BENCHMARK(search_fifty_pages)->Unit(benchmark::kMillisecond);
BENCHMARK(validate_one_blob)->Unit(benchmark::kMillisecond);
BENCHMARK(rebuild_all)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(index_inserts_alone)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(index_inserts_one_segment)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(validate_all_blobs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
