// The library's intake and backup against their floors, medians of
// interleaved repetitions in one run:
// - an import of a catalogue of 100 PDFs totalling 250 MB (262,144,000
//   bytes), against one read, one SHA-256 and one write of the same files
//   (goal ≤ 1.5×; the import also parses each PDF, and stores each object
//   through a flushed temporary file read back and hashed again); its floor,
//   the same files read, checked, written and made durable by one flush;
// - a backup of a library of 2,000 objects, against `cp -r` of the object
//   folder plus the same online copy of the database (goal ≤ 1.5×; the backup
//   re-hashes each stored object, reads it, and writes its copy through the
//   object store, flushed and read back); its floors, the same copy followed
//   by `sync -f` of the backup folder's file system, and the copy made with
//   the object store's steps done bare.
#include "median_reporter.hpp"
#include "work_directory.hpp"

#include "common/hash.hpp"
#include "startup/database.hpp"
#include "local_storage/connection.hpp"
#include "references/backup.hpp"
#include "references/catalog_import.hpp"
#include "references/object_store.hpp"
#include "references/pdf_acceptance.hpp"
#include "tests/references/intake_fixture.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int repetitions = 5;
constexpr int batch_entries = 100;
constexpr int backup_objects = 2'000;
constexpr std::size_t backup_object_bytes = 10'000;

const domain::User admin{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};

sqlite::Connection library() {
  sqlite::Connection db = startup::open_database(":memory:");
  db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
             "VALUES ('admin','Alice','Martin','admin','x','admin','t')");
  return db;
}

struct Fixture {
  WorkDirectory work{"bench-reference-intake"};
  references_testing::CatalogFolder lot{work.path() / "lot"};
  std::vector<fs::path> pdfs;
  sqlite::Connection stored = library();  // the library the backups copy
  fs::path stored_objects = work.path() / "stored-objects";

  Fixture() {
    std::vector<nlohmann::json> entries;
    const std::size_t each = references::max_batch_bytes / batch_entries;
    for (int i = 0; i < batch_entries; ++i) {
      const std::string path = "lot-" + std::to_string(i) + ".pdf";
      entries.push_back(lot.pdf_entry("IN " + std::to_string(i), path, references_testing::pdf_of_size(each - i), 1));
      pdfs.push_back(lot.folder() / path);
    }
    lot.write(entries);
    for (int i = 0; i < backup_objects; ++i) {
      const std::string bytes = references_testing::pdf(1, backup_object_bytes + i);
      const std::string digest = common::sha256_hex(bytes);
      references::store_object(stored_objects, digest, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      stored.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
                     "original_name,notes,created_by,created_at) VALUES (?1,?1,'T','1','','document','',1,?2,?1,'',"
                     "'admin','t')",
                     "f" + std::to_string(i), digest);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Run before each timed repetition: the copies of every earlier one removed
// and what they left unwritten flushed, so that no entry pays the write-back
// of another (the baseline's writes are never flushed by itself).
void settle(const Fixture& f) {
  for (const char* output : {"copies", "import-objects", "plain-copy", "backups"}) remove_tree(f.work.path() / output);
  ::sync();
}

// Each PDF of the lot read, named by its SHA-256 and written into a fresh
// folder; `as_the_import_must` also checks each one as the acceptance asks
// (hashed beside it) and makes the copies durable by one flush of their file
// system, as the import must before it says they exist.
void copy_each_pdf(benchmark::State& state, bool as_the_import_must) {
  Fixture& f = fixture();
  const fs::path copies = f.work.path() / "copies";
  for (auto _ : state) {
    state.PauseTiming();
    settle(f);
    fs::create_directory(copies);
    state.ResumeTiming();
    for (const fs::path& pdf : f.pdfs) {
      std::ifstream in(pdf, std::ios::binary);
      std::vector<std::uint8_t> bytes(fs::file_size(pdf));
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      std::string digest;
      if (as_the_import_must) {
        const references::catalog::CheckedPdf checked = references::catalog::check_pdf(bytes);
        benchmark::DoNotOptimize(checked.accepted_pages());
        digest = checked.digest;
      } else {
        digest = common::sha256_hex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      }
      std::ofstream(copies / (digest + ".pdf"), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    if (!as_the_import_must) continue;
    const int folder = ::open(copies.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::syncfs(folder) != 0) state.SkipWithError("syncfs failed");
    if (folder >= 0) ::close(folder);
  }
}

void read_sha256_write(benchmark::State& state) { copy_each_pdf(state, false); }

// The import's floor.
void read_check_write_flush(benchmark::State& state) { copy_each_pdf(state, true); }

void import_catalog(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path objects = f.work.path() / "import-objects";
  for (auto _ : state) {
    state.PauseTiming();
    settle(f);
    sqlite::Connection db = library();
    state.ResumeTiming();
    benchmark::DoNotOptimize(references::import(db, objects, admin, f.lot.catalog()));
  }
}

void copy_folder_and_database(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path copy = f.work.path() / "plain-copy";
  const std::string command = "cp -r '" + f.stored_objects.string() + "' '" + (copy / "objects").string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    settle(f);
    fs::create_directory(copy);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    local_storage::backup_db(f.stored, copy / "corvantile.sqlite", f.stored_objects.string());
  }
}

// The baseline made durable, as a backup must be before it says it exists: its floor.
void copy_folder_and_database_flush(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path copy = f.work.path() / "plain-copy";
  const std::string command = "cp -r '" + f.stored_objects.string() + "' '" + (copy / "objects").string() +
                              "' && sync -f '" + copy.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    settle(f);
    fs::create_directory(copy);
    state.ResumeTiming();
    local_storage::backup_db(f.stored, copy / "corvantile.sqlite", f.stored_objects.string());
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp or sync failed");
  }
}

// The backup's copy with the steps the object store prescribes for each
// object, done bare: the stored file read and re-hashed, its copy written
// under a temporary name with exclusive creation, read back and hashed,
// linked to its name and the temporary name removed; then one flush of the
// file system and of the folder, beside the same database copy: its floor.
void copy_with_store_steps(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path copy = f.work.path() / "plain-copy";
  const fs::path objects = copy / "objects";
  std::vector<fs::path> stored;
  for (const fs::directory_entry& entry : fs::directory_iterator(f.stored_objects)) stored.push_back(entry.path());
  std::vector<char> bytes;
  std::vector<char> again;
  for (auto _ : state) {
    state.PauseTiming();
    settle(f);
    fs::create_directories(objects);
    state.ResumeTiming();
    local_storage::backup_db(f.stored, copy / "corvantile.sqlite", f.stored_objects.string());
    for (const fs::path& source : stored) {
      bytes.resize(fs::file_size(source));
      std::ifstream(source, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      const std::string digest = common::sha256_hex({bytes.data(), bytes.size()});
      const fs::path temp = objects / (digest + ".tmp");
      const int file = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      again.resize(bytes.size());
      if (file < 0 || ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
          ::pread(file, again.data(), again.size(), 0) != static_cast<ssize_t>(again.size()) ||
          common::sha256_hex({again.data(), again.size()}) != digest ||
          ::link(temp.c_str(), (objects / (digest + ".pdf")).c_str()) != 0 || ::unlink(temp.c_str()) != 0)
        state.SkipWithError("copy failed");
      if (file >= 0) ::close(file);
    }
    const int folder = ::open(objects.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::syncfs(folder) != 0 || ::fsync(folder) != 0) state.SkipWithError("flush failed");
    if (folder >= 0) ::close(folder);
  }
}

void backup_library(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path destination = f.work.path() / "backups";
  for (auto _ : state) {
    state.PauseTiming();
    settle(f);
    fs::create_directory(destination);
    state.ResumeTiming();
    benchmark::DoNotOptimize(references::catalog::backup(f.stored, f.stored_objects, admin, destination));
  }
}

BENCHMARK(read_sha256_write)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(read_check_write_flush)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(import_catalog)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(copy_folder_and_database)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
// Timed by the wall clock: its work runs in child processes, whose CPU time the count of iterations would miss.
BENCHMARK(copy_folder_and_database_flush)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(repetitions)->ReportAggregatesOnly(true)
    ;
BENCHMARK(copy_with_store_steps)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(backup_library)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  initialize_interleaved(argc, argv, repetitions);
  fixture();
  std::printf("import: %d PDFs, %llu bytes; backup: %d objects of about %zu bytes\n", batch_entries,
              static_cast<unsigned long long>(references::max_batch_bytes), backup_objects, backup_object_bytes);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("import_catalog", "read_sha256_write");
  reporter.print_ratio("import_catalog", "read_check_write_flush");
  reporter.print_ratio("backup_library", "copy_folder_and_database");
  reporter.print_ratio("backup_library", "copy_folder_and_database_flush");
  reporter.print_ratio("copy_with_store_steps", "copy_folder_and_database");
  reporter.print_ratio("backup_library", "copy_with_store_steps");
  benchmark::Shutdown();
}
