// The notebook commands on a project of 50 notebooks, the maximal notebook
// (notebook_generator.hpp) among 49 ordinary ones, on a database file:
//  - the save of the maximal notebook (one pointing re-signed by its
//    signer) through commit_with_seen, its answer written, against decoding
//    the stored payloads that save reads (the notebook and the 49 others
//    its number is compared with);
//  - the list of the project (its answer text), against decoding the 50
//    stored payloads.
// Each is also set against its floor, what any implementation does for that
// answer: the save decodes the payloads it reads and writes the notebook
// twice (its stored payload, then its answer); the list decodes the 50
// payloads and writes them in its answer (goals: the save at most 2 times
// its floor, the list at most 1.5 times). The list and its floor again on a
// project of four times the notebooks, four copies of the maximal one among
// 196 others, give its growth (at most 4.4 times). The list's floor again
// with the answer's form, every notebook written into one text made room
// for once, at both sizes (list_floor_one_text). The list once more on a
// second database, the same project alone with a journal of 100,000 other
// projects' operations, against the list without them (goal: at most 1.1).
// Local mode: nothing is journalled. Ratios of the medians follow the table.
#include "notebook_generator.hpp"

#include "median_reporter.hpp"
#include "other_projects_journal.hpp"

#include "cahier_vt/cahier_vt.hpp"
#include "startup/database.hpp"
#include "memory/huge_pages.hpp"

#include "common/value_text.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace cv = sync_protocol::cahier_vt;

constexpr const char* project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";
// Four times the notebooks: four copies of the maximal one among 196 others.
constexpr const char* project_x4 = "8f2b7d0e-6a1c-4f5e-9b3d-2c4a6e8f0b1d";
constexpr const char* maximal_id = "25392331-7388-425c-b02c-7cb111f805a8";
constexpr std::int64_t now = 1'750'000'000;

struct Desk {
  std::filesystem::path folder;
  sqlite::Connection db;
  domain::User user;
  cv::CahierVt maximal = bench_notebook::maximal_notebook();
  std::int64_t revision = 1;
  std::size_t maximal_bytes = 0;

  static sqlite::Connection fresh(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return startup::open_database((folder / "bench.sqlite").string());
  }

  // The large journal's desk holds the first project alone.
  explicit Desk(bool large_journal)
      : folder(std::filesystem::temp_directory_path() /
               (large_journal ? "bench-cahier-vt-commands-journal" : "bench-cahier-vt-commands")),
        db(fresh(folder)) {
    user.id = maximal.creator;  // the signer of its pointings
    user.first_name = "Jean";
    user.last_name = "DUPONT";
    user.role = domain::Role::admin;
    db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
               "VALUES(?1,'Jean','DUPONT','jdupont','x','admin','t')",
               user.id);
    std::mt19937_64 random(7);
    const std::string text = common::to_text(maximal);
    maximal_bytes = text.size();
    fill(project, 49, random);
    store(project, text, maximal_id);
    if (large_journal) {
      other_projects_journal::seed(db);
      return;
    }
    fill(project_x4, 196, random);
    for (int i = 0; i < 4; ++i) store(project_x4, text, bench_notebook::next_uuid(random).to_string());
  }
  ~Desk() { std::filesystem::remove_all(folder); }

  // A project of `count` ordinary notebooks.
  void fill(const char* id, int count, std::mt19937_64& random) {
    db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
               "VALUES(?1,'Chantier','P-1','active','{}',?2,'t','t')",
               id, user.id);
    for (int i = 0; i < count; ++i) {
      cv::CahierVt ordinary = maximal;
      ordinary.header.number = "VT-" + std::to_string(i);
      ordinary.fiches.clear();
      ordinary.generics.clear();
      ordinary.reserves.resize(20);
      ordinary.signatures.clear();
      ordinary.references.resize(20);
      ordinary.aide_memoire.resize(23);
      while (ordinary.fiches.size() < 20) ordinary.fiches.push_back(bench_notebook::unit_fiche(random, 4, 30));
      store(id, common::to_text(ordinary), bench_notebook::next_uuid(random).to_string());
    }
  }

  void store(const char* in_project, const std::string& payload, const std::string& id) {
    db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')", id,
               in_project, payload);
    db.execute("INSERT INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) VALUES(?1,?1,1,?2,'t')", id,
               payload);
  }

  std::vector<std::string> payloads(bool with_maximal, const char* of = project) {
    std::vector<std::string> out;
    sqlite::Statement rows = db.prepare("SELECT payload FROM cahiers_vt WHERE project_id=?1 AND (?2 OR id<>?3)");
    rows.bind_all(of, with_maximal ? 1 : 0, maximal_id);
    while (rows.step()) out.push_back(rows.column_text(0));
    return out;
  }
};

Desk& desk() {
  static Desk made(false);
  return made;
}

Desk& journalled_desk() {
  static Desk made(true);
  return made;
}

void save_maximal(benchmark::State& state) {
  Desk& d = desk();
  cv::CahierVt proposed = d.maximal;
  for (cv::Fiche& fiche : proposed.fiches)
    if (!fiche.records.empty()) {
      for (auto _ : state) {
        // The command door hands the notebook it read to the save: its copy here is not counted.
        state.PauseTiming();
        fiche.records.begin()->second.signed_at = "2024-06-02T08:00:" + std::to_string(10 + d.revision % 50) + ".000Z";
        cv::CahierVt sent = proposed;
        state.ResumeTiming();
        const auto answer = cahier_vt::commit_with_seen(d.db, d.user, true, maximal_id, d.revision, std::move(sent),
                                                        std::nullopt, cahier_vt::Road::save, now);
        ++d.revision;
        benchmark::DoNotOptimize(common::to_text(answer));
      }
      break;
    }
}

void decode_saved_reads(benchmark::State& state) {
  std::vector<std::string> read = desk().payloads(false);
  read.push_back(*desk().db.query_optional_text("SELECT payload FROM cahiers_vt WHERE id=?1", maximal_id));
  for (auto _ : state)
    for (const std::string& payload : read) benchmark::DoNotOptimize(cahier_vt::decode(payload));
}

void save_floor(benchmark::State& state) {
  std::vector<std::string> read = desk().payloads(false);
  read.push_back(*desk().db.query_optional_text("SELECT payload FROM cahiers_vt WHERE id=?1", maximal_id));
  for (auto _ : state) {
    for (const std::string& payload : read) benchmark::DoNotOptimize(cahier_vt::decode(payload));
    benchmark::DoNotOptimize(common::to_text(desk().maximal));
    benchmark::DoNotOptimize(common::to_text(desk().maximal));
  }
}

void list_floor_of(benchmark::State& state, const char* of) {
  const std::vector<std::string> read = desk().payloads(true, of);
  for (auto _ : state)
    for (const std::string& payload : read) benchmark::DoNotOptimize(common::to_text(cahier_vt::decode(payload)));
}

// The floor with the answer's own form: the decoded payloads written one
// after the other into one text made room for once, as the answer is one
// text, rather than each into memory of its own used again at once.
void list_floor_one_text_of(benchmark::State& state, const char* of) {
  const std::vector<std::string> read = desk().payloads(true, of);
  std::size_t room = 0;
  for (const std::string& payload : read) room += payload.size() + 4096;
  for (auto _ : state) {
    std::string answer = "[";
    memory::reserve_in_huge_pages(answer, room);
    for (const std::string& payload : read) {
      if (answer.back() != '[') answer.push_back(',');
      common::append_text(answer, cahier_vt::decode(payload));
    }
    answer.push_back(']');
    benchmark::DoNotOptimize(answer.size());
  }
}

void list_of(benchmark::State& state, const char* of) {
  Desk& d = desk();
  for (auto _ : state) benchmark::DoNotOptimize(cahier_vt::list(d.db, d.user, true, of, now));
}

void list_project_large_journal(benchmark::State& state) {
  Desk& d = journalled_desk();
  for (auto _ : state) benchmark::DoNotOptimize(cahier_vt::list(d.db, d.user, true, project, now));
}

void list_floor(benchmark::State& state) { list_floor_of(state, project); }
void list_project(benchmark::State& state) { list_of(state, project); }
void list_floor_x4(benchmark::State& state) { list_floor_of(state, project_x4); }
void list_floor_one_text(benchmark::State& state) { list_floor_one_text_of(state, project); }
void list_floor_one_text_x4(benchmark::State& state) { list_floor_one_text_of(state, project_x4); }
void list_project_x4(benchmark::State& state) { list_of(state, project_x4); }

void decode_listed(benchmark::State& state) {
  const std::vector<std::string> read = desk().payloads(true);
  for (auto _ : state)
    for (const std::string& payload : read) benchmark::DoNotOptimize(cahier_vt::decode(payload));
}

#define MEASURED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(2)
MEASURED(save_maximal);
MEASURED(decode_saved_reads);
MEASURED(list_project);
MEASURED(decode_listed);
MEASURED(save_floor);
MEASURED(list_floor);
MEASURED(list_project_x4);
MEASURED(list_floor_x4);
MEASURED(list_floor_one_text);
MEASURED(list_floor_one_text_x4);
MEASURED(list_project_large_journal);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("maximal notebook: %zu bytes, in a project of 50 notebooks\n", desk().maximal_bytes);
      },
      {{"save_maximal", "decode_saved_reads"},
       {"list_project", "decode_listed"},
       {"save_maximal", "save_floor"},
       {"list_project", "list_floor"},
       {"list_project_x4", "list_floor_x4"},
       {"list_project_x4", "list_project"},
       {"list_floor_x4", "list_floor"},
       {"list_project", "list_floor_one_text"},
       {"list_project_x4", "list_floor_one_text_x4"},
       {"list_floor_one_text_x4", "list_floor_one_text"},
       {"list_project_large_journal", "list_project"}});
}
