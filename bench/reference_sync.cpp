// The library synchronisation's local costs, each against a baseline in the
// same run:
// - 2,000 search index blobs summing to 268,435,456 bytes stored under the
//   quota (a running total) against the same inserts alone; the quota summed
//   before every insertion is shown beside them;
// - read_reference_pdf of a kept 104,857,600-byte object through the
//   registry against one read and hash of the same file.
//   build/bench/bench_reference_sync
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"

#include "startup/database.hpp"
#include "references/object_store.hpp"
#include "references/remote/sync.hpp"
#include "shell/paths.hpp"
#include "local_storage/stored_files.hpp"

#include "tests/references/pdf_fixture.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <span>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Divides the index quota into equal parts: both the blob sizes and the three storing loops below
// count up to it.
constexpr std::size_t blob_count = 2'000;

// Blob i: 134,217 or 134,218 bytes, the 2,000 summing to the quota exactly.
struct Blobs {
  // Parallel lists: digests[i] is the checksum of texts[i]. They are filled before any timing, so
  // hashing is not part of the measured cost.
  std::vector<std::string> texts, digests;
  Blobs() {
    // Integer division leaves a remainder that has to be spread: 268,435,456 / 2,000 gives 134,217
    // and leaves 1,456, so blobs 0 to 1,455 get one byte more and the sum meets the quota with
    // nothing over.
    const std::size_t base = references::remote::index_quota_bytes / blob_count;
    const std::size_t longer = references::remote::index_quota_bytes % blob_count;
    for (std::size_t i = 0; i < blob_count; ++i) {
      std::string text(base + (i < longer ? 1 : 0), static_cast<char>('a' + i % 26));
      // The fill letter repeats every 26 blobs, so blobs 0 and 26 would otherwise be identical,
      // share a digest and be dropped as duplicates by INSERT OR IGNORE. Eight digits replace
      // eight characters (blob 26 starts with 10000026), which keeps the length unchanged.
      text.replace(0, 8, std::to_string(10'000'000 + i));
      digests.push_back(references::checksum(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
      texts.push_back(std::move(text));
    }
  }
};
// Points at an object local to main, which sets it before the benchmarks run; it is null until
// then.
Blobs* blobs = nullptr;

// A view without a copy: the string must outlive the span and stay unmodified while it is used.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each iteration gets its own empty in-memory database, opened with the clock stopped, so no
// insertion meets rows left by an earlier one.
template <class Store>
void store_all(benchmark::State& state, Store&& store) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite::Connection db = startup::open_database(":memory:");
    state.ResumeTiming();
    store(db);
    state.PauseTiming();
    // The total equals the quota only if every blob went in, so a refused or ignored insertion
    // ends the run instead of passing for a fast one.
    if (db.query_int("SELECT sum(length(payload)) FROM reference_search_blobs") !=
        static_cast<std::int64_t>(references::remote::index_quota_bytes))
      throw std::runtime_error("not every blob stored");
    state.ResumeTiming();
  }
}

// One IndexQuota serves all insertions, so the stored size is carried along from one to the next.
void blobs_under_the_quota(benchmark::State& state) {
  store_all(state, [](sqlite::Connection& db) {
    references::remote::IndexQuota quota(db);
    for (std::size_t i = 0; i < blob_count; ++i) quota.store(db, blobs->digests[i], blobs->texts[i]);
  });
}

// Builds a new IndexQuota before each insertion, so the work of its constructor is repeated 2,000
// times over a growing table.
void blobs_quota_summed_each_time(benchmark::State& state) {
  store_all(state, [](sqlite::Connection& db) {
    for (std::size_t i = 0; i < blob_count; ++i) {
      references::remote::IndexQuota quota(db);
      quota.store(db, blobs->digests[i], blobs->texts[i]);
    }
  });
}

// The baseline: the same digests and payloads in the same order, without IndexQuota.
void blob_inserts_alone(benchmark::State& state) {
  store_all(state, [](sqlite::Connection& db) {
    for (std::size_t i = 0; i < blob_count; ++i)
      db.execute("INSERT OR IGNORE INTO reference_search_blobs VALUES(?1,?2)", blobs->digests[i],
                 bytes_of(blobs->texts[i]));
  });
}

struct Kept {
  // The process id keeps two runs at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("bench-reference-sync-" + std::to_string(::getpid()));
  SignedInRegistry signed_in;
  fs::path object;
  std::string digest;

  Kept() {
    // Exactly the largest size accepted as the read limit below, so both benchmarks work at that
    // limit.
    const std::string pdf = references_testing::pdf_of_size(references::max_object_bytes);
    digest = references::checksum(bytes_of(pdf));
    references::store_object(folder / "reference-objects", digest, bytes_of(pdf));
    // Must name the file that store_object has just written, since the baseline opens it directly
    // by this path.
    object = folder / "reference-objects" / (digest + ".pdf");
    // The registry's data folder is the parent of reference-objects, which is how the command and
    // the baseline come to read the same file.
    signed_in.app.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder, folder / "cache"}));
    signed_in.state->with_store("", [&](shell::Store& store) {
      store.session->user.role = domain::Role::admin;
      // The row ties the id sent by read_reference_pdf to the stored object through its sha256.
      store.connection.execute(
          "INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
          "original_name,notes,created_by,created_at) VALUES ('official-f','MT 1','Notice','1','','document','',1,?1,"
          "'f.pdf','',NULL,'t')",
          digest);
    });
  }
  ~Kept() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};
Kept* kept = nullptr;

void read_reference_pdf(benchmark::State& state) {
  for (auto _ : state) {
    const shell::Answer answer = kept->signed_in.send("read_reference_pdf", shell::JsonText{R"({"id":"official-f"})"});
    // Checks the length only, which is cheap beside the read being timed.
    if (answer.bytes.size() != references::max_object_bytes) throw std::runtime_error("short answer");
  }
}

void one_read_and_hash(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = local_storage::read(kept->object, references::max_object_bytes);
    // The comparison also makes use of the hash, so that work cannot be optimised away.
    if (references::checksum(bytes) != kept->digest) throw std::runtime_error("other bytes");
  }
}

}  // namespace

// Each run is a single iteration, judged by elapsed time instead of the processor time of the
// calling thread.
BENCHMARK(blobs_under_the_quota)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(blobs_quota_summed_each_time)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(blob_inserts_alone)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(read_reference_pdf)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(one_read_and_hash)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Both fixtures are locals of main, so they outlive the benchmarks that reach them through the
// global pointers, and the folder is removed when main returns.
int main(int argc, char** argv) {
  Blobs made_blobs;
  blobs = &made_blobs;
  Kept made_kept;
  kept = &made_kept;
  run_against_baselines(
      argc, argv,
      [] { std::printf("2,000 index blobs (256 MiB) in an in-memory database; one kept 100 MiB PDF, plain files\n"); },
      {{"blobs_under_the_quota", "blob_inserts_alone"},
       {"blobs_quota_summed_each_time", "blob_inserts_alone"},
       {"read_reference_pdf", "one_read_and_hash"}});
}
