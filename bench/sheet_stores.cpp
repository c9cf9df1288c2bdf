// The sheet stores through the registry, from their JSON arguments to their
// answer's text, in one run:
//  - maintenance_list of a project of 500 maintenance sheets whose payloads
//    are 921,600 bytes each, against its floor: the same stored rows read,
//    each payload parsed and written as the answer writes it (goal: at most
//    1.5 times); the same over 125 sheets, for the growth from 125 to 500
//    (goal: at most 4.4); and against the least any listing does, each
//    payload's bytes read from its row's pages into one text made room for
//    once (copy_payloads), and that copy with each payload checked as the
//    list must check it (copy_and_check_payloads);
//  - cable_history of one cable life sheet of 1,000 revisions (the history
//    has no cap), against decoding the same revisions (goal: at most 2 times)
//    and against decoding them and comparing each with the one before (the
//    answer's lines); the same over the first 250 revisions of another cable,
//    for the growth (goal: at most 4.4).
// Local mode: nothing is journalled. Medians of 7 repetitions, interleaved.
#include "median_reporter.hpp"

#include "commands/all.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "fiches_vie_cables/fiches_vie_cables.hpp"
#include "startup/database.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "sqlite/blob_view.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fm = fiches_maintenance;
namespace fvc = fiches_vie_cables;
using nlohmann::json;

constexpr int maintenance_sheets = 500;
constexpr int fewer_maintenance_sheets = maintenance_sheets / 4;
constexpr std::size_t maintenance_bytes = 921'600;
constexpr int cable_revisions = 1000;

// A sheet of readings, its notes filling it to exactly `maintenance_bytes`.
std::string maintenance_payload(const std::string& poste, int index) {
  json readings = json::array();
  for (int r = 0; r < 4000; ++r)
    readings.push_back({{"id", fmt::format("r{}", r)}, {"libelle", fmt::format("Relais {} – contact", r)},
                        {"valeur", 12.5 + r % 17}, {"conforme", r % 5 != 0}});
  json sheet = {{"typeId", "bsp"},          {"posteId", poste},
                {"poste", "PRS 12"},        {"repere", fmt::format("A{}", index)},
                {"releves", readings},      {"notes", ""},
                {"createdBy", "u"},         {"createdAt", "2024-05-02T08:00:00+00:00"},
                {"updatedBy", "u"},         {"updatedAt", "2024-05-02T08:00:00+00:00"}};
  const std::size_t size = common::write_json(sheet).size();
  if (size > maintenance_bytes) throw std::logic_error("the benchmark's readings are over the sheet size");
  sheet["notes"] = std::string(maintenance_bytes - size, 'n');
  std::string payload = common::write_json(sheet);
  if (payload.size() != maintenance_bytes) throw std::logic_error("the benchmark's sheet is not of its size");
  return payload;
}

// The revision-th state of one cable: its length, state and sheet number change.
std::string cable_payload(const std::string& poste, int revision) {
  const json cable = {{"name", "C12"},
                      {"posteId", poste},
                      {"poste", "PRS 12"},
                      {"centreId", "c1"},
                      {"centre", "Centre A"},
                      {"sheetNumber", std::to_string(revision % 9 + 1)},
                      {"lengthM", 250 + revision},
                      {"state", revision % 2 == 0 ? "neuf" : "en_service"},
                      {"laidOn", "2024-03-01"},
                      {"origin", {{"centre", "Poste 1"}, {"connection", "STI"}}},
                      {"destination", {{"centre", "Centre A"}, {"connection", "ES"}}},
                      {"createdBy", "u"},
                      {"createdAt", "2024-03-01T10:00:00Z"},
                      {"updatedBy", "u"},
                      {"updatedAt", fmt::format("2024-03-01T10:{:02}:{:02}Z", revision / 60 % 60, revision % 60)}};
  return common::to_text(fvc::decode(cable.dump()));
}

struct Workstation {
  std::shared_ptr<shell::AppState> state = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
  shell::App app{1, 1};
  shell::Registry registry{app};
  std::string project = common::Uuid::v4().to_string();
  std::string poste = common::Uuid::v4().to_string();
  std::string cable = common::Uuid::v4().to_string();
  std::string quarter_cable = common::Uuid::v4().to_string();  // the first quarter of the revisions
  std::vector<std::string> cable_payloads;

  explicit Workstation(int sheets) {
    app.states().manage(state);
    commands::register_all(registry);
    for (int r = 1; r <= cable_revisions; ++r) cable_payloads.push_back(cable_payload(poste, r));
    state->with_store("", [&](shell::Store& store) {
      sqlite::Connection& db = store.connection;
      db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                 "VALUES('u','Anne','Martin','u','x','technician','2024-01-01T00:00:00Z')");
      sqlite::Transaction transaction(db);
      db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                 "VALUES(?1,'Chantier','P-1','active','{}','u','t','t')",
                 project);
      db.execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
                 "VALUES(?1,?2,'{\"name\":\"PRS 12\",\"centres\":[{\"id\":\"c1\",\"n\":\"Centre A\"}]}','t','t')",
                 poste, project);
      for (int i = 0; i < sheets; ++i)
        db.execute("INSERT INTO maintenance_sheets(id,project_id,poste_id,type_id,repere,revision,payload,updated_at) "
                   "VALUES(?1,?2,?3,'bsp',?4,1,?5,'t')",
                   common::Uuid::v4().to_string(), project, poste, fmt::format("A{}", i), maintenance_payload(poste, i));
      db.execute("INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,'C12',?3,?4,'t')",
                 cable, project, cable_revisions, cable_payloads.back());
      db.execute("INSERT INTO cable_lives(id,project_id,name,revision,payload,updated_at) VALUES(?1,?2,'C13',?3,?4,'t')",
                 quarter_cable, project, cable_revisions / 4, cable_payloads[cable_revisions / 4 - 1]);
      for (int r = 1; r <= cable_revisions; ++r)
        for (const std::string& id : {cable, quarter_cable})
          if (id == cable || r <= cable_revisions / 4)
            db.execute("INSERT INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,saved_at) "
                       "VALUES(?1,?2,?3,'u','Anne MARTIN','t')",
                       id, r, cable_payloads[r - 1]);
      transaction.commit();
      domain::User user;
      user.id = "u";
      user.first_name = "Anne";
      user.last_name = "Martin";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }

  // One command through the registry; its answer's text.
  std::string send(const char* command, const json& arguments) {
    std::promise<shell::Answer> answered;
    auto answer = answered.get_future();
    registry.invoke({command, shell::JsonText{arguments.dump()}, {"main", "main", shell::Origin::Local, nullptr}},
                    [&answered](shell::Answer reply) { answered.set_value(std::move(reply)); });
    shell::Answer reply = answer.get();
    if (reply.form == shell::Answer::Form::Failure) throw std::runtime_error(reply.json);
    return std::move(reply.json);
  }
};

Workstation& workstation(int sheets = maintenance_sheets) {
  static Workstation made(maintenance_sheets);
  static Workstation fewer(fewer_maintenance_sheets);
  return sheets == maintenance_sheets ? made : fewer;
}

// Answers that list another store would measure something else.
void check(Workstation& station, int sheets) {
  const json listed = json::parse(station.send("maintenance_list", {{"projectId", station.project}}));
  const json history = json::parse(station.send("cable_history", {{"projectId", station.project}, {"id", station.cable}}));
  if (listed.at("items").size() != static_cast<std::size_t>(sheets) || history.size() != cable_revisions ||
      history.back().at("changes") != json::array({"Fiche créée"}) || history.front().at("changes").empty()) {
    std::fprintf(stderr, "the fixture's sheets are not all answered\n");
    std::exit(1);
  }
}

template <int sheets>
void maintenance_list(benchmark::State& state) {
  Workstation& station = workstation(sheets);
  const json arguments = {{"projectId", station.project}};
  for (auto _ : state) benchmark::DoNotOptimize(station.send("maintenance_list", arguments).size());
}

// What any listing does: the rows read, each payload parsed and written again.
template <int sheets>
void read_parse_write_payloads(benchmark::State& state) {
  Workstation& station = workstation(sheets);
  for (auto _ : state)
    station.state->with_store("", [&](shell::Store& store) {
      sqlite::Statement rows = store.connection.prepare("SELECT payload FROM maintenance_sheets WHERE project_id=?1");
      rows.bind(1, station.project);
      std::size_t written = 0;
      while (rows.step()) written += fm::decode(rows.column_view(0)).dump().size();
      benchmark::DoNotOptimize(written);
    });
}

// The rows found, each payload's bytes read from its row's pages into one
// text made room for once; `appended` sees each payload where it now stands.
template <int sheets, class Appended>
void copy_each_payload(benchmark::State& state, Appended appended) {
  Workstation& station = workstation(sheets);
  for (auto _ : state)
    station.state->with_store("", [&](shell::Store& store) {
      std::vector<std::int64_t> rowids;
      sqlite::Statement rows = store.connection.prepare("SELECT rowid FROM maintenance_sheets WHERE project_id=?1");
      rows.bind(1, station.project);
      while (rows.step()) rowids.push_back(rows.column_int(0));
      sqlite::RowValue payload(store.connection, "maintenance_sheets", "payload", rowids.front());
      std::size_t room = 0;
      for (const std::int64_t rowid : rowids) {
        payload.move_to(rowid);
        room += payload.size();
      }
      std::string answer;
      answer.reserve(room);
      for (const std::int64_t rowid : rowids) {
        payload.move_to(rowid);
        const std::size_t start = answer.size();
        payload.append_to(answer);
        appended(std::string_view(answer).substr(start));
      }
      benchmark::DoNotOptimize(answer.size());
    });
}

// The least any listing does: the copy alone.
template <int sheets>
void copy_payloads(benchmark::State& state) {
  copy_each_payload<sheets>(state, [](std::string_view) {});
}

// The copy, each payload then checked as the list must check it before it
// lists it: a JSON text already as dump writes it (its doubles as dump spells
// them), which is the least work that answers each sheet as decoded.
template <int sheets>
void copy_and_check_payloads(benchmark::State& state) {
  copy_each_payload<sheets>(state, [](std::string_view payload) {
    if (!common::is_written_form(payload, nullptr, {.numbers = common::WrittenNumbers::dumped_doubles}))
      throw std::logic_error("the benchmark's payloads are not as dump writes them");
  });
}

template <bool quarter>
void cable_history(benchmark::State& state) {
  Workstation& station = workstation();
  const json arguments = {{"projectId", station.project}, {"id", quarter ? station.quarter_cable : station.cable}};
  for (auto _ : state) benchmark::DoNotOptimize(station.send("cable_history", arguments).size());
}

void decode_cable_revisions(benchmark::State& state) {
  Workstation& station = workstation();
  for (auto _ : state)
    for (const std::string& payload : station.cable_payloads) benchmark::DoNotOptimize(fvc::decode(payload));
}

// The answer's own work: each revision decoded and compared with the one before.
void decode_and_compare_revisions(benchmark::State& state) {
  Workstation& station = workstation();
  for (auto _ : state) {
    std::optional<sync_protocol::fiche_vie_cable::FicheVieCable> previous;
    std::size_t lines = 0;
    for (const std::string& payload : station.cable_payloads) {
      auto cable = fvc::decode(payload);
      if (previous) lines += cable.changes(*previous).size();
      previous = std::move(cable);
    }
    benchmark::DoNotOptimize(lines);
  }
}

BENCHMARK(maintenance_list<maintenance_sheets>)->Name("maintenance_list")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(read_parse_write_payloads<maintenance_sheets>)->Name("read_parse_write_payloads")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(maintenance_list<fewer_maintenance_sheets>)->Name("maintenance_list_fewer")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(read_parse_write_payloads<fewer_maintenance_sheets>)->Name("read_parse_write_fewer")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(copy_payloads<maintenance_sheets>)->Name("copy_payloads")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(copy_payloads<fewer_maintenance_sheets>)->Name("copy_payloads_fewer")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(copy_and_check_payloads<maintenance_sheets>)->Name("copy_and_check_payloads")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(copy_and_check_payloads<fewer_maintenance_sheets>)->Name("copy_and_check_payloads_fewer")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(cable_history<false>)->Name("cable_history")->Unit(benchmark::kMillisecond);
BENCHMARK(decode_cable_revisions)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_and_compare_revisions)->Unit(benchmark::kMillisecond);
BENCHMARK(cable_history<true>)->Name("cable_history_quarter")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        check(workstation(maintenance_sheets), maintenance_sheets);
        check(workstation(fewer_maintenance_sheets), fewer_maintenance_sheets);
        std::printf("maintenance_list of %d sheets of %zu bytes against reading, parsing and writing their payloads "
                    "(goal: at most 1.5x; from %d sheets, at most 4.4x); cable_history of %d revisions against "
                    "decoding them (goal: at most 2x)\n",
                    maintenance_sheets, maintenance_bytes, fewer_maintenance_sheets, cable_revisions);
      },
      {{"maintenance_list", "read_parse_write_payloads"},
       {"maintenance_list_fewer", "read_parse_write_fewer"},
       {"maintenance_list", "maintenance_list_fewer"},
       {"maintenance_list", "copy_payloads"},
       {"maintenance_list_fewer", "copy_payloads_fewer"},
       {"copy_payloads", "copy_payloads_fewer"},
       {"maintenance_list", "copy_and_check_payloads"},
       {"maintenance_list_fewer", "copy_and_check_payloads_fewer"},
       {"copy_and_check_payloads", "copy_and_check_payloads_fewer"},
       {"cable_history", "decode_cable_revisions"},
       {"cable_history", "decode_and_compare_revisions"},
       {"cable_history", "cable_history_quarter"}});
}
