// The mission listing and the attested set of a notebook, each against
// reading and decoding the same stored rows alone, on the same store:
//   - mission_list of a project of 200 missions of 20 entries each (about
//     2 KB an entry), and of 10 missions of 20 entries at the largest size an
//     entry may have (921,600 bytes written: 184 MB of entries);
//   - mission_list of a project of 5 missions of 4 entries in a store that
//     also holds 20,000 entries of 100 other projects, against the same
//     project alone in its store;
//   - attested of a notebook with 1,000 entries of the missions that hold
//     its 1,000 validated fiches (50 missions of 20).
// Medians of 7 repetitions, interleaved at random.
#include "median_reporter.hpp"

#include "missions/missions.hpp"
#include "startup/database.hpp"
#include "doors/project_access.hpp"
#include "shell/app_state.hpp"

#include "common/record.hpp"
#include "common/uuid.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace mission = sync_protocol::mission;

// One account is used throughout: it is bound in cloud_profile_binding, assigned to the missions,
// and both author and signer of the entries, so the stored rows agree with one another.
constexpr const char* account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
constexpr const char* manager = "11111111-1111-4111-8111-111111111111";
constexpr const char* stamp = "2026-12-01T08:00:00+00:00";
// Counts the bytes of the whole encoded entry, not of its observations alone; entry() works out
// how much padding that leaves.
constexpr std::size_t largest_entry = 921'600;

// The number alone names the fiche, so the same notebook and number give an equal target again: 65
// gives F65. Callers that want distinct targets must pass distinct numbers.
mission::Target target(const common::Uuid& notebook, int fiche) {
  mission::Target made;
  made.cahier_id = notebook;
  made.fiche = fmt::format("F{}", fiche);
  return made;
}

// An entry of the agent with ten signed pointings, padded to `size` bytes
// written when given.
mission::MissionSaisie entry(const common::Uuid& mission_id, const mission::Target& held, std::size_t size) {
  mission::MissionSaisie made;
  made.mission_id = mission_id;
  made.cahier_id = held.cahier_id;
  made.author = account;
  made.author_name = "Anne Martin";
  made.fiche.id = held.fiche;
  made.fiche.kind = "unit";
  // The record keys run from o0 to o9, and each pointing is signed by the entry's own author.
  for (int o = 0; o < 10; ++o) {
    sync_protocol::cahier_vt::Record& pointing = made.fiche.records[fmt::format("o{}", o)];
    pointing.value = "C";
    pointing.name = "Anne Martin";
    pointing.date = "2026-12-01";
    pointing.visa = "AM";
    pointing.signed_by = account;
  }
  made.fiche.observations = std::string(1200, 'o');
  made.updated_at = stamp;
  made.device = "device";
  // Must stay the last change to the entry: the padding is the wanted size less the text encoded
  // so far, so a field set afterwards would move the total. An entry of 2,000 bytes asked for
  // 921,600 gets 919,600 more letters, each taking one byte as text. A size other than 0 must be
  // no smaller than the unpadded text, because the subtraction is unsigned.
  if (size != 0) made.fiche.observations += std::string(size - common::to_text(made).size(), 'x');
  return made;
}

// A filled store with the two ids the benchmarks query by. The project id is kept as text, as the
// statements bind it, and the notebook id as a Uuid, as the targets carry it. Both are drawn anew
// for each fixture.
struct Fixture {
  std::unique_ptr<shell::AppState> state;
  std::string project = common::Uuid::v4().to_string();
  common::Uuid notebook = common::Uuid::v4();

  // `missions` missions of `targets` targets, an entry of `size` bytes (0:
  // unpadded) on each; `validated` marks every target validated; and
  // `other_entries` entries of the same size spread over 100 other projects.
  Fixture(int mission_count, int targets, std::size_t size, bool validated, int other_entries = 0) {
    // A `:memory:` database belongs to its own connection, so fixtures share no rows and small()
    // stays free of the entries added for small_among_others().
    state = std::make_unique<shell::AppState>(startup::open_database(":memory:"));
    state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      // Rows are inserted before those that name them: the user, then the project, its grant and
      // the notebook, and only then the missions and their entries.
      db.execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','Anne','Martin','u','x','technician','2024-01-01T00:00:00Z')");
      db.execute(
          "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
          "VALUES(1,'production','https://auth.example','s',?1,'0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01','device')",
          account);
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}','u',?2,?2)",
          project, stamp);
      // The grant is dated by the store's own clock, not by the fixed stamp, and runs 86,400 * 365
      // = 31,536,000 seconds from now, so it does not lapse while the benchmarks run.
      const std::int64_t now = store.clock().unix_seconds();
      db.execute(
          "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
          "VALUES(?1,1,1,?2,?3,'responsable')",
          project, now, now + 86'400 * 365);
      db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,'{}',?3)",
                 notebook.to_string(), project, stamp);
      // One transaction covers all the missions and entries. Without it SQLite would commit after
      // each INSERT, which would slow the building of a store of 20,000 entries.
      sqlite::Transaction transaction(db);
      for (int m = 0; m < mission_count; ++m) {
        const common::Uuid id = common::Uuid::v4();
        mission::Mission record;
        // Mission numbers start at 1 while the loop counts from 0.
        record.number = static_cast<std::uint32_t>(m + 1);
        record.assignee = account;
        record.assignee_name = "Anne Martin";
        record.state = "attribuee";
        record.created_by = manager;
        record.created_by_name = "Claire Roux";
        record.created_at = stamp;
        record.updated_at = stamp;
        for (int t = 0; t < targets; ++t) {
          // The fiche number goes on from one mission to the next, so no two missions of the
          // fixture hold the same fiche: with 20 targets each, target 3 of mission index 2 is F43,
          // and 50 missions cover F0 to F999.
          record.targets.push_back(target(notebook, m * targets + t));
          // The review is written on the target inside the mission's payload, so it has to be set
          // before the mission is encoded below.
          if (validated) record.targets.back().review = mission::Review{manager, "Claire Roux", stamp, "validee", ""};
        }
        // The remainder keeps the minute below 60, so the stamps repeat in a project of 200
        // missions: indexes 0, 60, 120 and 180 all get 08:00. Only the column varies; the payload
        // keeps the fixed stamp.
        db.execute("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,?4)",
                   id.to_string(), project, missions::encode(record), fmt::format("2026-12-01T08:{:02}:00Z", m % 60));
        // Each target gets one entry, whose row id is computed from the mission id and the target
        // instead of being drawn.
        for (const mission::Target& held : record.targets) {
          const mission::MissionSaisie made = entry(id, held, size);
          db.execute(
              "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
              "VALUES(?1,?2,?3,?4,?5,0,NULL,?6)",
              mission::saisie_entity(id, held).to_string(), project, id.to_string(), notebook.to_string(),
              missions::encode(made), stamp);
        }
      }
      // Stays empty when no other entries are asked for. The entry loop below then does not run
      // either, so its remainder by others.size() is never taken with a size of 0.
      std::vector<std::string> others;
      for (int p = 0; other_entries > 0 && p < 100; ++p) {
        others.push_back(common::Uuid::v4().to_string());
        db.execute(
            "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
            "VALUES(?1,'Autre','P-2','active','{}','u',?2,?2)",
            others.back(), stamp);
      }
      // The entries go round the 100 projects in turn: entry 250 goes to others[50], and 20,000
      // entries make 200 a project. They name the same notebook as the measured project, so
      // project_id is what keeps them out of its rows. Each has a fresh mission id for which no
      // mission row is inserted.
      for (int e = 0; e < other_entries; ++e) {
        const common::Uuid id = common::Uuid::v4();
        const mission::Target held = target(notebook, e);
        db.execute(
            "INSERT INTO mission_saisies(id,project_id,mission_id,cahier_id,payload,late,sync_error,updated_at) "
            "VALUES(?1,?2,?3,?4,?5,0,NULL,?6)",
            mission::saisie_entity(id, held).to_string(), others[static_cast<std::size_t>(e) % others.size()],
            id.to_string(), notebook.to_string(), missions::encode(entry(id, held, size)), stamp);
      }
      transaction.commit();
      // The session's user has the id of the row inserted in users, which is also the one that
      // created the projects.
      domain::User user;
      user.id = "u";
      user.first_name = "Anne";
      user.last_name = "Martin";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }
};

// Built on the first call and kept until the program ends, like the fixtures below. Its 200 * 20 =
// 4,000 entries serve both the listing and its baseline, so the two sides of the ratio work on the
// same rows.
Fixture& many() {
  static Fixture made(200, 20, 0, false);
  return made;
}
// Padded entries make the payload size dominate here: 200 entries in all, against 4,000 short ones
// in many().
Fixture& largest() {
  static Fixture made(10, 20, largest_entry, false);
  return made;
}
Fixture& small() {
  static Fixture made(5, 4, 0, false);
  return made;
}
// Holds 20,020 entries, of which 20 belong to the measured project; that project has the same
// shape as the one in small().
Fixture& small_among_others() {
  static Fixture made(5, 4, 0, false, 20'000);
  return made;
}
// The only fixture whose targets are marked validated, as needed for attested().
Fixture& notebook() {
  static Fixture made(50, 20, 0, true);
  return made;
}

// Reading and decoding the listed rows alone, kept as a listing keeps them:
// the project's missions, then its entries.
std::size_t decode_rows(Fixture& f) {
  // Both vectors stay alive until the end, so the baseline also pays for holding the decoded rows
  // in memory. The entries are asked for in no particular order, so it pays for no sort of them.
  return f.state->with_store("", [&](shell::Store& store) {
    const std::vector<missions::StoredMission> read = missions::missions(store.connection, f.project);
    std::vector<mission::MissionSaisie> entries;
    sqlite::Statement rows = store.connection.prepare("SELECT payload FROM mission_saisies WHERE project_id=?1");
    rows.bind(1, f.project);
    while (rows.step()) entries.push_back(missions::decode<mission::MissionSaisie>(rows.column_view(0)));
    // Returning a count drawn from both vectors gives the caller something to keep: 200 + 4,000 =
    // 4,200 for many().
    return read.size() + entries.size();
  });
}

// Reduces the answer to its number of entries; the whole listing is still built and destroyed
// within the timed call.
std::size_t list(Fixture& f) { return missions::mission_list(*f.state, f.project).saisies.size(); }

void decode_listed_rows(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_rows(many()));
}
void mission_list(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(list(many()));
}
// Adds the encoding of the whole answer as text to the listing. It is compared with the same
// baseline as mission_list, so the gap between the two ratios is the cost of that text.
void mission_list_answer_text(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(common::to_text(missions::mission_list(*many().state, many().project)).size());
}
void mission_list_alone(benchmark::State& state) {
  Fixture& fixture = small();  // made before the timing
  for (auto _ : state) benchmark::DoNotOptimize(list(fixture));
}
void mission_list_among_others(benchmark::State& state) {
  // Taken before the loop, as in mission_list_alone, so that filling the larger store is not
  // timed. The two benchmarks then differ only in the rows of the other projects.
  Fixture& fixture = small_among_others();
  for (auto _ : state) benchmark::DoNotOptimize(list(fixture));
}
void decode_largest_rows(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_rows(largest()));
}
void mission_list_largest(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(list(largest()));
}

// The counterpart of decode_rows() for attested(): it selects by notebook instead of by project
// and reads no mission rows.
std::size_t decode_entries(Fixture& f) {
  return f.state->with_store("", [&](shell::Store& store) {
    // Prepared anew on each call, so the baseline includes compiling the statement. Each payload
    // is decoded before the next step, as SQLite keeps a column's text only until then.
    sqlite::Statement rows = store.connection.prepare("SELECT payload FROM mission_saisies WHERE cahier_id=?1");
    rows.bind(1, f.notebook.to_string());
    std::vector<mission::MissionSaisie> entries;
    while (rows.step()) entries.push_back(missions::decode<mission::MissionSaisie>(rows.column_view(0)));
    return entries.size();
  });
}
void decode_notebook_entries(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_entries(notebook()));
}
void attested(benchmark::State& state) {
  Fixture& f = notebook();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.state->with_store("", [&](shell::Store& store) {
      // Only whether the set is empty leaves the lambda, which is enough to use the result without
      // copying the set out of the store call.
      return missions::attested(store.connection, f.notebook.to_string()).empty();
    }));
}

// The function's name is the key under which MedianReporter keeps the median, and main() repeats
// it as text. After a rename on one side only, print_ratio() finds no median and prints nothing.
// Both benchmarks of a pair need the same unit too, since the medians are kept in the unit chosen
// here.
BENCHMARK(decode_listed_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(mission_list)->Unit(benchmark::kMillisecond);
BENCHMARK(mission_list_answer_text)->Unit(benchmark::kMillisecond);
BENCHMARK(mission_list_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(mission_list_among_others)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_largest_rows)->Unit(benchmark::kMillisecond);
BENCHMARK(mission_list_largest)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_notebook_entries)->Unit(benchmark::kMillisecond);
BENCHMARK(attested)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The first name of each pair is the measured work and the second its floor, so 1.50 means half
  // as much time again as the floor. For mission_list_among_others the floor is the same listing
  // in the smaller store.
  run_against_baselines(
      argc, argv,
      [] {
        // The size is taken from one unpadded entry made on the spot for fiche F1, so printing it
        // builds none of the stores.
        std::printf("mission_list: 200 missions x 20 entries of %zu bytes; 10 x 20 of %zu bytes\n",
                    missions::encode(entry(common::Uuid::v4(), target(common::Uuid::v4(), 1), 0)).size(),
                    largest_entry);
        std::printf("attested: a notebook with 1,000 entries\n");
      },
      {{"mission_list", "decode_listed_rows"},
       {"mission_list_answer_text", "decode_listed_rows"},
       {"mission_list_largest", "decode_largest_rows"},
       {"mission_list_among_others", "mission_list_alone"},
       {"attested", "decode_notebook_entries"}});
}
