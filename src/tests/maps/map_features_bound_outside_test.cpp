// The project map on a workstation signed in through the central double, for
// check_map_features.py: a manager's two features (one moved, one withdrawn),
// the list, then as an agent a creation and an update refused and the list.
// The answers and a copy of the database are left in the folder named by
// CORVANTILE_MAP_OUTSIDE_DIR, where sqlite3 reads them.
#include "cloud/account.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/doubles_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace map_features_bound_outside_test {

using central_doubles_testing::DoublesWorkstation;
using nlohmann::json;

const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
// Grants, saves and lists in this test all use this id, so the constructor has to insert the
// projects row under it.
const std::string project = "2d7c5b1a-4e3f-4a9b-8c7d-6e5f4a3b2c1d";

// Builds the event a save carries. A zone gets three points and any other kind a single one, yet
// the coordinates stay a list of points in both cases: a post gives [[2.44, 48.62]], not [2.44,
// 48.62].
json feature(const std::string& title, const std::string& kind = "poste") {
  const json coordinates =
      kind == "zone" ? json::array({{2.0, 48.0}, {2.1, 48.0}, {2.1, 48.1}}) : json::array({{2.44, 48.62}});
  return {{"kind", kind},     {"title", title},      {"notes", ""},         {"coordinates", coordinates},
          {"deleted", false}, {"createdBy", "page"}, {"createdAt", ""},     {"updatedBy", "page"},
          {"updatedAt", ""}};
}

class BoundMapOutside : public DoublesWorkstation {
 protected:
  // The order matters: sign in, choose the organization, register the commands, then write the
  // rows. The users row goes in before the project that names 'u' as its creator, and the grant
  // comes last because it names the project.
  BoundMapOutside() {
    cloud::native::login(app());
    cloud::select_organization(app(), organization);
    registry_ = std::make_unique<shell::Registry>(app());
    commands::register_all(*registry_);
    with_db([&](sqlite::Connection& db) {
      db.execute("INSERT OR IGNORE INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                 "VALUES('u','Anne','Martin','carte-u','x','technician','t')");
      db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                 "VALUES(?1,'Gonesse','CH-01','active','{}','u','t','t')",
                 project);
    });
    standing("responsable");
  }

  // Lends the store's connection to work for the length of the with_store callback, so the
  // reference must not be kept after it returns.
  template <class Work>
  void with_db(Work&& work) {
    app().states().find<shell::AppState>()->with_store("", [&](shell::Store& store) { work(store.connection); });
  }
  // The grant an applied access page leaves.
  void standing(const std::string& role) {
    with_db([&](sqlite::Connection& db) {
      // The two times bracket the present, from ten seconds back to one hour ahead, so the grant
      // covers the whole run. The values are positional and must follow the column order of the
      // table. OR REPLACE lets a later call change the role.
      const std::int64_t now = std::time(nullptr);
      db.execute("INSERT OR REPLACE INTO project_access_grants VALUES(?1,1,1,?2,?3,?4)", project, now - 10,
                 now + 3600, role);
    });
  }
  // The answer, or {"code", "message"} of a refusal.
  json call(const std::string& name, const json& arguments) {
    // A missing outcome throws, which fails the test, while a refusal is returned as ordinary JSON
    // for the caller to keep.
    const auto outcome = shell::testing::call(*registry_, name, arguments.dump());
    if (!outcome) throw std::runtime_error(name + ": no answer");
    return json::parse(outcome->answer.json);
  }
  // The defaults describe a creation: null id, expected revision 0. An update passes the id from
  // the first answer and the revision it starts from, such as 1 for a feature saved once.
  json save(const json& event, const json& id = nullptr, std::int64_t revision = 0) {
    return call("map_feature_save", {{"projectId", project}, {"id", id}, {"expectedRevision", revision}, {"event", event}});
  }
  json list() { return call("map_features_list", {{"projectId", project}}); }

  std::unique_ptr<shell::Registry> registry_;
};

TEST_F(BoundMapOutside, LeavesTheBoundSavesForTheOutsideCheck) {
  const char* named = std::getenv("CORVANTILE_MAP_OUTSIDE_DIR");
  if (named == nullptr) GTEST_SKIP() << "run by check_map_features.py";
  const std::filesystem::path folder(named);

  const json post = save(feature("Poste de Gonesse"));
  // The event is taken from the answer and edited, so the members that do not change go back
  // exactly as they were returned.
  json moved_event = post.at("event");
  moved_event["coordinates"] = json::array({{2.45, 48.63}});
  const json moved = save(moved_event, post.at("id"), 1);
  const json zone = save(feature("Zone de travaux", "zone"));
  json gone_event = zone.at("event");
  // A withdrawal is an ordinary update with deleted set, sent with the id and revision 1 like the
  // move above.
  gone_event["deleted"] = true;
  const json gone = save(gone_event, zone.at("id"), 1);
  const json managed = list();

  // Must come after the manager's saves and list, since the role applies to each call that
  // follows.
  standing("agent");
  json renamed = moved.at("event");
  renamed["title"] = "Renommé";
  // The first is a creation, the second an update that starts from revision 2, the one the move
  // produced, so that a stale revision is not what gets it refused.
  const json refusals = json::array({save(feature("Poste 4")), save(renamed, post.at("id"), 2)});
  const json consulted = list();

  // VACUUM INTO writes a complete copy of the live database. SQLite refuses a target that already
  // has content, so the folder must not hold an earlier profile.db.
  with_db([&](sqlite::Connection& db) { db.execute("VACUUM INTO ?1", (folder / "profile.db").string()); });
  // Each entry of saves is [id, [first answer, second answer]]. The explicit json::array calls are
  // needed: nlohmann reads a braced list of pairs that start with a string as an object, which
  // would turn the ids into keys. The temporary stream is flushed and closed at the end of the
  // statement.
  std::ofstream(folder / "answers.json") << json{{"saves", json::array({json::array({post.at("id"), {post, moved}}),
                                                                        json::array({zone.at("id"), {zone, gone}})})},
                                                 {"managed", managed},
                                                 {"refusals", refusals},
                                                 {"consulted", consulted},
                                                 {"project", project}}
                                                .dump();
}

}  // namespace map_features_bound_outside_test
