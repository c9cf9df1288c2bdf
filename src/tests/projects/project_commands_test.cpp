// save_project and list_projects through the registry on a real database:
// the refusals, the revision test under concurrent saves, the journal of a
// bound workstation and the counters over rows of the other areas.
#include "projects/management.hpp"
#include "tests/projects/fixture.hpp"

#include <thread>
#include <vector>

namespace project_commands_test {

using nlohmann::json;
using projects_testing::Reply;
using projects_testing::Workstation;

const std::string c1 = "5d7e0c8a-1f2b-4c3d-9e4f-a1b2c3d4e5f6";
const std::string c_deleted = "5d7e0c8a-1f2b-4c3d-9e4f-a1b2c3d4e5f7";
const std::string sync_refusal = "Validation: Données de synchronisation invalides ; saisie conservée.";

// Without `id` and `revision` the input asks for a new project; the tests add both members to turn
// it into an edit.
json project(const std::string& name = "Ligne 4", const std::string& number = "P-12", json details = json::object(),
             const std::string& status = "active") {
  return {{"name", name}, {"number", number}, {"status", status}, {"details", details}};
}

class ProjectCommands : public Workstation {
 protected:
  // Returns the new id, or an empty string after a refusal. The check is an EXPECT because
  // GoogleTest's ASSERT macros cannot be used in a function that returns a value.
  std::string create(json input = project()) {
    const auto reply = invoke("save_project", {{"input", input}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value.is_string() ? reply.value.get<std::string>() : "";
  }
  json listed() { return invoke("list_projects", json::object()).value; }
  // Inserts the row directly, bypassing the commands. A deleted company gets both a `deleted_at`
  // and a `name_key` prefixed with "deleted:", the same form the edit test below gives to a
  // company it deletes. The id is pasted into the SQL, so it must not contain a quote.
  void company(const std::string& id, bool deleted) {
    execute("INSERT INTO companies(id,name,name_key,created_at,updated_at,deleted_at) VALUES('" + id + "','" + id +
            "','" + (deleted ? "deleted:" + id : id) + "','t','t'," + (deleted ? "'t'" : "NULL") + ")");
  }
};

// Each case breaks one rule and leaves the rest of the input valid, so the message identifies the
// rule that refused it. The counts at the end cover all the attempts together.
TEST_F(ProjectCommands, SaveRefusalsLeaveNothingWritten) {
  company(c_deleted, true);
  // Holds 41 entries, k0 to k40, one more than the 40 that the next test saves successfully.
  json forty = json::object();
  for (int i = 0; i < 41; ++i) forty["k" + std::to_string(i)] = "v";
  struct Case {
    std::string what;
    json input;
    std::string refusal;
  };
  const std::string name_rule = "Validation: Renseignez le nom et le numéro du projet.";
  const std::string too_long = "Validation: Les informations sont trop longues.";
  // The padded name is 1 + 199 + 1 = 201 bytes and would be 199 once trimmed, so its refusal shows
  // that the length is measured before trimming. The NUL case passes the length 3 explicitly,
  // since a string built from the bare literal would stop at "a".
  const std::vector<Case> cases = {
      {"blank name", project("   "), name_rule},
      {"name of 201 bytes", project(std::string(201, 'n')), name_rule},
      {"name of 200 bytes with spaces around", project(" " + std::string(199, 'n') + " "), name_rule},
      {"number of 101 bytes", project("N", std::string(101, '1')), name_rule},
      {"status with a capital", project("N", "1", json::object(), "Active"), "Validation: Statut de chantier invalide."},
      {"41 details", project("N", "1", forty), too_long},
      {"key of 65 bytes", project("N", "1", {{std::string(65, 'k'), "v"}}), too_long},
      {"value of 4001 bytes", project("N", "1", {{"k", std::string(4001, 'v')}}), too_long},
      {"empty key", project("N", "1", {{"", "v"}}), sync_refusal},
      {"NUL in a value", project("N", "1", {{"k", std::string("a\0b", 3)}}), sync_refusal},
      {"French date", project("N", "1", {{"date", "31/12/2024"}}), "Validation: Renseignez une date valide."},
      {"30 February", project("N", "1", {{"startDate", "2024-02-30"}}), "Validation: Renseignez une date valide."},
      {"start after end", project("N", "1", {{"startDate", "2024-03-01"}, {"endDate", "2024-02-28"}}),
       "Validation: La date de fin doit suivre la date de début."},
      {"unknown company", [] { auto p = project(); p["companyId"] = "c-none"; return p; }(),
       "Validation: Entreprise introuvable."},
      {"deleted company", [] { auto p = project(); p["companyId"] = c_deleted; return p; }(),
       "Validation: Entreprise introuvable."},
      {"unknown project", [] { auto p = project(); p["id"] = "p-none"; p["revision"] = 1; return p; }(),
       "Validation: Le chantier a changé. Rechargez-le avant de modifier."},
  };
  // The trace puts the name of the case into a failure message, and EXPECT lets the remaining
  // cases run after one fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(invoke("save_project", {{"input", c.input}}).refusal(), c.refusal);
  }
  // Comes after the loop because the cases need an account that may write. The input here is
  // valid, so the role alone explains the refusal.
  sign_in(reader_);
  EXPECT_EQ(invoke("save_project", {{"input", project()}}).refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");
  // The only row seeded was a company, so a single project or event found here would come from a
  // refused save.
  EXPECT_EQ(scalar("SELECT count(*) FROM projects"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='project_saved'"), 0);
}

// The accepting side of the limits tested above: the longest name, number, key and value, the
// highest number of details, and a start date equal to the end date.
TEST_F(ProjectCommands, BoundariesAreAcceptedAndNamesStoredTrimmed) {
  json forty = json::object();
  // Each later addition is paired with an erase to stay at the limit: 40 entries, plus the 64-byte
  // key, minus k0, plus `startDate`, minus k1, plus `endDate`, minus k2, makes 40 again. Adding
  // another detail without removing one would turn this into a refusal.
  for (int i = 0; i < 40; ++i) forty["k" + std::to_string(i)] = std::string(4000, 'v');
  // An empty value is accepted, whereas an empty key is refused.
  forty[std::string(64, 'k')] = "";
  forty.erase("k0");
  forty["startDate"] = "2024-03-01";
  forty.erase("k1");
  forty["endDate"] = "2024-03-01";
  forty.erase("k2");
  const std::string id = create(project(std::string(200, 'n'), std::string(100, '1'), forty));
  create(project("  Voie 2  ", " 7 "));
  const json list = listed();
  ASSERT_EQ(list.size(), 2u);
  // The rows are told apart by id, so the test does not depend on the order in which the list
  // returns them.
  const json& large = list[0]["id"] == id ? list[0] : list[1];
  const json& trimmed = list[0]["id"] == id ? list[1] : list[0];
  EXPECT_EQ(trimmed["name"], "Voie 2");
  EXPECT_EQ(trimmed["number"], "7");
  EXPECT_EQ(large["details"], forty);
}

// The revision climbs through this test and each step relies on the one before: creation gives 1,
// the first edit 2, the edit that sets the company 3. A step inserted in between has to shift the
// numbers that follow.
TEST_F(ProjectCommands, EditsCheckTheRevisionAndReopenClosedProjects) {
  const std::string id = create(project("N", "1", json::object(), "archived"));
  auto edit = project("N2", "1", json::object(), "active");
  edit["id"] = id;
  edit["revision"] = 1;
  EXPECT_EQ(invoke("save_project", {{"input", edit}}).value, id);
  // The same input sent twice: the first save moved the project to revision 2, so the 1 it still
  // carries is now out of date.
  EXPECT_EQ(invoke("save_project", {{"input", edit}}).refusal(),
            "Validation: Le chantier a changé. Rechargez-le avant de modifier.");
  // A null revision together with an id must not pass as a way round the revision test. Only the
  // failure is checked, not its message.
  edit["revision"] = nullptr;
  EXPECT_TRUE(invoke("save_project", {{"input", edit}}).failed);
  const json list = listed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["revision"], 2);
  EXPECT_EQ(list[0]["status"], "active");
  // Two events, for the creation and the one successful edit; the two refused edits left none.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='project_saved' AND entity_type='project' AND "
                   "user_id='id-admin'"),
            2);
  // A company deleted after it was chosen stays with its project, and no
  // other project may choose it.
  company(c1, false);
  edit["revision"] = 2;
  edit["companyId"] = c1;
  // An ASSERT, because the steps below need the project at revision 3 with the company already
  // stored on it.
  ASSERT_FALSE(invoke("save_project", {{"input", edit}}).failed);
  // No WHERE is needed, as this test has inserted a single company.
  execute("UPDATE companies SET deleted_at='t',name_key='deleted:" + c1 + "'");
  edit["revision"] = 3;
  EXPECT_FALSE(invoke("save_project", {{"input", edit}}).failed);
  // Has no id, so it is a creation choosing the deleted company for the first time, unlike the
  // edit just accepted, which kept the company it already had.
  auto other = project();
  other["companyId"] = c1;
  EXPECT_EQ(invoke("save_project", {{"input", other}}).refusal(), "Validation: Entreprise introuvable.");
}

// All the writers send revision 1, so whichever is applied first makes the others out of date.
// Which one wins is left open; the test fixes only that there is exactly one.
TEST_F(ProjectCommands, ConcurrentSavesWithTheSameRevisionLetOneWin) {
  const std::string id = create();
  constexpr int writers = 6;
  // Sized before the threads start, so each writes its own element and the vector never
  // reallocates under them; no lock is needed.
  std::vector<Reply> replies(writers);
  {
    // Declared in an inner block because `std::jthread` joins in its destructor: every reply is
    // complete once the block ends, and reading them earlier would be a data race.
    std::vector<std::jthread> threads;
    for (int i = 0; i < writers; ++i)
      threads.emplace_back([&, i] {
        auto edit = project("Nom " + std::to_string(i));
        edit["id"] = id;
        edit["revision"] = 1;
        replies[i] = invoke("save_project", {{"input", edit}});
      });
  }
  int won = 0;
  for (const Reply& reply : replies) {
    if (!reply.failed) {
      ++won;
    } else {
      EXPECT_EQ(reply.refusal(), "Validation: Le chantier a changé. Rechargez-le avant de modifier.");
    }
  }
  EXPECT_EQ(won, 1);
  // One step above the 1 given by the creation, so the five refused saves did not move it.
  EXPECT_EQ(scalar("SELECT revision FROM projects"), 2);
}

// On a bound workstation a save also adds an operation to `sync_outbox`, and a refused save must
// add none. The counts of that table follow each step.
TEST_F(ProjectCommands, BoundWorkstationJournalsTheProjectInTheSameTransaction) {
  bind();
  EXPECT_EQ(invoke("save_project", {{"input", project()}}).refusal(),
            "Forbidden: Vos droits de création de chantiers doivent être synchronisés. Cliquez sur Synchronisation "
            "dans l’application, puis réessayez. Vos données et modifications en attente sont conservées.");
  // The period begins before the present and ends after it, so it is open now. The same save is
  // refused before this call and accepted after it.
  allow_creation(true, now() - 10, now() + 3600);
  const std::string id = create(project("N", "1", {{"client", "SNCF"}}));
  // The row ties the operation to the new project by both ids. A creation starts from revision 0
  // and has nothing to wait for, hence no dependency; `json_extract` yields NULL both for a JSON
  // null and for an absent member, so either form passes.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE status='pending' AND kind='project' AND entity_id='" + id +
                   "' AND project_id='" + id + "' AND json_extract(request_json,'$.baseRevision')=0 AND "
                   "json_extract(request_json,'$.payload.data.details.client')='SNCF' AND "
                   "json_extract(request_json,'$.dependency') IS NULL"),
            1);
  // Allowed while its creation waits unacknowledged: the account edits it
  // as VT manager, and the second operation follows the first.
  const json list = listed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["role"], "admin");
  auto edit = project("N", "1");
  edit["id"] = id;
  edit["revision"] = 1;
  ASSERT_FALSE(invoke("save_project", {{"input", edit}}).failed);
  // Joins the journal to itself to find an operation whose `dependency` is the `operation_id` of
  // an earlier one. Exactly one pair means that the edit points at the creation and the creation
  // points at nothing.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox o JOIN sync_outbox f ON "
                   "json_extract(o.request_json,'$.dependency')=f.operation_id WHERE o.sequence>f.sequence"),
            1);
  // An edit of another account's project the grant refuses.
  grant(id, false, std::nullopt, now(), now() + 3600);
  // The current revision, so the refusal comes from the grant and not from an outdated edit.
  edit["revision"] = 2;
  EXPECT_EQ(invoke("save_project", {{"input", edit}}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications "
            "en attente sont conservées.");
  // Still the creation and the first edit: the refused edit was not journalled. The same grant
  // also removes the project from the list.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 2);
  EXPECT_TRUE(listed().empty());
}

TEST_F(ProjectCommands, AgentsMayListButNotEdit) {
  bind();
  const std::string id = seed_project();
  // The grant is what gives the technician a role here: the project is listed with "agent", and
  // that role is then refused for editing.
  grant(id, true, "agent", now(), now() + 3600);
  sign_in(technician_);
  const json list = listed();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["role"], "agent");
  auto edit = project();
  edit["id"] = id;
  // The revision a seeded project has, so that the role is the only ground for refusal.
  edit["revision"] = 1;
  EXPECT_EQ(invoke("save_project", {{"input", edit}}).refusal(),
            "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le "
            "cahier, remplissez vos fiches et gérez les réserves.");
}

TEST_F(ProjectCommands, ListCountsTheRowsOfTheOtherAreas) {
  const std::string p = seed_project("archived");
  const std::string other = seed_project();
  // `deleted` and `completed` are inserted as SQL text, so a date has to bring its own quotes
  // ("'t'") and an absent one is the word NULL.
  const auto sheet = [&](const std::string& id, const std::string& project, const char* deleted,
                         const char* completed) {
    execute("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
            "project_id,deleted_at,completed_at) VALUES('" + id + "','T','{}','{}','id-admin','id-admin','t','t','" +
            project + "'," + deleted + "," + completed + ")");
  };
  // s1 and s2 make `sheetCount` 2 and s2 alone makes `completedCount` 1. s3 is completed but
  // deleted and s4 belongs to the other project, so neither may count.
  sheet("s1", p, "NULL", "NULL");
  sheet("s2", p, "NULL", "'t'");
  sheet("s3", p, "'t'", "'t'");
  sheet("s4", other, "NULL", "'t'");
  const auto notebook = [&](const std::string& id, const std::string& payload) {
    execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES('" + id + "','" + p +
            "',1,'" + payload + "','t')");
  };
  // c1 has two open reserves, one with a null `lift` and one with none, and one lifted; c2 adds a
  // second lifted one, its null `trashedAt` meaning not trashed. c3 is trashed and c4 is not JSON,
  // so the result is 2 notebooks, 2 open and 2 lifted.
  notebook("c1", R"({"reserves":[{"lift":null},{},{"lift":{"at":"x"}}]})");
  notebook("c2", R"({"trashedAt":null,"reserves":[{"lift":{"at":"y"}}]})");
  notebook("c3", R"({"trashedAt":"2024-01-01","reserves":[{},{}]})");
  notebook("c4", "not json");
  const auto fiche = [&](const std::string& id, const std::string& status) {
    execute("INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES('" + id + "','" +
            p + "',1,1,'{\"status\":\"" + status + "\"}','t')");
  };
  // Five rows, one for each status, against a `faTotal` of 4 and a `faOpen` of 3 below. The
  // numbers alone do not tell which statuses are left out.
  for (const char* status : {"a_envoyer", "envoyee", "ar_moe", "levee", "annulee"}) fiche(status, status);
  // The two dates lie far from the present on either side, so one expired alert and none soon stay
  // the answer whatever day the test runs.
  execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('d1','" + p +
          R"(',1,'{"section":"105.01","title":"Outils","person":{"name":"P"},"createdBy":"u","createdAt":"t",)"
          R"("versions":[{"id":"v1","sourceId":"0f8fad5b-d9cb-469f-a165-70867728950e","hash":"h","name":"f.pdf",)"
          R"("kind":"pdf","size":1,"uploadedBy":"u","uploadedByName":"U","uploadedAt":"t","extract":{"appareils":[)"
          R"({"dateValidite":"2000-01-01"},{"dateValidite":"2999-01-01"}]}}]}','t'))");
  const json list = listed();
  ASSERT_EQ(list.size(), 2u);
  const json& row = list[0]["id"] == p ? list[0] : list[1];
  // Comparing the texts rather than the values also fixes the number types, since the library
  // treats 1 and 1.0 as equal. The order of members in the literal does not matter: `json` keeps
  // them sorted.
  EXPECT_EQ(row.dump(),
            json::parse(R"({"createdBy":"id-admin","id":")" + p +
                        R"(","name":"Chantier","number":"P-1","companyId":null,"status":"archived","details":{},)"
                        R"("revision":1,"sheetCount":2,"completedCount":1,"cahierCount":2,"reserveOpen":2,)"
                        R"("reserveLifted":2,"role":"admin","alertsExpired":1,"alertsSoon":0,"faOpen":3,"faTotal":4})")
                .dump());
  // A refused project is left out while the others still come back.
  execute("INSERT INTO project_tombstones VALUES('" + other + "')");
  EXPECT_EQ(listed().size(), 1u);
  // Unlike a refused project, which is dropped quietly, details that are an array instead of an
  // object make the whole list fail. The row damaged is the one still visible.
  execute("UPDATE projects SET details_json='[1]' WHERE id='" + p + "'");
  EXPECT_EQ(invoke("list_projects", json::object()).refusal(), "Validation: Données illisibles.");
}

// Unlike the list test, this one calls the counting function directly with a date of its own, so
// the edges of the period can be tested to the day.
TEST_F(ProjectCommands, ManagementAlertsCountDeadlinesFromTheLocalDate) {
  const std::string p = seed_project();
  const auto document = [&](const std::string& id, const std::string& payload) {
    execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('" + id + "','" + p +
            "',1,'" + payload + "','t')");
  };
  // A document as the management folder writes it, its versions holding
  // these extracts; `more` adds members of the document.
  const auto written = [](const std::string& section, const std::vector<std::string>& extracts,
                          const std::string& more = "") {
    std::string versions;
    for (std::size_t i = 0; i < extracts.size(); ++i)
      versions += (i ? "," : "") + std::string(R"({"id":"v)") + std::to_string(i) +
                  R"(","sourceId":"0f8fad5b-d9cb-469f-a165-70867728950e","hash":")" + std::string(64, 'a') +
                  R"(","name":"f.pdf","kind":"pdf","size":1,"uploadedBy":"u","uploadedByName":"U","uploadedAt":"t",)"
                  R"("extract":)" + extracts[i] + "}";
    // `more` goes in front of `createdBy`, so a text passed there must end with a comma or the
    // payload no longer parses.
    return R"({"section":")" + section + R"(","title":"T","person":{"accountId":null,"name":"P"},)" + more +
           R"("createdBy":"u","createdAt":"t","versions":[)" + versions + "]}";
  };
  // Today 2024-06-10: before it expired, up to 2024-07-10 soon.
  document("tools", written("105.01", {"{}", R"({"appareils":[{"dateValidite":"2024-06-09"},)"
                                             R"({"dateValidite":"2024-06-10"},{"dateValidite":"2024-07-10"},)"
                                             R"({"dateValidite":"2024-07-11"},{"dateValidite":"10/06/2024"},{}]})"}));
  // The first entry counts as expired through its suspension although its validity runs to 2030.
  // The second has two dates in the coming days, 06-15 and 06-20, yet adds one alert, not two.
  document("people", written("105.00", {R"({"habilitations":[{"suspension":"2024-06-01","finValidite":"2030-01-01"},)"
                                        R"({"suspension":"2024-06-20","finValidite":"2024-06-15"},)"
                                        R"({"finValidite":"2024-01-01"}],"electriques":[{"finValidite":"2024-06-30"}]})"}));
  // Shared by rows that must count nothing: had any of them been counted, `expired` would rise
  // above 3.
  const std::string expired_tool = R"({"appareils":[{"dateValidite":"2000-01-01"}]})";
  document("archived", written("105.01", {expired_tool}, R"("archived":true,)"));
  document("no-version", written("105.01", {}));
  document("other-section", written("105.02", {expired_tool}));
  // Rows that do not read as a project document are not counted.
  document("unreadable", "{");
  document("loose", R"({"section":"105.01","versions":[{"extract":{"appareils":[{"dateValidite":"2000-01-01"}]}}]})");
  document("unknown-member", written("105.01", {expired_tool}, R"("owner":"x",)"));
  // A version whose extract is no object counts nothing.
  document("array-extract", written("105.01", {"[]"}));
  // With today at 06-10 the period for `soon` includes both ends, 06-10 and 07-10; 07-11 is in
  // neither count, nor is a date written as 10/06/2024.
  const auto counts = state_->with_store("", [&](shell::Store& s) {
    return projects::management::alert_counts(s.connection, p,
                                              std::chrono::year_month_day{std::chrono::year(2024) / 6 / 10});
  });
  EXPECT_EQ(counts.expired, 3);  // 06-09, the suspension of 06-01, 2024-01-01
  EXPECT_EQ(counts.soon, 4);     // 06-10, 07-10, 06-15 (suspension after today), 06-30
}

}  // namespace project_commands_test
