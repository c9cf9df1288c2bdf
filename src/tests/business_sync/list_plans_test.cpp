// The list commands read only their project's rows: every statement they run
// is captured on the store's connection, and the query plan of each scans no
// table that holds every project's rows; the plan of each one that names
// sync_outbox must search it by entity or by project. A SCAN of such a table,
// or a walk of the journal's status index, would make a listing cost every
// project's rows instead of its own.
#include "tests/cahier_vt/fixture.hpp"

#include "shell/command_table.hpp"

#include "common/uuid.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace list_plans_test {
namespace {

using nlohmann::json;

// The texts of the statements a connection runs, trigger bodies aside.
struct Captured {
  std::mutex mutex;
  std::set<std::string> statements;

  static int trace(unsigned, void* context, void*, void* text) {
    auto* self = static_cast<Captured*>(context);
    const std::string sql = static_cast<const char*>(text);
    if (sql.starts_with("--")) return 0;
    const std::lock_guard lock(self->mutex);
    self->statements.insert(sql);
    return 0;
  }
};

// The names a statement gives the journal: its own, and each alias.
std::set<std::string> journal_names(const std::string& sql) {
  std::set<std::string> names{"sync_outbox"};
  static const std::regex alias(R"(\bsync_outbox\s+(?:AS\s+)?([A-Za-z_]\w*))", std::regex::icase);
  static const std::set<std::string> keywords{"WHERE", "ORDER", "SET",  "GROUP", "LIMIT", "JOIN",
                                              "CROSS", "INNER", "LEFT", "ON",    "USING", "VALUES"};
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), alias); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!keywords.contains(upper)) names.insert(name);
  }
  return names;
}

// The plan's steps on the journal that neither search it through a look-up
// index nor are the look-up of one operation by its id.
std::vector<std::string> journal_walks(const sqlite::Connection& db, const std::string& sql) {
  const std::set<std::string> names = journal_names(sql);
  std::vector<std::string> walks;
  sqlite::Statement plan = db.prepare("EXPLAIN QUERY PLAN " + sql);
  while (plan.step()) {
    const std::string step = plan.column_text(3);
    static const std::regex table_of(R"(^(?:SCAN|SEARCH) (\w+))");
    std::smatch found;
    if (!std::regex_search(step, found, table_of) || !names.contains(found[1])) continue;
    const bool searched =
        step.starts_with("SEARCH") && (step.find("sync_outbox_entity") != std::string::npos ||
                                       step.find("sync_outbox_project_unsent") != std::string::npos ||
                                       step.find("sync_outbox_project_status") != std::string::npos ||
                                       step.ends_with("(operation_id=?)") || step.ends_with("(rowid=?)"));
    if (!searched) walks.push_back(step);
  }
  return walks;
}

// The tables that hold a project_id column: rows of every project.
std::set<std::string> project_tables(const sqlite::Connection& db) {
  std::set<std::string> tables;
  sqlite::Statement names = db.prepare(
      "SELECT m.name FROM sqlite_master m WHERE m.type='table' AND "
      "EXISTS(SELECT 1 FROM pragma_table_info(m.name) c WHERE c.name='project_id')");
  while (names.step()) tables.insert(names.column_text(0));
  return tables;
}

// The plan's scans of a table that holds every project's rows: a listing
// that reads them costs the other projects' rows instead of its own.
std::vector<std::string> project_scans(const sqlite::Connection& db, const std::string& sql) {
  const std::set<std::string> tables = project_tables(db);
  std::vector<std::string> scans;
  sqlite::Statement plan = db.prepare("EXPLAIN QUERY PLAN " + sql);
  while (plan.step()) {
    const std::string step = plan.column_text(3);
    static const std::regex scan_of(R"(^SCAN (\w+))");
    std::smatch found;
    if (std::regex_search(step, found, scan_of) && tables.contains(found[1])) scans.push_back(step);
  }
  return scans;
}

bool lists(std::string_view name) { return name.ends_with("_list") || name.starts_with("list_"); }

class ListPlans : public cahier_vt_testing::NotebookDesk {
 protected:
  ListPlans() {
    bind_with_grant();
    notebook_ = seed_notebook(cahier_vt_testing::notebook(admin_));
    const cahier_vt_testing::cv::CahierVt record = cahier_vt_testing::notebook(admin_);
    const std::string act = common::Uuid::v4().to_string();
    seed_act(notebook_, cahier_vt_testing::reserve_act(act, notebook_, record.reserves[0], admin_), true);
    seed_operation("cahier_vt_act", act, "rejected");
    seed_operation("cahier_vt", notebook_, "accepted");
    const std::string event = common::Uuid::v4().to_string();
    execute("INSERT INTO planning_events(id,project_id,revision,payload,updated_at) VALUES('" + event + "','" +
            project_ + "',1,'" +
            R"({"kind":"intervention","title":"Essais","start":"2026-12-14T08:00","end":"2026-12-14T12:00",)"
            R"("createdBy":"","createdAt":""})" + "','t')");
    seed_operation("planning_event", event, "accepted");
    // Other projects' operations of the kinds the lists read, in every status.
    const char* kinds[] = {"planning_event", "cahier_vt", "cahier_vt_act", "fiche_anomalie", "mission", "map_feature"};
    const char* statuses[] = {"pending", "accepted", "rejected", "quarantined", "superseded", "blocked"};
    on_db([&](sqlite::Connection& db) {
      for (int i = 0; i < 60; ++i)
        db.execute(
            "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
            "VALUES(?1,?2,?3,?4,'{}',?5,'t')",
            common::Uuid::v4().to_string(), common::Uuid::v4().to_string(), common::Uuid::v4().to_string(),
            kinds[i % 6], statuses[i / 6 % 6]);
    });
    on_db([&](sqlite::Connection& db) {
      sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &Captured::trace, &captured_);
    });
  }
  ~ListPlans() override {
    on_db([](sqlite::Connection& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
  }

  std::set<std::string> run(const std::string& command, const json& arguments) {
    {
      const std::lock_guard lock(captured_.mutex);
      captured_.statements.clear();
    }
    const projects_testing::Reply reply = invoke(command, arguments);
    EXPECT_FALSE(reply.failed) << command << ": " << reply.value.dump();
    const std::lock_guard lock(captured_.mutex);
    return captured_.statements;
  }

  // The list commands of the table, and the collaboration view every
  // notebook screen lists its acts with; the argument each is given.
  std::map<std::string, json> list_commands() const {
    std::map<std::string, json> commands{{"cahier_vt_collaboration", {{"id", notebook_}}}};
    for (const shell::CommandRow& row : shell::command_table()) {
      // The recovery drafts are sealed files of the profile, not rows.
      if (!lists(row.name) || row.name == "cloud_recovery_list") continue;
      json arguments = json::object();
      for (const shell::Argument& argument : row.arguments)
        arguments[std::string(argument.key)] = argument.key == "projectId" ? project_ : "";
      commands.emplace(std::string(row.name), std::move(arguments));
    }
    return commands;
  }

  std::string notebook_;
  Captured captured_;
};

TEST_F(ListPlans, EveryListStatementReadsOnlyItsProjectsRows) {
  const std::map<std::string, json> commands = list_commands();
  ASSERT_GE(commands.size(), 15U);

  std::set<std::string> reading_the_journal;
  for (const auto& [command, arguments] : commands) {
    SCOPED_TRACE(command);
    const std::set<std::string> statements = run(command, arguments);
    on_db([&](sqlite::Connection& db) {
      for (const std::string& sql : statements) {
        const std::vector<std::string> scans = project_scans(db, sql);
        EXPECT_TRUE(scans.empty()) << sql << "\n  " << (scans.empty() ? "" : scans.front());
        if (sql.find("sync_outbox") == std::string::npos) continue;
        reading_the_journal.insert(command);
        const std::vector<std::string> walks = journal_walks(db, sql);
        EXPECT_TRUE(walks.empty()) << sql << "\n  " << (walks.empty() ? "" : walks.front());
      }
    });
  }
  // The lists that read the journal's status of their rows did reach it.
  for (const char* command : {"planning_list", "map_features_list", "cahier_vt_list", "cahier_vt_collaboration"})
    EXPECT_TRUE(reading_the_journal.contains(command)) << command;
}

// The checker itself: the plans it must refuse and those it takes.
TEST_F(ListPlans, TheCheckerRefusesAScanAndAWalkOfTheStatusIndex) {
  struct Case {
    const char* sql;
    bool walks;
  };
  const Case cases[] = {
      {"SELECT entity_id,status FROM sync_outbox WHERE kind='planning_event' ORDER BY sequence", true},
      {"SELECT a.id FROM sync_outbox o CROSS JOIN cahier_vt_acts a ON a.id=o.entity_id WHERE "
       "o.kind='cahier_vt_act' AND o.status IN('rejected','quarantined','superseded') AND a.cahier_id=?1",
       true},
      {"SELECT status FROM sync_outbox WHERE kind='planning_event' AND entity_id=?1 ORDER BY sequence DESC LIMIT 1",
       false},
      {"SELECT a.id FROM cahier_vt_acts a WHERE a.cahier_id=?1 AND EXISTS(SELECT 1 FROM sync_outbox o WHERE "
       "o.entity_id=a.id AND o.kind='cahier_vt_act' AND o.status IN('rejected','quarantined','superseded'))",
       false},
  };
  on_db([&](sqlite::Connection& db) {
    for (const Case& c : cases) EXPECT_EQ(!journal_walks(db, c.sql).empty(), c.walks) << c.sql;
  });
}

// The program's side of outside/check_list_plans.py: the statements that
// each list command ran, and the database they ran on,
// written to the folder the script names; skipped otherwise.
TEST_F(ListPlans, WritesTheListStatementsForTheOutsideCheck) {
  const char* folder = std::getenv("CORVANTILE_LIST_PLANS_DIR");
  if (folder == nullptr) GTEST_SKIP() << "run by check_list_plans.py";
  json written = json::object();
  for (const auto& [command, arguments] : list_commands()) {
    json statements = json::array();
    for (const std::string& sql : run(command, arguments)) statements.push_back(sql);
    written[command] = std::move(statements);
  }
  const std::filesystem::path path(folder);
  std::ofstream(path / "statements.json") << written.dump();
  on_db([&](sqlite::Connection& db) { db.execute("VACUUM INTO ?1", (path / "lists.sqlite").string()); });
}

}  // namespace
}  // namespace list_plans_test
