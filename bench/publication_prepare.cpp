// The preparation of a publication on a 1 GiB profile database (notebooks
// and photos) holding 500 local reference documents, each with its own PDF:
// - the store's hold (the copy of what the scope reads into the private
//   in-memory database) against reading the same tables under the store;
// - the peak memory of a whole preparation (reference_remote_prepare through
//   the registry) above the memory in use before it, against the bytes of
//   those tables.
// The database is made once per run in a temporary folder and removed at exit.
//   build/bench/bench_publication_prepare
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"
#include "work_directory.hpp"

#include "commands/all.hpp"
#include "common/hash.hpp"
#include "startup/database.hpp"
#include "references/object_store.hpp"
#include "references/remote/publication.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "shell/registry.hpp"

#include "tests/references/pdf_fixture.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace remote = references::remote;

constexpr std::int64_t database_bytes = 1LL << 30;
constexpr int document_count = 500;
constexpr std::size_t photo_bytes = 1 << 20;
constexpr std::size_t notebook_bytes = 512 << 10;
constexpr int notebooks = 200;  // 100 MiB of notebooks, photos for the rest

// The tables the snapshot copies, with the columns it takes of each.
std::vector<std::pair<std::string, std::string>> read_tables() {
  std::vector<std::pair<std::string, std::string>> tables;
  for (const std::string_view table : remote::snapshot_tables) tables.emplace_back(table, "*");
  tables.emplace_back("users", "id,first_name,last_name");
  tables.emplace_back("reference_remote_state", "id,installed_payload");
  return tables;
}

struct Profile {
  WorkDirectory folder{"bench-publication-prepare"};
  shell::App app{2, 4};
  std::shared_ptr<shell::AppState> state;
  shell::Registry registry{app};
  std::uint64_t table_bytes = 0;

  Profile() {
    const fs::path path = folder.path() / "corvantile.sqlite";
    fill(path);
    state = std::make_shared<shell::AppState>(startup::open_database(path.string()));
    app.states().manage(state);
    app.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder.path(), folder.path() / "cache"}));
    commands::register_all(registry);
    state->with_store("", [&](shell::Store& store) {
      domain::User admin{"u", "Anne", "Martin", "amartin", domain::Role::admin, std::nullopt};
      store.session = shell::Session{admin, store.clock().monotonic()};
    });
    table_bytes = read_all();
  }

  // Notebooks and photos up to the size, then the 500 local documents with
  // an edition, a file, its object and two history entries each.
  void fill(const fs::path& path) {
    sqlite::Connection db = startup::open_database(path.string());
    db.execute_batch("BEGIN");
    db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES "
               "('u','Anne','Martin','amartin','x','admin','2024-01-01T00:00:00Z')");
    db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
               "VALUES('p','Chantier','P-1','active','{}','u','t','t')");
    const std::string payload(notebook_bytes, 'n');
    for (int i = 0; i < notebooks; ++i)
      db.execute("INSERT INTO cahiers_vt VALUES(?1,'p',1,?2,'t')", fmt::format("c-{}", i), payload);
    sqlite::Statement photo = db.prepare(
        "INSERT INTO cahier_vt_photos VALUES(?1,'p',?2,'r','photo.jpg','image/jpeg',?3,zeroblob(?4),'t')");
    for (int i = 0; db.query_int("SELECT page_count*page_size FROM pragma_page_count, pragma_page_size") <
                        database_bytes;
         ++i) {
      photo.bind(1, fmt::format("ph-{}", i));
      photo.bind(2, fmt::format("c-{}", i % notebooks));
      photo.bind(3, std::string(64, '0'));
      photo.bind(4, static_cast<std::int64_t>(photo_bytes));
      photo.run();
      photo.reset();
    }
    const fs::path objects = folder.path() / "reference-objects";
    const std::string history(2048, 'h');
    for (int i = 0; i < document_count; ++i) {
      const std::string pdf = references_testing::pdf_of_size(65'536 + static_cast<std::size_t>(i));
      const std::string digest = common::sha256_hex(pdf);
      references::store_object(objects, digest, {reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()});
      const std::string id = fmt::format("loc-{}", i), edition = fmt::format("ed-{}", i),
                        file = fmt::format("fi-{}", i), number = fmt::format("MT {}", 9000 + i);
      db.execute("INSERT INTO reference_documents(id,number,title,revision,created_by,created_at,updated_by,"
                 "updated_at) VALUES(?1,?2,'Essai local',1,'u','2024-03-01T08:00:00Z','u','2024-03-01T08:00:00Z')",
                 id, number);
      db.execute("INSERT INTO reference_editions(id,document_id,label,revision,created_by,created_at,updated_by,"
                 "updated_at) VALUES(?1,?2,'A',1,'u','2024-03-01T08:00:00Z','u','2024-03-01T08:00:00Z')",
                 edition, id);
      db.execute("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
                 "original_name,notes,created_by,created_at) VALUES(?1,?2,'Essai local','A','2024-03-01',"
                 "'document','Règle',1,?3,'essai.pdf','','u','2024-03-01T08:00:00Z')",
                 file, number, digest);
      db.execute("INSERT INTO reference_edition_files VALUES(?1,?2)", edition, file);
      for (int entry = 0; entry < 2; ++entry)
        db.execute("INSERT INTO reference_history(id,document_id,actor_id,operation,before_json,after_json,created_at) "
                   "VALUES(?1,?2,'u','update','{}',?3,'2024-03-01T08:00:00Z')",
                   fmt::format("h-{}-{}", i, entry), id, "{\"notes\":\"" + history + "\"}");
    }
    db.execute_batch("COMMIT");
  }

  // The baseline: every value of the tables the snapshot copies, read in one
  // read transaction under the store; answers their bytes.
  std::uint64_t read_all() {
    return state->with_store("", [&](shell::Store& store) {
      sqlite::Transaction read(store.connection);
      std::uint64_t bytes = 0;
      for (const auto& [table, columns] : read_tables()) {
        sqlite::Statement rows = store.connection.prepare("SELECT rowid," + columns + " FROM " + table);
        const int count = sqlite3_column_count(rows.handle());
        while (rows.step())
          for (int i = 0; i < count; ++i) {
            sqlite3_column_blob(rows.handle(), i);
            bytes += static_cast<std::uint64_t>(sqlite3_column_bytes(rows.handle(), i));
          }
      }
      return bytes;
    });
  }
};
Profile* profile = nullptr;

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t status_bytes(std::string_view name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return std::stoull(line.substr(name.size() + 1)) * 1024;
  throw std::runtime_error("no " + std::string(name));
}

// The memory handed back and the peak reset to what is in use now.
std::uint64_t reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_bytes("VmRSS");
}

void snapshot_hold(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<remote::Snapshot> copy = remote::snapshot(profile->app);
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
}

void tables_read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(profile->read_all());
}

std::uint64_t preparation_peak = 0;

void preparation(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::uint64_t before = reset_peak();
    state.ResumeTiming();
    const shell::Answer answer = invoke_from_main(profile->registry, "reference_remote_prepare", shell::JsonText{"{}"});
    state.PauseTiming();
    const std::uint64_t above = status_bytes("VmHWM") - before;
    preparation_peak = std::max(preparation_peak, above);
    state.counters["peak_MiB"] = static_cast<double>(above) / (1 << 20);
    if (answer.json.find("\"MT 9499\"") == std::string::npos) throw std::runtime_error("a document left out");
    profile->state->with_store("", [](shell::Store& store) {
      store.connection.execute("DELETE FROM reference_publication_drafts");
    });
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(snapshot_hold)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(tables_read)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(preparation)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Profile made;
  profile = &made;
  run_against_baselines(
      argc, argv,
      [&] {
        std::printf("a %.0f MiB profile database, 500 local documents; tables the scope reads: %.1f MiB\n",
                    static_cast<double>(fs::file_size(made.folder.path() / "corvantile.sqlite")) / (1 << 20),
                    static_cast<double>(made.table_bytes) / (1 << 20));
      },
      {{"snapshot_hold", "tables_read"}});
  std::printf("highest preparation peak above its start: %.1f MiB (goal: at most %.1f MiB, the tables + 32 MiB)\n",
              static_cast<double>(preparation_peak) / (1 << 20),
              static_cast<double>(made.table_bytes + (32u << 20)) / (1 << 20));
}
