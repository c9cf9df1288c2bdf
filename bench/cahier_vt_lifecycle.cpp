// The notebook lifecycle routines that read or erase many rows, each
// against its baseline in the same run:
//  - the collaboration view over 10,000 reserve acts (50 reserves, each a
//    chain of 200 changes), its answer written, against reading those acts
//    (the acts that count), and against its floor: those acts read and the
//    view's answer written (goal: at most 1.5); the same over 2,500 acts of
//    another notebook, for the growth (goal: at most 4.4); the same view
//    again on a second database, the notebook alone with a journal of
//    100,000 other projects' operations, against the view without them
//    (goal: at most 1.1);
//  - the history of a notebook of 1,000 revisions, its answer written,
//    against reading the same rows' revision, time and payload;
//  - erase_purged of a notebook with 10,000 journal rows (its acts'
//    operations, half with a receipt), against the plain DELETE statements
//    of the same rows once the notebook is listed.
// The history's notebook is an ordinary one of 20 fiches (the maximal
// notebook of several megabytes, 1,000 times over, would fill the disk).
// Ratios of the medians follow the table.
#include "notebook_generator.hpp"

#include "median_reporter.hpp"
#include "other_projects_journal.hpp"

#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "startup/database.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace cv = sync_protocol::cahier_vt;
namespace cc = sync_protocol::cahier_collaboration;

constexpr const char* project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";
constexpr const char* shared_id = "25392331-7388-425c-b02c-7cb111f805a8";
constexpr const char* history_id = "25392331-7388-425c-b02c-7cb111f805a9";
constexpr const char* purged_id = "25392331-7388-425c-b02c-7cb111f805aa";
constexpr const char* quarter_id = "25392331-7388-425c-b02c-7cb111f805ab";
constexpr std::int64_t now = 1'750'000'000;
constexpr int act_count = 10'000;
constexpr int reserve_count = 50;
constexpr int revision_count = 1'000;
constexpr int journal_rows = 10'000;

struct Desk {
  std::filesystem::path folder;
  sqlite::Connection db;
  std::size_t history_bytes = 0;

  static sqlite::Connection fresh(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return startup::open_database((folder / "bench.sqlite").string());
  }

  // The large journal's desk holds the shared notebook's acts alone.
  explicit Desk(bool large_journal)
      : folder(std::filesystem::temp_directory_path() /
               (large_journal ? "bench-cahier-vt-lifecycle-journal" : "bench-cahier-vt-lifecycle")),
        db(fresh(folder)) {
    db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
               "VALUES('id-admin','Jean','DUPONT','jdupont','x','admin','t')");
    db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
               "VALUES(?1,'Chantier','P-1','active','{}','id-admin','t','t')",
               project);
    std::mt19937_64 random(7);
    cv::CahierVt notebook = bench_notebook::maximal_notebook();
    notebook.fiches.clear();
    notebook.generics.clear();
    notebook.signatures.clear();
    notebook.references.resize(20);
    notebook.aide_memoire.resize(23);
    notebook.reserves.resize(reserve_count);
    while (notebook.fiches.size() < 20) notebook.fiches.push_back(bench_notebook::unit_fiche(random, 4, 30));

    sqlite::Transaction seeding(db);
    const std::string text = common::to_text(notebook);
    history_bytes = text.size();
    for (const char* id : {shared_id, history_id, quarter_id})
      db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')", id,
                 project, text);
    if (large_journal) {
      seed_acts(notebook, shared_id, act_count, random);
      seeding.commit();
      other_projects_journal::seed(db);
      return;
    }
    for (int revision = 1; revision <= revision_count; ++revision)
      db.execute("INSERT INTO cahier_vt_events(id,cahier_id,revision,payload,created_at) VALUES(?1,?2,?3,?4,?5)",
                 bench_notebook::next_uuid(random).to_string(), history_id, revision, text,
                 "2025-06-01T08:00:00." + std::to_string(100'000 + revision) + "+00:00");

    seed_acts(notebook, shared_id, act_count, random);
    seed_acts(notebook, quarter_id, act_count / 4, random);
    seeding.commit();
  }
  ~Desk() { std::filesystem::remove_all(folder); }

  // `count` reserve changes of `notebook`, chained reserve by reserve.
  void seed_acts(const cv::CahierVt& notebook, const char* notebook_id, int count, std::mt19937_64& random) {
    std::vector<std::optional<common::Uuid>> last(reserve_count);
    for (int i = 0; i < count; ++i) {
      cv::Reserve reserve = notebook.reserves[static_cast<std::size_t>(i % reserve_count)];
      reserve.observations = "Relevé " + std::to_string(i);
      std::vector<common::Uuid> parents;
      auto& previous = last[static_cast<std::size_t>(i % reserve_count)];
      if (previous) parents.push_back(*previous);
      const common::Uuid id = bench_notebook::next_uuid(random);
      previous = id;
      const cc::Received act{{id, *common::Uuid::parse(notebook_id), notebook.creator, "Jean DUPONT",
                              "2025-06-02T10:00:00+00:00",
                              cc::Action{cc::ReserveChange{std::move(reserve), std::move(parents), false, ""}}},
                             "2025-06-02T10:00:01+00:00", false, std::nullopt};
      db.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,1)",
                 id.to_string(), project, notebook_id, common::to_text(act));
    }
  }

  // The purged notebook's journal: act operations naming it, half answered.
  void seed_journal() {
    const std::string request =
        std::string(R"({"payload":{"data":{"event":{"cahierId":")") + purged_id + R"("}}}})";
    db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,'{}','t')",
               purged_id, project);
    for (int i = 0; i < journal_rows; ++i) {
      const std::string operation = "op-" + std::to_string(i);
      db.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                 "VALUES(?1,?2,?3,'cahier_vt_act',?4,?5,'t')",
                 operation, "act-" + std::to_string(i), project, request, i % 2 ? "accepted" : "pending");
      if (i % 2)
        db.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,'{}','t')",
                   operation);
    }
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

void collaboration_view_large_journal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cahier_vt::response(journalled_desk().db, shared_id, now));
}

template <const char* const* notebook>
void collaboration_view(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cahier_vt::response(desk().db, *notebook, now));
}

// What any view does: the acts read, and the answer's text written.
void read_acts_write_view(benchmark::State& state) {
  static const nlohmann::json view =
      nlohmann::json::parse(cahier_vt::response(desk().db, shared_id, now));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cahier_vt::acts(desk().db, shared_id));
    benchmark::DoNotOptimize(view.dump());
  }
}

void read_acts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cahier_vt::acts(desk().db, shared_id));
}

void history(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cahier_vt::history(desk().db, history_id, now).dump());
}

void read_history_rows(benchmark::State& state) {
  for (auto _ : state) {
    sqlite::Statement rows =
        desk().db.prepare("SELECT revision,created_at,payload FROM cahier_vt_events WHERE cahier_id=?1");
    rows.bind(1, history_id);
    std::size_t bytes = 0;
    while (rows.step()) bytes += rows.column_view(2).size() + rows.column_text(1).size();
    benchmark::DoNotOptimize(bytes);
  }
}

// Each round seeds the journal untimed and is rolled back untimed.
template <class Erase>
void erase_rounds(benchmark::State& state, Erase&& erase) {
  Desk& d = desk();
  for (auto _ : state) {
    state.PauseTiming();
    {
      sqlite::Transaction round(d.db);
      d.seed_journal();
      state.ResumeTiming();
      erase(d.db);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void erase_purged(benchmark::State& state) {
  erase_rounds(state, [](sqlite::Connection& db) {
    fiches_anomalie::erase_purged(db, cahier_vt::erase_purged(db, purged_id));
  });
}

void plain_deletes(benchmark::State& state) {
  erase_rounds(state, [](sqlite::Connection& db) {
    db.execute("INSERT INTO cahier_vt_purges(id,project_id,purged_at) VALUES(?1,?2,'t')", purged_id, project);
    db.execute("DELETE FROM sync_receipt_history");
    db.execute("DELETE FROM sync_outbox");
    db.execute("DELETE FROM cahiers_vt WHERE id=?1", purged_id);
  });
}

#define MEASURED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(3)
constexpr const char* shared_notebook = shared_id;
constexpr const char* quarter_notebook = quarter_id;
MEASURED(collaboration_view<&shared_notebook>)->Name("collaboration_view");
MEASURED(read_acts);
MEASURED(read_acts_write_view);
MEASURED(collaboration_view<&quarter_notebook>)->Name("collaboration_view_quarter");
MEASURED(collaboration_view_large_journal);
MEASURED(history);
MEASURED(read_history_rows);
MEASURED(erase_purged);
MEASURED(plain_deletes);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("%d acts on %d reserves; %d revisions of a notebook of %zu bytes; %d journal rows\n", act_count,
                    reserve_count, revision_count, desk().history_bytes, journal_rows);
      },
      {{"collaboration_view", "read_acts"},
       {"collaboration_view", "read_acts_write_view"},
       {"collaboration_view", "collaboration_view_quarter"},
       {"collaboration_view_large_journal", "collaboration_view"},
       {"history", "read_history_rows"},
       {"erase_purged", "plain_deletes"}});
}
