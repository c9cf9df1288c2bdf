// The program's side of the outside check outside/check_missions.py, skipped
// unless the script names a folder in CORVANTILE_MISSIONS_OUTSIDE_DIR:
//   - a whole workflow on a bound database file, workflow.sqlite: the
//     manager hands two targets to the agent, the agent saves his entries
//     (one save drops a photo) and transmits, the manager validates one and
//     sends the other back; every answer is written to answers.jsonl;
//   - the notices of the snapshot pairs of scenarios.json (written by the
//     script): each "before" mission stored, the snapshot taken, the "after"
//     mission received as a pull writes it, the notices written to
//     notices.json under the scenario's name.
#include "missions/missions.hpp"
#include "tests/missions/fixture.hpp"

#include <cstdlib>
#include <fstream>

namespace missions_outside_test {

using namespace missions_testing;
using nlohmann::json;

// An unset variable gives an empty path, which both tests below take as the signal to skip.
std::filesystem::path outside_folder() {
  const char* folder = std::getenv("CORVANTILE_MISSIONS_OUTSIDE_DIR");
  return folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder);
}

// The fixture is built before the test body can skip, so a database is opened in either case. In
// memory, a skipped run leaves no file behind.
std::string workflow_database() {
  const std::filesystem::path folder = outside_folder();
  return folder.empty() ? ":memory:" : (folder / "workflow.sqlite").string();
}

class MissionWorkflowOutside : public MissionDesk {
 protected:
  MissionWorkflowOutside() : MissionDesk(workflow_database()) { sign_in(technician_); }
  // Sends one command and records its answer as one JSON line, in call order. A refusal marks the
  // test failed but does not stop it, so the answers that follow are still written. answers_ must
  // be open before the first call, or the lines are lost.
  json call(const std::string& name, const json& arguments) {
    const projects_testing::Reply reply = invoke(name, arguments);
    EXPECT_FALSE(reply.failed) << name << ": " << reply.refusal();
    answers_ << json{{"command", name}, {"answer", reply.value}}.dump() << "\n";
    return reply.value;
  }
  // The signed-in account stays the same throughout; only its role on the project changes, so one
  // user plays both the manager and the agent.
  void standing(const std::string& role) { grant(project_, true, role, now(), now() + 86'400); }
  std::ofstream answers_;
};

TEST_F(MissionWorkflowOutside, AWholeWorkflow) {
  const std::filesystem::path folder = outside_folder();
  if (folder.empty()) GTEST_SKIP() << "run by check_missions.py";
  answers_.open(folder / "answers.jsonl");
  store_notebook(R"({"title":"Cahier"})");
  // Each photo gets a pending operation of its own, as if taken but not yet sent. The workflow
  // thus also shows what becomes of the operation of ph-2 once a save drops that photo.
  for (const char* photo : {"ph-1", "ph-2", "ph-3"}) {
    execute("INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
            "VALUES('" + std::string(photo) + "','" + project_ + "','" + std::string(notebook_id) +
            "','res-1','p.jpg','image/jpeg','00',x'ff','" + std::string(stamp) + "')");
    execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES('op-" +
            std::string(photo) + "','" + photo + "','" + project_ + "','cahier_vt_photo','{}','pending','" +
            std::string(stamp) + "')");
  }

  standing("responsable");
  // A null id asks for a new mission, and the answer gives the id used by every later call. Target
  // A has no installation, while G is tied to row-1.
  const json created = call("mission_save", {{"projectId", project_},
                                             {"id", nullptr},
                                             {"mission", common::to_value(assigned({target("A"), target("G", "row-1")}))}});
  const std::string id = created.at("id");

  standing("agent");
  // Fills in the entry of one target and saves it. A missing installation is sent as an explicit
  // null, not left out, so A and G go through the same set of arguments.
  const auto save = [&](const std::string& fiche, std::optional<std::string> installation, json reserves) {
    mission::MissionSaisie filled = entry(id, target(fiche, installation));
    filled.fiche.observations = "Relevé de " + fiche;
    call("mission_saisie_save", {{"projectId", project_},
                                 {"missionId", id},
                                 {"cahierId", notebook_id},
                                 {"installation", installation ? json(*installation) : json()},
                                 {"fiche", common::to_value(filled.fiche)},
                                 {"reserves", std::move(reserves)}});
  };
  save("A", std::nullopt, common::to_value(std::vector{reserve("res-1", 9001, {"ph-1", "ph-2"})}));
  save("A", std::nullopt, common::to_value(std::vector{reserve("res-1", 9001, {"ph-1"})}));  // drops ph-2
  // Number 9001 is already used by the entry of A. Using it again in the entry of G must be
  // accepted.
  save("G", "row-1", common::to_value(std::vector{reserve("res-2", 9001, {"ph-3"}), reserve("res-3", 9002)}));
  const json transmitted = call("mission_transmit", {{"projectId", project_}, {"id", id}, {"motif", " Fini "}});

  standing("responsable");
  // Starts from the mission as the transmission returned it, so the review is added to what is
  // stored and not to the test's first draft.
  mission::Mission reviewed = common::from_value<mission::Mission>(transmitted.at("mission"));
  // One target goes back to the agent, so the mission returns to the assigned state without its
  // transmission. Index 0 is A, validated; index 1 is G, sent back with a reason.
  reviewed.state = "attribuee";
  reviewed.transmission.reset();
  reviewed.targets[0].review = review("validee", me);
  reviewed.targets[1].review = review("a_reprendre", me);
  reviewed.targets[1].review->reason = "Photo floue";
  call("mission_save", {{"projectId", project_}, {"id", id}, {"mission", common::to_value(reviewed)}});
  call("mission_list", {{"projectId", project_}});
}

class MissionNoticesOutside : public MissionDesk {};

TEST_F(MissionNoticesOutside, NoticesOfTheScenarios) {
  const std::filesystem::path folder = outside_folder();
  if (folder.empty()) GTEST_SKIP() << "run by check_missions.py";
  const json scenarios = json::parse(std::ifstream(folder / "scenarios.json"));
  json written = json::object();
  const std::string mission_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  for (const json& scenario : scenarios) {
    grant(project_, true, scenario.at("viewer") == "manager" ? "responsable" : "agent", now(), now() + 86'400);
    // Each scenario starts with no mission, otherwise the row of the one before would enter the
    // next snapshot.
    execute("DELETE FROM missions");
    if (!scenario.at("before").is_null())
      store_mission(common::from_value<mission::Mission>(scenario.at("before")), mission_id);
    // Taken before the receipt, since materialize overwrites the row to compare with. When
    // "before" is null the table is empty, and so is the snapshot.
    const missions::Snapshot before = with_db([](sqlite::Connection& db) { return missions::snapshot(db); });
    sync_protocol::State received;
    received.entity_id = uuid(mission_id);
    received.project_id = uuid(project_);
    received.accepted_at = "2026-12-05T10:00:00+00:00";
    const missions::Viewer viewer{domain::User{"id-tech", "Anne", "Martin", "tech", domain::Role::technician, {}},
                                  false, now()};
    json list = json::array();
    try {
      with_db([&](sqlite::Connection& db) {
        missions::materialize(db, received, common::from_value<mission::Mission>(scenario.at("after")));
        // list is already an array, so each title and body is added as a nested pair. A refusal
        // replaces the whole list with two plain strings, which keeps the two results apart in the
        // file.
        for (const mission::Notice& notice : missions::notices(db, before, viewer))
          list.push_back({notice.title, notice.body});
      });
    } catch (const domain::AppError& error) {
      list = {"refused", error.message()};  // shown by the script against its table
    }
    // Results are keyed by scenario name, so two scenarios with the same name would leave only the
    // last one.
    written[scenario.at("name").get<std::string>()] = list;
  }
  std::ofstream(folder / "notices.json") << written.dump(1);
}

}  // namespace missions_outside_test
