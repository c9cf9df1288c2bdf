// planning_list of a project of 5,000 events (timed, each with two agents,
// a place and notes; every tenth with an outbox operation), against reading
// and decoding the same rows alone, on the same store (goal: at most 1.5×);
// the same over a quarter of the events, for the growth (goal: at most 4.4);
// the same list on a store whose journal also holds 100,000 operations of
// other projects, against the list without them (goal: at most 1.1).
// Medians of 7 repetitions, interleaved at random.
#include "median_reporter.hpp"
#include "other_projects_journal.hpp"

#include "planning/planning.hpp"
#include "startup/database.hpp"
#include "shell/app_state.hpp"

#include "common/json_codec.hpp"
#include "common/uuid.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {


// Measures planning_list on in-memory stores filled with generated events, beside a plain read and
// decode of the same rows. fixture() picks one of three stores, each built the first time it is
// asked for and then kept: the full one, a quarter of it, and a full one with other projects'
// operations added. The benchmarks fetch their fixture before the timed loop, so filling a store
// is not timed. main then pairs the registered names to get cost, growth and the effect of the
// large journal.
constexpr int event_count = 5'000;
constexpr const char* stamp = "2026-12-01T08:00:00+00:00";

// Everything varies with k alone. Days stay within 1 to 28, and the end is two and a half hours
// after the start on the same day: k = 7 gives a "reunion" on 2026-12-08 from 13:00 to 15:30.
planning::PlanningEvent event(int k) {
  planning::PlanningEvent made;
  made.kind = k % 7 == 0 ? "reunion" : "intervention";
  made.title = fmt::format("Vérification des circuits de voie n° {}", k);
  const int day = k % 28 + 1;
  made.start = fmt::format("2026-12-{:02}T{:02}:00", day, 6 + k % 10);
  made.end = fmt::format("2026-12-{:02}T{:02}:30", day, 8 + k % 10);
  made.location = "Poste 12 · Versailles";
  made.assignees = {{"6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", "Anne Martin"}, {"22222222-2222-4222-8222-222222222222", "Paul Durand"}};
  made.notes = "Accès par le portail nord\nGilet obligatoire";
  made.authorization = "AUT-2026-114";
  made.created_by = "u";
  made.created_at = stamp;
  made.updated_by = "u";
  made.updated_at = stamp;
  return made;
}

// project gets its value before the constructor body runs, and the body uses it in every row it
// inserts.
struct Fixture {
  std::unique_ptr<shell::AppState> state = std::make_unique<shell::AppState>(startup::open_database(":memory:"));
  std::string project = common::Uuid::v4().to_string();

  Fixture(int events, int other_operations) {
    state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','Anne','Martin','u','x','technician','2024-01-01T00:00:00Z')");
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}','u',?2,?2)",
          project, stamp);
      db.execute("INSERT INTO planning_seen(user_id,project_id,seen_at) VALUES('u',?1,?2)", project, stamp);
      // One transaction for all the rows spares a commit for each insert.
      sqlite::Transaction transaction(db);
      for (int k = 0; k < events; ++k) {
        const std::string id = common::Uuid::v4().to_string();
        db.execute("INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4)", id,
                   project, common::to_text(event(k)), stamp);
        // One event in ten gets an operation whose entity_id is the event's own id: 500 for 5,000
        // events, 125 for 1,250.
        if (k % 10 == 0)
          db.execute(
              "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
              "VALUES(?1,?2,?3,'planning_event','{}','accepted',?4)",
              common::Uuid::v4().to_string(), id, project, stamp);
      }
      // Committed before the journal is seeded, because seed opens a transaction of its own on the
      // same connection and SQLite does not nest plain ones.
      transaction.commit();
      if (other_operations > 0) other_projects_journal::seed(db, other_operations);
      domain::User user;
      user.id = "u";
      user.first_name = "Anne";
      user.last_name = "Martin";
      user.role = domain::Role::technician;
      // The session is set directly, without a login; its user id is that of the row inserted
      // above.
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }
};

// The fixture of `events` events, with the large journal of other projects
// or without it.
Fixture& fixture(int events = event_count, bool large_journal = false) {
  // The event count is ignored here: the journalled store has the full 5,000, so it compares
  // directly with the store without the journal.
  if (large_journal) {
    static Fixture journalled(event_count, other_projects_journal::operations);
    return journalled;
  }
  static Fixture made(event_count, 0);
  if (events == event_count) return made;
  // Each static is built when control first reaches it, so a filtered run does not pay for this
  // one unless it is needed. Any count other than 5,000 ends here and gets 1,250 events.
  static Fixture quarter(event_count / 4, 0);
  return quarter;
}

template <int events>
void decode_rows(benchmark::State& state) {
  Fixture& f = fixture(events);
  // The rows are read under with_store, as one call per iteration. The sum of title sizes gives
  // the decoding a result that is used, so it cannot be optimized away.
  for (auto _ : state)
    benchmark::DoNotOptimize(f.state->with_store("", [&](shell::Store& store) {
      std::size_t titles = 0;
      sqlite::Statement rows = store.connection.prepare("SELECT id,revision,payload FROM planning_events WHERE project_id=?1");
      rows.bind(1, f.project);
      while (rows.step()) titles += planning::decode(rows.column_view(2)).title.size();
      return titles;
    }));
}

template <int events>
void planning_list(benchmark::State& state) {
  Fixture& f = fixture(events);
  // The count of items is enough to keep the call alive; the list itself is built and dropped
  // inside the timed loop.
  for (auto _ : state) benchmark::DoNotOptimize(planning::planning_list(*f.state, f.project).items.size());
}

void planning_list_large_journal(benchmark::State& state) {
  Fixture& f = fixture(event_count, true);
  for (auto _ : state) benchmark::DoNotOptimize(planning::planning_list(*f.state, f.project).items.size());
}

// Name() replaces the template's spelling, so that main can find each instance by a plain name;
// the last benchmark is no template and needs none.
BENCHMARK(decode_rows<event_count>)->Name("decode_rows")->Unit(benchmark::kMillisecond);
BENCHMARK(planning_list<event_count>)->Name("planning_list")->Unit(benchmark::kMillisecond);
BENCHMARK(decode_rows<event_count / 4>)->Name("decode_rows_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(planning_list<event_count / 4>)->Name("planning_list_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(planning_list_large_journal)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        // The size printed is that of event(1) alone; others differ by a few bytes with the kind
        // and the digits in the title.
        std::printf("planning_list: %d events of %zu bytes, one in ten with an outbox operation; "
                    "large journal: %d operations of other projects\n",
                    event_count, common::to_text(event(1)).size(), other_projects_journal::operations);
      },
      {{"planning_list", "decode_rows"},
       {"planning_list_quarter", "decode_rows_quarter"},
       {"planning_list", "planning_list_quarter"},
       {"planning_list_large_journal", "planning_list"}});
}
