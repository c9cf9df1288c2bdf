// The change command's operation against its floors, medians of interleaved
// repetitions in one run, each repetition of each entry on a fresh copy of a
// library of 2,000 documents and 20,000 journal rows (made untimed), so that
// the rows one entry writes never reach the next:
// - a `document` edit and a `classify` of 10 categories, against the same
//   UPDATE/INSERT statements (the row, its journal entry and audit event)
//   bare in one transaction (goal ≤ 2×: the change adds the guards and the
//   row read before and after, written as the journal's JSON states);
// - an `importPdf` of a 100 MiB PDF, against one read, one SHA-256 and one
//   write of the file (goal ≤ 1.5×; the import also parses the PDF and reads
//   its stored object back to check it).
// The floors print beside: the baseline's write flushed, as the store must;
// the bare statements with what the journal must hold, random UUID keys (keys
// drawn at random make SQLite split index pages inside the tree, where the
// baseline's clustered keys append), the times of the row, journal entry and
// audit event (the program's UTC stamp), and the rows' states read as JSON
// within the change by SQL's json_object, a classification's categories as
// the rows {"category_id": …} the journal holds.
#include "median_reporter.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/uuid.hpp"
#include "database/stamps.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "ite/sheets.hpp"
#include "references/change.hpp"
#include "references/object_store.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int document_count = 2'000;
constexpr int journal_rows = 20'000;
constexpr int category_count = 10;
constexpr int repetitions = 9;
constexpr std::size_t big_pdf_bytes = 100u << 20;

// One page whose content stream fills the file to just under `bytes`.
std::string big_pdf(std::size_t bytes) {
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
  std::string stream(bytes - 1024, '\0');
  std::mt19937 random(1);
  for (char& c : stream) c = static_cast<char>('a' + random() % 26);
  object("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  const std::size_t xref = out.size();
  out += "xref\n0 5\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  return out + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The library every entry starts from, and the PDF to import.
struct Fixture {
  fs::path folder;
  fs::path objects;
  fs::path pdf;
  sqlite::Connection db = startup::open_database(":memory:");
  domain::User admin{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  json categories = json::array();
  json classification;  // the classification's payload: every category

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "bench-reference-change-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    objects = folder / "reference-objects";
    db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
               "VALUES ('admin','Alice','Martin','admin','x','admin','t')");
    sqlite::Transaction transaction(db);
    for (int d = 0; d < document_count; ++d)
      db.execute("INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_by,updated_at) "
                 "VALUES (?1,?2,'Notice de maintenance des signaux','admin','t','admin','t')",
                 "d" + std::to_string(d), "IN " + std::to_string(d));
    for (int h = 0; h < journal_rows; ++h)
      db.execute("INSERT INTO reference_history VALUES (?1,?2,'admin','document','null','{}','t')",
                 "h" + std::to_string(h), "d" + std::to_string(h % document_count));
    for (int c = 0; c < category_count; ++c) {
      db.execute("INSERT INTO reference_categories (id,name,kind) VALUES (?1,'Classe','tag')", "c" + std::to_string(c));
      categories.push_back("c" + std::to_string(c));
    }
    classification = {{"categories", categories}};
    transaction.commit();
    pdf = folder / "grande-notice.pdf";
    std::ofstream(pdf, std::ios::binary) << big_pdf(big_pdf_bytes);
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// One repetition's copy of the library, page by page.
struct Library {
  Fixture& f = fixture();
  sqlite::Connection db = startup::open_database(":memory:");
  int imports = 0;
  int bare_entries = 0;  // journal entries written bare

  Library() {
    sqlite3_backup* copy = sqlite3_backup_init(db.handle(), "main", f.db.handle(), "main");
    if (copy == nullptr || sqlite3_backup_step(copy, -1) != SQLITE_DONE || sqlite3_backup_finish(copy) != SQLITE_OK)
      std::abort();
  }

  // The change, its argument made by the caller, untimed.
  json change(const references::catalog::Change& argument) {
    try {
      return references::catalog::change(db, f.objects, f.admin, argument, 0, ite::sheets::raise_revision);
    } catch (const domain::AppError& refusal) {  // what() is the kind's generic text
      std::fprintf(stderr, "%s refused: %s\n", argument.action.c_str(), refusal.message().c_str());
      throw;
    }
  }
};

const json edit = {{"number", "IN 0"}, {"title", "Notice révisée"}, {"aliases", json::array({"NS 0"})}, {"userIndex", "B"}};

// The journal entry and audit event of a change, written bare.
void journal_bare(Library& library, const std::string& operation) {
  sqlite::Connection& db = library.db;
  const int n = ++library.bare_entries;
  db.execute_cached("INSERT INTO reference_history VALUES (?1,'d0','admin',?2,'{}','{}','t')",
                    "b" + std::to_string(n), operation);
  db.execute_cached("INSERT INTO audit_events (id,user_id,action,entity_type,entity_id,created_at) "
                    "VALUES (?1,'admin',?2,'reference','d0','t')",
                    "a" + std::to_string(n), operation);
}

// The same journal entry and audit event with random UUID keys, the given states and their times.
void journal_floor(Library& library, const std::string& operation, const std::string& before,
                   const std::string& after) {
  sqlite::Connection& db = library.db;
  db.execute_cached("INSERT INTO reference_history VALUES (?1,'d0','admin',?2,?3,?4,?5)",
                    common::Uuid::v4().to_string(), operation, before, after, database::rfc3339_utc_now());
  db.execute_cached("INSERT INTO audit_events (id,user_id,action,entity_type,entity_id,created_at) "
                    "VALUES (?1,'admin',?2,'reference','d0',?3)",
                    common::Uuid::v4().to_string(), operation, database::rfc3339_utc_now());
}

// A document row as the journal holds it.
std::string row_json(Library& library, const std::string& id) {
  const sqlite::CachedStatement row = library.db.cached(
      "SELECT json_object('id',id,'number',number,'title',title,'aliases_json',json(aliases_json),'user_index',"
      "user_index,'archived',archived,'revision',revision,'created_by',created_by,'created_at',created_at,"
      "'updated_by',updated_by,'updated_at',updated_at) FROM reference_documents WHERE id=?1");
  row->bind(1, id);
  if (!row->step()) std::abort();
  return row->column_text(0);
}

// A document row as the journal holds it before a classification: with its
// categories, each as the row {"category_id": …}.
std::string classified_json(Library& library, const std::string& id) {
  const std::string row_state = row_json(library, id);
  const sqlite::CachedStatement row = library.db.cached(
      "SELECT json_set(?2,'$.categories',json((SELECT json_group_array(json_object('category_id',category_id)) "
      "FROM reference_classification WHERE document_id=?1)))");
  row->bind(1, id);
  row->bind(2, row_state);
  if (!row->step()) std::abort();
  return row->column_text(0);
}

// The edit's own statement, bare, stamped `at`.
void document_update_bare(Library& library, const std::string& at) {
  library.db.execute_cached("UPDATE reference_documents SET number=?2,title=?3,aliases_json=?4,user_index=?5,"
                      "revision=revision+1,updated_by='admin',updated_at=?6 WHERE id=?1",
                      "d2", "IN 2", "Notice révisée", R"(["NS 0"])", "B", at);
}

void document_edit_bare(benchmark::State& state) {
  Library library;
  for (auto _ : state) {
    sqlite::Transaction transaction(library.db);
    document_update_bare(library, "t");
    journal_bare(library, "document");
    transaction.commit();
  }
}

void document_edit_floor(benchmark::State& state) {
  Library library;
  for (auto _ : state) {
    sqlite::Transaction transaction(library.db);
    const std::string before = row_json(library, "d2");
    document_update_bare(library, database::rfc3339_utc_now());
    journal_floor(library, "document", before, row_json(library, "d2"));
    transaction.commit();
  }
}

void document_edit(benchmark::State& state) {
  Library library;
  references::catalog::Change argument{"document", "d0", 1, edit};
  for (auto _ : state) {
    benchmark::DoNotOptimize(library.change(argument));
    ++*argument.revision;
  }
}

// The classification's own statements, bare, stamped `at`.
void classification_bare(Library& library, const std::string& at) {
  library.db.execute_cached("DELETE FROM reference_classification WHERE document_id='d3'");
  for (const json& category : library.f.categories)
    library.db.execute_cached("INSERT INTO reference_classification (document_id,category_id) VALUES ('d3',?1)",
                        category.get<std::string>());
  library.db.execute_cached("UPDATE reference_documents SET revision=revision+1,updated_by='admin',updated_at=?1 "
                            "WHERE id='d3'",
                            at);
}

void classify_bare(benchmark::State& state) {
  Library library;
  for (auto _ : state) {
    sqlite::Transaction transaction(library.db);
    classification_bare(library, "t");
    journal_bare(library, "classify");
    transaction.commit();
  }
}

void classify_floor(benchmark::State& state) {
  Library library;
  for (auto _ : state) {
    sqlite::Transaction transaction(library.db);
    const std::string before = classified_json(library, "d3");
    classification_bare(library, database::rfc3339_utc_now());
    journal_floor(library, "classify", before, common::write_json(library.f.classification));
    transaction.commit();
  }
}

void classify(benchmark::State& state) {
  Library library;
  references::catalog::Change argument{"classify", "d1", 1, library.f.classification};
  for (auto _ : state) {
    benchmark::DoNotOptimize(library.change(argument));
    ++*argument.revision;
  }
}

// Each repetition writes the object afresh.
void drop_objects(const Fixture& f) {
  std::error_code ignored;
  fs::remove_all(f.objects, ignored);
}

void read_sha256_write(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::ifstream in(f.pdf, std::ios::binary);
    std::vector<char> bytes(fs::file_size(f.pdf));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string digest = common::sha256_hex({bytes.data(), bytes.size()});
    std::ofstream(f.folder / (digest + ".copy"), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    state.PauseTiming();
    fs::remove(f.folder / (digest + ".copy"));
    state.ResumeTiming();
  }
}

// The baseline with the flush the object store must make: its floor.
void read_sha256_write_flush(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::ifstream in(f.pdf, std::ios::binary);
    std::vector<char> bytes(fs::file_size(f.pdf));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const fs::path copy = f.folder / (common::sha256_hex({bytes.data(), bytes.size()}) + ".copy");
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0 ||
        ::fsync(::fileno(out)) != 0 || std::fclose(out) != 0)
      state.SkipWithError("write failed");
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
}

void import_pdf(benchmark::State& state) {
  Library library;
  for (auto _ : state) {
    state.PauseTiming();
    drop_objects(library.f);
    const references::catalog::Change argument{
        "importPdf",
        std::nullopt,
        std::nullopt,
        {{"number", "B " + std::to_string(++library.imports)}, {"title", "Grande notice"}, {"path", library.f.pdf.string()}}};
    state.ResumeTiming();
    benchmark::DoNotOptimize(library.change(argument));
  }
}

BENCHMARK(document_edit_bare)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(document_edit_floor)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(document_edit)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(classify_bare)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(classify_floor)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(classify)->Unit(benchmark::kMicrosecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(read_sha256_write)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(read_sha256_write_flush)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);
BENCHMARK(import_pdf)->Unit(benchmark::kMillisecond)->Repetitions(repetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  initialize_interleaved(argc, argv, repetitions);
  fixture();
  std::printf("%d documents, %d journal rows, %d categories; a %zu MiB PDF\n", document_count, journal_rows,
              category_count, big_pdf_bytes >> 20);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("document_edit", "document_edit_bare");
  reporter.print_ratio("document_edit", "document_edit_floor");
  reporter.print_ratio("classify", "classify_bare");
  reporter.print_ratio("classify", "classify_floor");
  reporter.print_ratio("import_pdf", "read_sha256_write");
  reporter.print_ratio("import_pdf", "read_sha256_write_flush");
  benchmark::Shutdown();
}
