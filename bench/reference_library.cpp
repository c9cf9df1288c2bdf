// The library view and the verified PDF read against their floors, medians
// of interleaved repetitions in one run:
// - `reference_library`'s operation on 2,000 documents × 3 editions × 1 file
//   (every object present), against the same SELECTs stepped bare on the
//   same connection, each cell read as it comes (goal ≤ 3×: the view adds
//   the JSON objects and one stat per file);
// - the read of a 100 MiB verified object as `read_reference_pdf` does it
//   (the kept-copy check, then the verified bytes: three reads, three
//   SHA-256, the two checks hashing as they read), against three plain
//   reads and one SHA-256 (goal ≤ 1.2×; three SHA-256 passes alone are
//   above it on a CPU without SHA extensions).
#include "median_reporter.hpp"

#include "common/hash.hpp"
#include "startup/database.hpp"
#include "references/library.hpp"
#include "references/object_store.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// With three editions each, this makes 6,000 editions, each with its own file row and object.
constexpr int document_count = 2'000;
constexpr int editions_per_document = 3;
constexpr int repetitions = 9;
constexpr std::size_t big_pdf_bytes = 100u << 20;

// The database lives in memory while the objects are real files under `folder`, so the view's
// checks for them reach the file system. `admin` mirrors the row inserted into users, and
// `big_digest` names the large object for the baseline that reads it without the database.
struct Fixture {
  fs::path folder;
  fs::path objects;
  sqlite::Connection db = startup::open_database(":memory:");
  domain::User admin{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  std::string big_digest;

  Fixture() {
    // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
    // name of the folder created.
    std::string pattern = (fs::temp_directory_path() / "bench-references-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    objects = folder / "reference-objects";
    db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
               "VALUES ('admin','Alice','Martin','admin','x','admin','t')");
    // One transaction spans the 20,001 inserts that follow: 2,000 documents, three rows for each
    // of the 6,000 editions and the large file. Without it each insert would commit by itself.
    sqlite::Transaction transaction(db);
    for (int d = 0; d < document_count; ++d) {
      const std::string document = "d" + std::to_string(d);
      db.execute("INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_by,updated_at) "
                 "VALUES (?1,?2,'Notice de maintenance des signaux','admin','2024-01-01T00:00:00+01:00','admin',"
                 "'2024-01-01T00:00:00+01:00')",
                 document, "IN " + std::to_string(d));
      for (int e = 0; e < editions_per_document; ++e) {
        const std::string edition = document + "-" + std::to_string(e);
        db.execute("INSERT INTO reference_editions (id,document_id,label,metadata_json,created_by,created_at,"
                   "updated_by,updated_at) VALUES (?1,?2,?3,'{\"notes\":\"édition\",\"versionDate\":\"2024\"}',"
                   "'admin','t','admin','t')",
                   edition, document, std::to_string(e + 1));
        // The edition id makes each content different, as in "%PDF d0-0" and "%PDF d0-1". Equal
        // contents would share one digest, and so one object instead of one per file.
        const std::string bytes = "%PDF " + edition;
        const std::vector<std::uint8_t> content(bytes.begin(), bytes.end());
        const std::string digest = references::checksum(content);
        references::store_object(objects, digest, content);
        db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
                   "original_name,notes,created_by,created_at) VALUES (?1,'IN','T','1','','document','',3,?2,"
                   "'n.pdf','','admin','t')",
                   "f-" + edition, digest);
        db.execute("INSERT INTO reference_edition_files VALUES (?1,?2)", edition, "f-" + edition);
      }
    }
    std::vector<std::uint8_t> big(big_pdf_bytes);
    // The fixed seed gives the same bytes, and so the same digest, on every run.
    std::mt19937 random(1);
    for (auto& byte : big) byte = static_cast<std::uint8_t>(random());
    big_digest = references::checksum(big);
    references::store_object(objects, big_digest, big);
    // The id 'big' is the one verified_pdf_read asks for. No edition is linked to this file, so
    // the joins of bare_selects never meet it.
    db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
               "original_name,notes,created_by,created_at) VALUES ('big','B','T','1','','document','',1,?1,"
               "'b.pdf','','admin','t')",
               big_digest);
    transaction.commit();
  }
  ~Fixture() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// Built on the first call and shared by all the benchmarks, which only read it; its destructor
// removes the folder at exit.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Steps `sql` with its one parameter, reading every cell.
std::size_t stepped(const sqlite::Connection& db, const std::string& sql, const std::string& parameter = "") {
  sqlite::Statement statement = db.prepare(sql);
  // An empty parameter means the statement takes none.
  if (!parameter.empty()) statement.bind(1, parameter);
  // The sum of the cell sizes gives the caller a result to keep, so the reads cannot be optimised
  // away.
  std::size_t bytes = 0;
  while (statement.step())
    for (int column = 0; column < statement.column_count(); ++column) bytes += statement.column_view(column).size();
  return bytes;
}

void bare_selects(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Documents that are purged, or whose history holds a deletion, are left out; the fixture
    // records neither, so all 2,000 come back. In SQLite, joining text to NULL gives NULL, so an
    // author without a users row falls through to 'Provenance inconnue'.
    sqlite::Statement documents = f.db.prepare(
        "SELECT d.*,COALESCE(u.first_name||' '||u.last_name,'Provenance inconnue') FROM reference_documents d "
        "LEFT JOIN users u ON u.id=d.updated_by WHERE NOT EXISTS(SELECT 1 FROM reference_remote_purges p WHERE "
        "p.document_id=d.id) AND NOT EXISTS(SELECT 1 FROM reference_history h WHERE h.document_id=d.id AND "
        "h.operation='deleteDocument') ORDER BY d.number");
    // Each document costs nine statements, prepared anew each time: its withdrawal, editions and
    // categories, then files and validations for each of its three editions. With the outer SELECT
    // and the eight lists at the end, one iteration runs 18,009.
    while (documents.step()) {
      const std::string id = documents.column_text(0);
      bytes += stepped(f.db, "SELECT EXISTS(SELECT 1 FROM reference_remote_withdrawals WHERE document_id=?1)", id);
      // Ordering by length first puts label "2" before "10", which a plain text order would
      // reverse.
      sqlite::Statement editions = f.db.prepare(
          "SELECT e.*,COALESCE(u.first_name||' '||u.last_name,'Provenance inconnue') FROM reference_editions e "
          "LEFT JOIN users u ON u.id=e.updated_by WHERE e.document_id=?1 ORDER BY length(e.label),e.label,e.created_at");
      editions.bind(1, id);
      while (editions.step()) {
        const std::string edition = editions.column_text(0);
        bytes += stepped(f.db,
                         "SELECT f.* FROM reference_files f JOIN reference_edition_files ef ON ef.file_id=f.id "
                         "WHERE ef.edition_id=?1 ORDER BY f.created_at",
                         edition);
        // julianday compares instants rather than text: 2024-01-01T00:00:00+01:00 is 23:00 UTC on
        // the day before, so it ranks as older than 2023-12-31T23:30:00Z although its text sorts
        // after it. Equal instants fall back to the latest row inserted.
        bytes += stepped(f.db,
                         "SELECT v.* FROM reference_validations v WHERE v.edition_id=?1 "
                         "ORDER BY julianday(v.created_at) DESC,v.rowid DESC",
                         edition);
      }
      bytes += stepped(f.db,
                       "SELECT c.* FROM reference_categories c JOIN reference_classification x ON x.category_id=c.id "
                       "WHERE x.document_id=?1",
                       id);
    }
    // These lists belong to no single document, so they run once per iteration.
    for (const char* list : {"SELECT * FROM reference_categories ORDER BY name", "SELECT * FROM reference_relations",
                             "SELECT * FROM reference_history", "SELECT * FROM reference_usages",
                             "SELECT * FROM reference_rule_usages", "SELECT id,title FROM ite_sheets ORDER BY title",
                             "SELECT user_id FROM reference_validation_permissions",
                             "SELECT id,first_name,last_name FROM users ORDER BY last_name"})
      bytes += stepped(f.db, list);
    benchmark::DoNotOptimize(bytes);
  }
}

void library_view(benchmark::State& state) {
  Fixture& f = fixture();
  // The returned view is also destroyed inside the loop, so freeing it counts in the measured
  // time.
  for (auto _ : state) benchmark::DoNotOptimize(references::catalog::library(f.db, f.objects, f.admin, 0));
}

// The buffer is sized from the file and zero-filled before the single read, so the baseline pays
// for that as well. A missing file makes file_size throw.
std::vector<char> plain_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(fs::file_size(path));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void three_reads_one_sha256(benchmark::State& state) {
  Fixture& f = fixture();
  // Objects are stored under their digest with a .pdf suffix, so the baseline opens the file
  // directly, without a query.
  const fs::path path = f.objects / (f.big_digest + ".pdf");
  for (auto _ : state) {
    benchmark::DoNotOptimize(plain_read(path));
    benchmark::DoNotOptimize(plain_read(path));
    // Only this third copy is kept and hashed; the first two are read and dropped.
    const std::vector<char> bytes = plain_read(path);
    benchmark::DoNotOptimize(common::sha256_hex({bytes.data(), bytes.size()}));
  }
}

void verified_pdf_read(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Both calls start from the file id, so the database lookup is part of what is measured. The
    // path returned here is not passed on: the second call finds the object again by itself.
    benchmark::DoNotOptimize(references::verified_path(f.db, f.objects, "big"));
    benchmark::DoNotOptimize(references::verified_pdf_bytes(f.db, f.objects, "big"));
  }
}

BENCHMARK(bare_selects)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(library_view)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(three_reads_one_sha256)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(verified_pdf_read)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  initialize_interleaved(argc, argv, repetitions);
  // Builds the data before any benchmark starts. The benchmarks also fetch it ahead of their
  // loops, so its construction is not timed in either case.
  fixture();
  std::printf("%d documents x %d editions x 1 file; a %zu MiB object\n", document_count, editions_per_document,
              big_pdf_bytes >> 20);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names must match the registered functions, the measured one first and its floor second.
  reporter.print_ratio("library_view", "bare_selects");
  reporter.print_ratio("verified_pdf_read", "three_reads_one_sha256");
  benchmark::Shutdown();
}
