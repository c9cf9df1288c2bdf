// The project record journalled through the real commands on a bound
// workstation, and the projects that count as synchronised.
#include "tests/projects/fixture.hpp"

#include "journal/business_sync.hpp"
#include "doors/project_access.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"

#include <nlohmann/json.hpp>

namespace project_journal_test {

using nlohmann::json;
using projects_testing::Workstation;

// Runs the real commands through invoke on a bound workstation that may create projects, then
// reads back what they left in the store. The tests check the journalled operations, the row
// counts of the tables, or the list of synchronised projects, so they cover the command and the
// journal write together.
class ProjectJournal : public Workstation {
 protected:
  ProjectJournal() {
    bind();
    allow_creation(true, now() - 10, now() + 3600);
  }
  // Returns the reply's string, which the tests use as the saved row's id. A refused command marks
  // the test failed but does not stop it, and the id then comes back empty.
  std::string saved(const std::string& command, const json& input) {
    const auto reply = invoke(command, {{"input", input}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value.is_string() ? reply.value.get<std::string>() : "";
  }
  // Operations are moved out of the entries into a vector returned by value, so nothing refers to
  // the connection once with_store ends. The order is that of journal::entries, and the chain test
  // relies on it being save order.
  std::vector<sync_protocol::Operation> journal_operations() {
    return state_->with_store("", [](shell::Store& store) {
      std::vector<sync_protocol::Operation> read;
      for (auto& entry : journal::entries(store.connection)) read.push_back(std::move(entry.operation));
      return read;
    });
  }
  std::vector<std::string> synced() {
    return state_->with_store("", [](shell::Store& s) { return journal::synced_projects(s.connection); });
  }
};

json record(const std::string& project, const std::string& kind, const std::string& name,
            std::optional<std::string> parent = std::nullopt) {
  // Without a parent the parentId key is left out altogether; it is not sent as null.
  json input = {{"projectId", project}, {"kind", kind}, {"fields", {{"name", name}}}};
  if (parent) input["parentId"] = *parent;
  return input;
}

TEST_F(ProjectJournal, EverySaveJournalsTheWholeTreeAfterThePreviousOne) {
  const std::string project =
      saved("save_project", {{"name", "Ligne 4"}, {"number", "P-12"}, {"status", "active"}, {"details", json::object()}});
  // Kinds are interleaved on purpose: site, installation, site, installation. A tree left in save
  // order would therefore fail the check below that both sites come first.
  const std::string first_site = saved("save_project_record", record(project, "site", "Poste B"));
  const std::string installation = saved("save_project_record", record(project, "installation", "Signal", first_site));
  const std::string second_site = saved("save_project_record", record(project, "site", "Poste A"));
  const std::string loose = saved("save_project_record", record(project, "installation", "Aiguille"));

  const auto operations = journal_operations();
  ASSERT_EQ(operations.size(), 5u);
  // Each operation is about the project, even when a site or installation was saved. Operation 0
  // depends on nothing, and operation 3, for instance, must name operation 2.
  for (std::size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(operations[i].entity_id.to_string(), project);
    EXPECT_EQ(operations[i].payload.kind(), "project");
    EXPECT_EQ(operations[i].dependency,
              i == 0 ? std::nullopt : std::optional(operations[i - 1].operation_id)) << i;
  }
  const auto* last = operations.back().payload.get_if<sync_protocol::Project>();
  ASSERT_NE(last, nullptr);
  const auto& tree = last->records;
  ASSERT_EQ(tree.size(), 4u);
  // Sites first, then installations, each group in identifier order.
  const auto [site_a, site_b] = std::minmax(first_site, second_site);
  // std::minmax returns references to its arguments, which is sound here because they are named
  // locals; temporaries would leave the bindings dangling.
  const auto [install_a, install_b] = std::minmax(installation, loose);
  const std::vector<std::string> order{site_a, site_b, install_a, install_b};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    EXPECT_EQ(tree[i].id.to_string(), order[i]);
    EXPECT_EQ(tree[i].kind, i < 2 ? "site" : "installation");
    EXPECT_EQ(tree[i].equipment_id, std::nullopt);
  }
  for (const auto& r : tree) {
    // Only one installation was saved with a parent, so the sites and the loose installation must
    // carry none.
    const auto parent = r.id.to_string() == installation ? common::Uuid::parse(first_site) : std::nullopt;
    EXPECT_EQ(r.parent_id, parent);
  }
  EXPECT_EQ(last->company, std::nullopt);
}

TEST_F(ProjectJournal, AStoredValueThatDoesNotReadKeepsNothingOfTheChange) {
  const std::string project =
      saved("save_project", {{"name", "Ligne 4"}, {"number", "P-12"}, {"status", "active"}, {"details", json::object()}});
  // Inserted straight into the table, past the command's checks, with an id that is no UUID. The
  // next save has to journal the whole tree, this row included, and cannot.
  execute("INSERT INTO sites(id,project_id,fields_json,revision,created_at,updated_at) "
          "VALUES('site-1','" + project + "','{}',1,'t','t')");
  const auto reply = invoke("save_project_record", {{"input", record(project, "site", "Poste")}});
  EXPECT_EQ(reply.refusal(), "Validation: Données de synchronisation invalides ; saisie conservée.");
  // The one site is the planted row and the one operation is that of save_project, so the new
  // site, its journal entry and its audit event were all undone together.
  EXPECT_EQ(scalar("SELECT count(*) FROM sites"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='business_record_saved'"), 0);
}

TEST_F(ProjectJournal, SynchronisedProjectsAreLiveTracedAndAllowed) {
  const std::string journalled =
      saved("save_project", {{"name", "Ligne 4"}, {"number", "P-12"}, {"status", "active"}, {"details", json::object()}});
  // This project and the completed one get the same base and the same grant, so only their status
  // separates them. The journalled project gets no base: its own operation is its trace.
  const std::string received = seed_project("preparation");
  const std::string completed = seed_project("completed");
  const std::string refused = seed_project("active");
  const std::string untraced = seed_project("active");
  (void)untraced;
  for (const std::string& id : {received, completed, refused})
    execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','" + id + "','{}')");
  // Active and with a base, but its id is no UUID: it must neither appear in the list nor make the
  // call fail.
  execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES('pas-un-uuid','X','P','active','{}','" + admin_ + "','t','t')");
  execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','pas-un-uuid','{}')");
  // The list asks the access rule at the wall clock's time.
  const std::int64_t wall = project_access::now();
  for (const std::string& id : {journalled, received, completed}) grant(id, true, "responsable", wall, wall + 3600);
  // The time window is the same as for the allowed projects, so the refusal comes from the grant
  // itself and not from its expiry.
  grant(refused, false, std::nullopt, wall, wall + 3600);

  // Vectors compare position by position and the ids differ at each run, so the expected ids are
  // sorted: the list must come back in ascending order.
  std::vector<std::string> expected{journalled, received};
  std::ranges::sort(expected);
  EXPECT_EQ(synced(), expected);
}

}  // namespace project_journal_test
