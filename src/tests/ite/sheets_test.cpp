// The ITE sheet commands through the registry, on a workstation working
// alone and on a bound one: saving with its title, names and snapshots,
// listing, attaching, completing and reopening, the removals with their
// lifted no-delete trigger, the versions, each refusal leaving the tables
// as they were; the records' encoding and the usage and access rules.
#include "account/guard.hpp"
#include "account/rights.hpp"
#include "cloud/cloud.hpp"
#include "ite/sheets.hpp"
#include "references/usage_rules.hpp"
#include "tests/database/fixture.hpp"
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ite_sheets_test {

using nlohmann::json;
using projects_testing::Reply;

// Expected both for a revision that does not match the stored one and for a null revision sent
// with an existing id, so leaving the revision out is no way round the check.
constexpr const char* stale_save = "Validation: Cette fiche a changé dans une autre fenêtre. Rouvrez-la avant de poursuivre.";
// Compared whole with the refusal, typographic apostrophe included. A bound workstation gives it
// for removing one version and for resetting a project, but not for deleting a sheet, which it
// carries out softly.
constexpr const char* history_kept =
    "Forbidden: L’historique synchronisé est conservé. Terminez ou archivez le chantier sans supprimer ses versions.";

class IteSheets : public projects_testing::Workstation {
 protected:
  // The company's name and logo hash are the values that saving and attaching must later write
  // into the inputs, so changing 'Voies & Signaux' or 'ab12' here breaks the expectations of
  // several tests.
  IteSheets() {
    execute(
        "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at) "
        "VALUES('c-1','Voies & Signaux','voies & signaux','ab12',1,'t','t')");
    // Only this project is linked to the company; the other projects that tests seed get no such
    // link here. The number P-12 is expected back as projectNumber.
    project_ = seed_project("active", "P-12");
    execute("UPDATE projects SET company_id='c-1' WHERE id='" + project_ + "'");
  }

  // Returns a fresh copy that a test may alter freely. The project id is not checked, which lets
  // the refusal tests pass one that does not exist.
  json zone(const std::string& project) const {
    json inputs = ite_testing::reference_zone();
    inputs["projectId"] = project;
    return inputs;
  }
  // A null id asks for a new sheet; with an id, the revision must be the stored one. The reply
  // comes back unchecked so that callers can look at a refusal as well as at a value.
  Reply save(const json& inputs, const json& id = nullptr, const json& revision = nullptr, bool snapshot = false) {
    return invoke("save_ite_sheet", {{"id", id}, {"revision", revision}, {"inputs", inputs}, {"snapshot", snapshot}});
  }
  // A new sheet of the project, answered as stored.
  json created(const std::string& project, bool snapshot = false) {
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function returning json. The test therefore goes on after a failure here.
    const Reply reply = save(zone(project), nullptr, nullptr, snapshot);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  // Read in rowid order, so the last element is the newest event; tests rely on this when they
  // take back() or the last three.
  std::vector<std::string> audit_actions() {
    std::vector<std::string> actions;
    state_->with_store("", [&](shell::Store& store) {
      sqlite::Statement rows = store.connection.prepare("SELECT action FROM audit_events ORDER BY rowid");
      while (rows.step()) actions.push_back(rows.column_text(0));
    });
    return actions;
  }
  // An empty optional becomes "<null>", so that a missing value can be compared like any other
  // text and is told apart from an empty string.
  std::string text(const std::string& sql) {
    return state_->with_store("", [&](shell::Store& store) { return store.connection.query_optional_text(sql); })
        .value_or("<null>");
  }
  // SQLite keeps the statement in sqlite_master without its closing semicolon, which is added here
  // to match the constant in the sources. A trigger that was dropped and not put back reads
  // "<null>;" and fails the comparison.
  std::string trigger() { return text("SELECT sql FROM sqlite_master WHERE name='ite_version_no_delete'") + ";"; }
  // Every row of the ITE, usage and queue tables, to see that a refusal changed nothing.
  std::string tables() {
    std::string all;
    state_->with_store("", [&](shell::Store& store) {
      // The audit table is compared as well, so a refused command that still logged an action
      // would show up. at() throws on a table name the snapshot does not hold, rather than
      // skipping it silently.
      const auto snapshot = database_testing::snapshot(store.connection);
      for (const char* table : {"ite_sheets", "ite_versions", "reference_version_usages", "sync_outbox", "audit_events"})
        for (const std::string& row : snapshot.at(table).rows) all += row + "\n";
    });
    // The trigger text is part of the comparison because a removal lifts the trigger: a failed one
    // must bring back the trigger along with the rows.
    return all + trigger();
  }
  // Three usages of the sheet, citing an edition of a local document.
  void cite(const std::string& sheet) {
    // OR IGNORE lets a test cite several sheets, since the document and the edition are shared.
    // The usages need no such care: the sheet id starts their own id, as in "<sheet>-u-1".
    execute(
        "INSERT OR IGNORE INTO reference_documents VALUES('d-1','NT 9','Note','[]','',0,1,'id-admin','t','id-admin','t');"
        "INSERT OR IGNORE INTO reference_editions VALUES('e-1','d-1','2022','{}',1,'id-admin','t','id-admin','t');");
    for (const char* usage : {"u-1", "u-2", "u-3"})
      execute("INSERT INTO reference_usages VALUES('" + sheet + "-" + usage + "','e-1','" + sheet + "','§" + usage +
              "','Calcul','{\"cover\":\"" + usage + "\"}','id-admin','t')");
  }

  std::string project_;
};

TEST_F(IteSheets, SavingBuildsTheTitleRewritesTheProjectAndFreezesOnRequest) {
  // Each change aims at one rule of saving: a missing line, names that contradict the database, an
  // intervention id that must not be kept, and an empty installation id that must be stored as
  // NULL.
  json inputs = zone(project_);
  inputs.erase("line");
  inputs["projectName"] = "Autre chantier";
  inputs["companyLogo"] = "ff";
  inputs["interventionId"] = "iv-1";
  inputs["installationId"] = "";
  const Reply first = save(inputs);
  ASSERT_FALSE(first.failed) << first.refusal();
  const json& sheet = first.value;
  // The title joins zone and line with " · ". The missing line is replaced by its placeholder in
  // the title only, while the calculation still counts it as missing and answers INCOMPLET; the
  // save itself is accepted.
  EXPECT_EQ(sheet["title"], "Z12 · Ligne à renseigner");
  EXPECT_EQ(sheet["projectId"], project_);
  EXPECT_EQ(sheet["completedAt"], nullptr);
  EXPECT_EQ(sheet["revision"], 1);
  // The project and company members come from the database, not from the caller: "Autre chantier"
  // and "ff" sent above are overwritten.
  EXPECT_EQ(sheet["inputs"]["projectName"], "Chantier");
  EXPECT_EQ(sheet["inputs"]["projectNumber"], "P-12");
  EXPECT_EQ(sheet["inputs"]["companyName"], "Voies & Signaux");
  EXPECT_EQ(sheet["inputs"]["companyLogo"], "ab12");
  EXPECT_FALSE(sheet["inputs"].contains("interventionId"));
  EXPECT_EQ(sheet["result"]["status"], "INCOMPLET") << "the line is missing";
  const std::string id = sheet["id"];
  // coalesce turns NULL into the marker inside the query, so an installation id stored as an empty
  // string would read "" and fail.
  EXPECT_EQ(text("SELECT coalesce(installation_id,'<null>') FROM ite_sheets"), "<null>");
  EXPECT_TRUE(text("SELECT input_json FROM ite_sheets")
                  .starts_with(R"({"betType":"N.S1-BET-24-CC-4F","companyLogo":"ab12","companyName":"Voies & Signaux",)"))
      << "members in byte order, no white space";

  // Zone and line of white space only take their defaults; a used value stays as typed.
  inputs["zone"] = " \t ";
  // The spaces around L2 survive into the title: the separator's own space and the typed one give
  // the two spaces expected after the dot.
  inputs["line"] = " L2 ";
  const Reply blank = save(inputs, id, 1);
  ASSERT_FALSE(blank.failed) << blank.refusal();
  EXPECT_EQ(blank.value["title"], "Nouvelle zone ·  L2 ");
  EXPECT_EQ(blank.value["revision"], 2);

  // Three saves with a snapshot, sent at revisions 2, 3 and 4, leave the sheet at revision 5 with
  // versions 1 to 3. Version numbers count snapshots and do not follow the revision, since the
  // first two saves froze nothing.
  for (int revision = 2; revision <= 4; ++revision) ASSERT_FALSE(save(zone(project_), id, revision, true).failed);
  const Reply versions = invoke("ite_versions", {{"id", id}});
  ASSERT_FALSE(versions.failed) << versions.refusal();
  ASSERT_EQ(versions.value.size(), 3u);
  EXPECT_EQ(versions.value[0]["version"], 3);
  EXPECT_EQ(versions.value[0]["author"], "admin");
  // The last save wrote the sheet and froze version 3 together, so the newest version, listed
  // first, must equal the sheet as stored.
  const Reply stored = invoke("get_ite_sheet", {{"id", id}});
  EXPECT_EQ(versions.value[0]["inputs"], stored.value["inputs"]);
  EXPECT_EQ(versions.value[0]["result"], stored.value["result"]);
  // The action depends on the kind of save: the first creates, the second updates without a
  // snapshot, the last three freeze a version.
  EXPECT_EQ(audit_actions(), (std::vector<std::string>{"ite_created", "ite_draft_saved", "ite_version_saved",
                                                       "ite_version_saved", "ite_version_saved"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0) << "not bound: nothing queued";
}

TEST_F(IteSheets, SaveRefusalsWriteNothing) {
  const json sheet = created(project_);
  const std::string id = sheet["id"];
  // The second project gets a real site and installation, so the "installation elsewhere" case is
  // refused because the installation belongs to another project, not because it does not exist.
  const std::string other = seed_project("active", "P-2");
  const std::string closed = seed_project("completed", "P-3");
  execute("INSERT INTO sites(id,project_id,fields_json,revision,created_at,updated_at) VALUES('si-2','" + other +
          "','{}',1,'t','t');"
          "INSERT INTO installations(id,project_id,site_id,fields_json,revision,created_at,updated_at) "
          "VALUES('in-2','" + other + "','si-2','{}',1,'t','t')");
  // The added values are one character long, and the case uses the right id and revision, so
  // nothing but the size of the inputs is left to refuse.
  json oversized = zone(project_);
  for (int i = 0; i < 91; ++i) oversized["note" + std::to_string(i)] = "x";
  json no_project = zone(project_);
  no_project.erase("projectId");
  json foreign_installation = zone(project_);
  foreign_installation["installationId"] = "in-2";
  struct Case {
    const char* what;
    json inputs;
    json id;
    json revision;
    std::string refusal;
  };
  // Each case breaks one condition and keeps the rest valid: those on the existing sheet send its
  // real revision, 1, unless the revision is what is being tested. "No revision" must be refused
  // like a stale one.
  const std::vector<Case> cases = {
      {"no project", no_project, nullptr, nullptr,
       "Validation: Créez ou sélectionnez un chantier avant de saisir une fiche ITE."},
      {"closed project", zone(closed), nullptr, nullptr,
       "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"unknown project", zone("nowhere"), nullptr, nullptr, "Validation: Sélectionnez un chantier existant."},
      {"unknown sheet", zone(project_), "nowhere", 1, "Validation: Fiche introuvable."},
      {"other project", zone(other), id, 1,
       "Validation: Cette fiche appartient à un autre chantier ou doit d’abord être rattachée."},
      {"stale revision", zone(project_), id, 7, stale_save},
      {"no revision", zone(project_), id, nullptr, stale_save},
      {"installation elsewhere", foreign_installation, id, 1,
       "Validation: Le rattachement doit appartenir au même chantier."},
      {"oversized", oversized, id, 1, "Validation: Fiche trop volumineuse."},
  };
  // Taken after all the seeding, so that only the refused commands can make a difference.
  const std::string before = tables();
  // All cases ask for a snapshot, so a command that froze a version before noticing the refusal
  // would leave a row in ite_versions and fail the final comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(save(c.inputs, c.id, c.revision, true).refusal(), c.refusal);
  }
  // The reader sends a valid id and revision, so the role alone is refused. The comparison below
  // covers this call too, and therefore also needs sign_in to leave the compared tables alone.
  sign_in(reader_);
  EXPECT_EQ(save(zone(project_), id, 1).refusal(), "Forbidden: Le compte lecteur ne peut pas modifier les fiches.");
  EXPECT_EQ(tables(), before);
}

TEST_F(IteSheets, ListsAttachesOnceAndReadsWhatEveryoneMayRead) {
  // Created in this order to check the sorting. The third sheet, in another project, must appear
  // neither in this project's list nor among the unattached ones.
  const json older = created(project_);
  const json newer = created(project_);
  created(seed_project());
  // A sheet kept from before sheets belonged to projects.
  execute(
      "INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,updated_at) "
      "VALUES('legacy','Z1 · L1','{\"zone\":\"Z1\",\"projectName\":\"ancien\"}','" +
      text("SELECT result_json FROM ite_sheets LIMIT 1") + "',4,'id-admin','id-admin','t','t')");
  sign_in(reader_);
  // A null project asks for the sheets that have none, here only the legacy row. The whole object
  // is compared, so the list must carry neither the inputs nor the result.
  const Reply unattached = invoke("list_ite_sheets", {{"projectId", nullptr}});
  ASSERT_EQ(unattached.value.size(), 1u);
  EXPECT_EQ(unattached.value[0], json({{"completedAt", nullptr}, {"id", "legacy"}, {"title", "Z1 · L1"},
                                       {"revision", 4}, {"updatedAt", "t"}}));
  const Reply listed = invoke("list_ite_sheets", {{"projectId", project_}});
  ASSERT_EQ(listed.value.size(), 2u);
  EXPECT_EQ(listed.value[0]["id"], newer["id"]) << "newest first";
  EXPECT_EQ(listed.value[1]["id"], older["id"]);
  EXPECT_EQ(invoke("get_ite_sheet", {{"id", "legacy"}}).value["projectId"], nullptr);
  EXPECT_EQ(invoke("attach_ite_sheet", {{"id", "legacy"}, {"revision", 4}, {"projectId", project_}}).refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");

  // A technician may write, yet saving does not adopt a sheet without a project, even at its
  // current revision: attaching has to come first.
  sign_in(technician_);
  EXPECT_EQ(save(zone(project_), "legacy", 4).refusal(),
            "Validation: Cette fiche appartient à un autre chantier ou doit d’abord être rattachée.");
  // Attaching counts as a change, from revision 4 to 5. It rewrites the project and company
  // members, replacing "ancien", and leaves the zone and the title as they were.
  const json attach = {{"id", "legacy"}, {"revision", 4}, {"projectId", project_}};
  ASSERT_FALSE(invoke("attach_ite_sheet", attach).failed);
  const Reply attached = invoke("get_ite_sheet", {{"id", "legacy"}});
  EXPECT_EQ(attached.value["projectId"], project_);
  EXPECT_EQ(attached.value["revision"], 5);
  EXPECT_EQ(attached.value["title"], "Z1 · L1");
  EXPECT_EQ(attached.value["inputs"], json({{"companyLogo", "ab12"}, {"companyName", "Voies & Signaux"},
                                            {"projectId", project_}, {"projectName", "Chantier"},
                                            {"projectNumber", "P-12"}, {"zone", "Z1"}}));
  // Revision 4 is now stale and 5 is current, yet both get the same refusal: a sheet that already
  // has a project cannot be attached again, not even to the same one.
  for (const int revision : {4, 5})
    EXPECT_EQ(invoke("attach_ite_sheet", {{"id", "legacy"}, {"revision", revision}, {"projectId", project_}}).refusal(),
              "Validation: La fiche a changé ou possède déjà un chantier.");
  EXPECT_EQ(audit_actions().back(), "ite_attached");

  // A purged project's sheets are no longer read or listed.
  execute("INSERT INTO project_tombstones(project_id) VALUES('" + project_ + "')");
  const std::string refused =
      "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente "
      "sont conservées.";
  EXPECT_EQ(invoke("list_ite_sheets", {{"projectId", project_}}).refusal(), refused);
  EXPECT_EQ(invoke("get_ite_sheet", {{"id", "legacy"}}).refusal(), refused);
}

TEST_F(IteSheets, StoredTextsThatDoNotDecodeChangeNothing) {
  const json sheet = created(project_);
  const std::string id = sheet["id"];
  const std::string unreadable = "Storage: Cette fiche ITE ne peut pas être lue.";
  // The two columns are spoiled one at a time, the other staying readable, so each is shown to be
  // enough to refuse the sheet.
  for (const char* column : {"input_json", "result_json"}) {
    SCOPED_TRACE(column);
    // The text goes back further down inside a quoted SQL literal, so it must contain no single
    // quote; the company name in the fixture matters here.
    const std::string kept = text(std::string("SELECT ") + column + " FROM ite_sheets");
    // In turn: an object whose zone is a number instead of a text, an array, an object cut off
    // before its closing brace, and a bare string.
    for (const char* stored : {R"({"zone":12})", "[]", R"({"zone":"Z1")", R"("text")"}) {
      execute(std::string("UPDATE ite_sheets SET ") + column + "='" + stored + "'");
      EXPECT_EQ(invoke("get_ite_sheet", {{"id", id}}).refusal(), unreadable) << stored;
      const std::string before = tables();
      // Saving would replace both texts, but it is refused as well when the stored ones cannot be
      // read, so an unreadable sheet is not overwritten.
      EXPECT_EQ(save(zone(project_), id, 1).refusal(), unreadable);
      EXPECT_EQ(tables(), before);
    }
    // Put back so that the next round spoils a single column, and so that the save after the loop
    // finds a readable sheet still at revision 1.
    execute(std::string("UPDATE ite_sheets SET ") + column + "='" + kept + "'");
  }
  // One version that does not read fails the whole list.
  ASSERT_FALSE(save(zone(project_), id, 1, true).failed);
  // The trigger against updates has to go first, or SQLite would refuse to spoil the version. An
  // empty object is valid JSON but not a calculation.
  execute("DROP TRIGGER ite_version_no_update; UPDATE ite_versions SET result_json='{}'");
  EXPECT_EQ(invoke("ite_versions", {{"id", id}}).refusal(), unreadable);
}

TEST_F(IteSheets, CompletionFreezesTheUsagesAndReopeningFreezesNothing) {
  // Without the shunt the sheet can be saved but not completed, and the refused completion must
  // leave no frozen version behind.
  json incomplete = zone(project_);
  incomplete.erase("shunt");
  const json open = save(incomplete).value;
  EXPECT_EQ(invoke("set_ite_completed", {{"id", open["id"]}, {"revision", 1}, {"completed", true}}).refusal(),
            "Validation: Complétez les informations de calcul et le shunt avant de terminer la zone.");
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_versions"), 0);

  const json sheet = created(project_);
  const std::string id = sheet["id"];
  // The usages must exist before completion, which copies those present at that moment next to the
  // version it freezes.
  cite(id);
  const auto complete = [&](std::int64_t revision, bool completed) {
    return invoke("set_ite_completed", {{"id", id}, {"revision", revision}, {"completed", completed}});
  };
  // Revisions run 1 to 2 on completion, 2 to 3 on reopening and 3 to 4 on the second completion.
  // The save in between sends the right revision, 2, so only the completed state can refuse it.
  const Reply done = complete(1, true);
  ASSERT_FALSE(done.failed) << done.refusal();
  EXPECT_NE(done.value["completedAt"], nullptr);
  EXPECT_EQ(done.value["revision"], 2);
  EXPECT_EQ(save(zone(project_), id, 2).refusal(), "Validation: Cette zone est terminée. Reprenez-la avant de la modifier.");
  EXPECT_EQ(complete(1, false).refusal(), "Validation: Cette fiche a changé. Rouvrez-la.");
  EXPECT_EQ(complete(2, false).value["completedAt"], nullptr);
  // Removing a live usage between the two completions separates the copies: version 1 keeps its
  // three rows, while version 2 freezes only the two that remain.
  execute("DELETE FROM reference_usages WHERE id='" + id + "-u-3'");
  EXPECT_EQ(complete(3, true).value["revision"], 4);
  // Two completions and one reopening give two versions, so reopening froze none.
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_versions"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM reference_version_usages r JOIN ite_versions v ON v.id=r.version_id "
                   "WHERE v.version=1"),
            3);
  // The inner query sorts by usage id so that the joined text comes out in a fixed order; each
  // item reads usage id, equals sign, frozen JSON.
  EXPECT_EQ(text("SELECT group_concat(usage_id||'='||snapshot_json,' ') FROM (SELECT r.* FROM reference_version_usages "
                 "r JOIN ite_versions v ON v.id=r.version_id WHERE v.version=2 ORDER BY usage_id)"),
            id + "-u-1={\"cover\":\"u-1\"} " + id + "-u-2={\"cover\":\"u-2\"}");
  const std::vector<std::string> actions = audit_actions();
  EXPECT_EQ(std::vector<std::string>(actions.end() - 3, actions.end()),
            (std::vector<std::string>{"ite_completed", "ite_reopened", "ite_completed"}));

  // A closed project refuses completion and reopening alike; readers may not try.
  execute("UPDATE projects SET status='archived'");
  EXPECT_EQ(complete(4, false).refusal(), "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // The project is still archived, but the reader gets the refusal about the role: the role is
  // checked before the state of the project.
  sign_in(reader_);
  EXPECT_EQ(complete(4, false).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
}

TEST_F(IteSheets, AloneADeletionRemovesTheZoneAndPutsTheTriggerBack) {
  // Checked before any removal, so that the later comparisons prove the trigger was restored to
  // the text the schema starts with.
  const std::string final_trigger(ite::sheets::version_no_delete_trigger);
  ASSERT_EQ(trigger(), final_trigger);
  const std::string kept = created(project_, true)["id"];
  const json sheet = created(project_, true);
  const std::string id = sheet["id"];
  // Completion freezes a second version, so the sheet to delete has two versions and revision 2,
  // while the kept one has a single version.
  ASSERT_FALSE(invoke("set_ite_completed", {{"id", id}, {"revision", 1}, {"completed", true}}).failed);

  const std::string other = seed_project();
  // The first arguments are wrong by their revision only, the second by their project only; both
  // get the same answer.
  for (const json& arguments : {json{{"projectId", project_}, {"id", id}, {"revision", 1}},
                                json{{"projectId", other}, {"id", id}, {"revision", 2}}})
    EXPECT_EQ(invoke("delete_ite_sheet", arguments).refusal(),
              "Validation: Cette zone a changé ou appartient à un autre chantier. Rouvrez-la avant de la supprimer.");
  ASSERT_FALSE(invoke("delete_ite_sheet", {{"projectId", project_}, {"id", id}, {"revision", 2}}).failed)
      << "a completed zone may go";
  // Of two sheets and three versions, one of each is left: the deleted zone took both of its
  // versions with it.
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_sheets"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_versions"), 1);
  EXPECT_EQ(trigger(), final_trigger);
  EXPECT_EQ(audit_actions().back(), "ite_sheet_deleted");
  EXPECT_EQ(invoke("get_ite_sheet", {{"id", id}}).refusal(), "Validation: Fiche introuvable.");
  // A matching text is not enough: a direct deletion must still be stopped, which shows that the
  // restored trigger is active.
  state_->with_store("", [&](shell::Store& store) {
    EXPECT_NE(database_testing::failure_of(store.connection, "DELETE FROM ite_versions").find("Retained history"),
              std::string::npos);
  });

  // Frozen usages still name the kept zone's version: nothing goes, and the log says why.
  cite(kept);
  // Completing is what copies the three usages into reference_version_usages. Those rows refer to
  // the new version and block its removal, by deletion of the sheet as by reset of the project.
  ASSERT_FALSE(invoke("set_ite_completed", {{"id", kept}, {"revision", 1}, {"completed", true}}).failed);
  const std::string before = tables();
  // The capture has to start before the refused commands, because the reason is found in the log
  // alone: the user gets only the general storage message.
  database_testing::LogCapture log("corvantile_studio_lib");
  EXPECT_EQ(invoke("delete_ite_sheet", {{"projectId", project_}, {"id", kept}, {"revision", 2}}).refusal(),
            "Storage: Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(invoke("reset_ite_project", {{"projectId", project_}}).refusal(),
            "Storage: Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(tables(), before);
  const std::vector<std::string> messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "ITE removal refused: rows of reference_version_usages still refer to ite_versions"),
            messages.end());
}

TEST_F(IteSheets, VersionsAreRemovedOneByOneAndProjectsReset) {
  const std::string id = created(project_)["id"];
  // Four snapshots sent at revisions 1 to 4 give versions 1 to 4 and leave the sheet at revision
  // 5.
  for (int revision = 1; revision <= 4; ++revision) ASSERT_FALSE(save(zone(project_), id, revision, true).failed);
  const json remove_third = {{"projectId", project_}, {"id", id}, {"version", 3}};
  ASSERT_FALSE(invoke("delete_ite_version", remove_third).failed);
  const Reply listed = invoke("ite_versions", {{"id", id}});
  std::vector<int> numbers;
  for (const json& version : listed.value) numbers.push_back(version["version"]);
  // The remaining versions keep their numbers, newest first, and the gap at 3 is not closed.
  EXPECT_EQ(numbers, (std::vector<int>{4, 2, 1}));
  EXPECT_EQ(listed.value[2]["author"], "admin");

  const std::string before = tables();
  EXPECT_EQ(invoke("delete_ite_version", remove_third).refusal(), "Validation: Cette version n’existe plus.");
  EXPECT_EQ(invoke("delete_ite_version", {{"projectId", seed_project()}, {"id", id}, {"version", 2}}).refusal(),
            "Validation: Cette zone appartient à un autre chantier.");
  EXPECT_EQ(tables(), before);

  // The highest number taken away comes back with the next version.
  ASSERT_FALSE(invoke("delete_ite_version", {{"projectId", project_}, {"id", id}, {"version", 4}}).failed);
  // Revision 5 is still accepted after two versions were removed, so removing a version does not
  // touch the sheet's revision. Versions 1 and 2 remain, and the new one therefore takes number 3.
  ASSERT_FALSE(save(zone(project_), id, 5, true).failed);
  EXPECT_EQ(invoke("ite_versions", {{"id", id}}).value[0]["version"], 3);

  const std::string empty = seed_project();
  // Resetting a project without sheets is no error: it answers zero and still leaves an audit
  // event.
  EXPECT_EQ(invoke("reset_ite_project", {{"projectId", empty}}).value, 0);
  EXPECT_EQ(audit_actions().back(), "ite_project_reset");
  created(project_, true);
  execute("UPDATE ite_sheets SET deleted_at='t' WHERE id='" + id + "'");
  // The answer counts sheets, not versions: two sheets go here, together with four versions.
  EXPECT_EQ(invoke("reset_ite_project", {{"projectId", project_}}).value, 2) << "soft-deleted sheets included";
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_sheets") + scalar("SELECT count(*) FROM ite_versions"), 0);
  EXPECT_EQ(trigger(), std::string(ite::sheets::version_no_delete_trigger));
  sign_in(reader_);
  EXPECT_EQ(invoke("reset_ite_project", {{"projectId", project_}}).refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");
}

TEST_F(IteSheets, ABoundWorkstationQueuesEveryChangeAndKeepsItsHistory) {
  bind();
  // The grant runs from ten seconds ago to an hour ahead. Once the workstation is bound, commands
  // on the project depend on such a grant, so it must exist before the first save.
  grant(project_, true, "responsable", now() - 10, now() + 3600);
  const json sheet = created(project_, true);
  const std::string id = sheet["id"];
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='sheet'"), 1);
  ASSERT_FALSE(invoke("set_ite_completed", {{"id", id}, {"revision", 1}, {"completed", true}}).failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='sheet'"), 2);

  for (const auto& [command, arguments] :
       std::vector<std::pair<std::string, json>>{{"reset_ite_project", {{"projectId", project_}}},
                                                 {"delete_ite_version", {{"projectId", project_}, {"id", id}, {"version", 1}}}})
    EXPECT_EQ(invoke(command, arguments).refusal(), history_kept) << command;
  // Locking ends the session, yet the answer stays the one about the history. The administrator
  // then signs in again for the deletion that follows.
  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  EXPECT_EQ(invoke("reset_ite_project", {{"projectId", project_}}).refusal(), history_kept) << "before the session";
  sign_in(admin_);

  // On a bound workstation deletion marks the row: revision 2 becomes 3, deleted_at is set, and
  // both versions, from the first save and from the completion, stay. The change is queued with
  // its deleted flag, and the sheet can no longer be read or listed.
  ASSERT_FALSE(invoke("delete_ite_sheet", {{"projectId", project_}, {"id", id}, {"revision", 2}}).failed);
  EXPECT_NE(text("SELECT deleted_at FROM ite_sheets"), "<null>");
  EXPECT_EQ(scalar("SELECT revision FROM ite_sheets"), 3);
  EXPECT_EQ(scalar("SELECT count(*) FROM ite_versions"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='sheet' AND instr(request_json,'\"deleted\":true')>0"),
            1);
  EXPECT_EQ(invoke("get_ite_sheet", {{"id", id}}).refusal(), "Validation: Fiche introuvable.");
  EXPECT_EQ(invoke("list_ite_sheets", {{"projectId", project_}}).value, json::array());

  // Without a grant the project is out of reach, for reading too.
  execute("DELETE FROM project_access_grants");
  EXPECT_TRUE(invoke("list_ite_sheets", {{"projectId", project_}}).refusal().starts_with("Forbidden: Chantier non autorisé"));
}

TEST(IteSheetRecords, EncodingAndDecoding) {
  // The members come out sorted although zone was given first, so equal inputs always give the
  // same text.
  EXPECT_EQ(ite::sheets::encode(ite::Inputs{{"zone", "Z 1"}, {"line", "L\"2"}}), R"({"line":"L\"2","zone":"Z 1"})");
  ite::sheets::Sheet sheet;
  sheet.id = "s";
  const std::string written = common::to_text(sheet);
  // A sheet has a fixed member order of its own, not the alphabetical one of the inputs, and an
  // absent project or completion date is written as null instead of being left out.
  EXPECT_TRUE(written.starts_with(R"({"projectId":null,"completedAt":null,"id":"s","title":"","inputs":{},"result":{)"))
      << written;
  EXPECT_TRUE(written.ends_with(R"("revision":0,"updatedAt":""})")) << written;
  // The first 24 characters are exactly the version member and the empty inputs, so only the start
  // of the text is fixed here.
  EXPECT_EQ(common::to_text(ite::sheets::Version{2, {}, {}, "t", "amartin"}).substr(0, 24), R"({"version":2,"inputs":{})");

  const domain::AppError unreadable = domain::AppError::storage("Cette fiche ITE ne peut pas être lue.");
  // In turn: a value that is not a text, an array, white space only, text after a complete object,
  // and an object cut off in the middle. All must give the same error, not a partial result.
  for (const std::string& stored : {std::string(R"({"a":1})"), std::string("[]"), std::string(" "),
                                    std::string(R"({"a":"b"} x)"), std::string(R"({"a":"b","a":)")})
    EXPECT_EQ(projects_testing::error_of([&] { ite::sheets::decode<ite::Inputs>(stored); }), unreadable) << stored;
  const std::string calculation = ite::sheets::encode(ite::calculate(ite_testing::reference_zone()));
  EXPECT_EQ(ite::sheets::decode<ite::Calculation>(calculation), ite::calculate(ite_testing::reference_zone()));
  // The members of a calculation as a bare list, without names. A decoder that fills fields by
  // position could accept it, so it must be refused explicitly.
  const json array_form = {"1", "h", "INCOMPLET", json::array(), nullptr, nullptr, json::object()};
  EXPECT_EQ(projects_testing::error_of([&] { ite::sheets::decode<ite::Calculation>(array_form.dump()); }), unreadable);
  EXPECT_EQ(projects_testing::error_of(
                [&] { ite::sheets::decode<ite::Inputs>(std::string(ite::sheets::max_stored_bytes + 1, ' ')); }),
            unreadable);
}

class UsageRules : public projects_testing::Workstation {};

TEST_F(UsageRules, RevisionsIdentitiesValidatorsAndSheetAccess) {
  const std::string stale = "Validation: Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer.";
  struct Revision {
    json row;
    std::optional<std::int64_t> expected;
    bool accepted;
  };
  // An integer revision must equal the expected one. A row without one passes only if none is
  // expected, and the text "3" counts as none. The number 3.0 does not match 3, because it is not
  // stored as an integer.
  for (const Revision& c : std::vector<Revision>{{{{"revision", 3}}, 3, true},
                                                  {{{"revision", 3}}, 2, false},
                                                  {{{"revision", 3}}, std::nullopt, false},
                                                  {json::object(), std::nullopt, true},
                                                  {json::object(), 3, false},
                                                  {{{"revision", "3"}}, std::nullopt, true},
                                                  {{{"revision", 3.0}}, 3, false}})
    EXPECT_EQ(projects_testing::error_of([&] { references::catalog::check_revision(c.row, c.expected); }).has_value(),
              !c.accepted)
        << c.row.dump() << " " << c.expected.value_or(-1);

  // One "official-" or "draft-" prefix is taken off, and only one: "official-draft-1" gives
  // "draft-1", and "official-" alone gives an empty identity. Without a prefix, the kind is put in
  // front, as in "file-4f1c".
  for (const auto& [kind, identifier, remote] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"file", "official-", ""}, {"edition", "draft-x", "x"}, {"category", "abc", "category-abc"},
           {"file", "4f1c", "file-4f1c"}, {"document", "official-draft-1", "draft-1"}})
    EXPECT_EQ(references::catalog::remote_identity(kind, identifier), remote) << identifier;

  // Only the technician gets a permission row. Outside central mode that row decides, so the
  // administrator without one may not validate; in central mode the role decides and the row no
  // longer helps.
  execute("INSERT INTO reference_validation_permissions VALUES('id-tech','id-admin','t')");
  state_->with_store("", [&](shell::Store& store) {
    domain::User admin;
    admin.id = admin_;
    admin.role = domain::Role::admin;
    domain::User technician;
    technician.id = technician_;
    technician.role = domain::Role::technician;
    EXPECT_FALSE(account::can_validate(store.connection, admin));
    EXPECT_TRUE(account::can_validate(store.connection, technician));
    cloud::set_up_guard(true);
    EXPECT_FALSE(account::can_validate(store.connection, technician)) << "central: admins only";
    // Switched back so that the steps after this run under the local rule again. The checks in
    // between are EXPECTs, which do not return early, so this line is reached even if one fails.
    cloud::set_up_guard(false);
  });

  const std::string project = seed_project();
  execute(
      "INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,project_id) "
      "VALUES('s-1','t','{}','{}','id-admin','id-admin','t','t','" + project + "'),"
      "('s-2','t','{}','{}','id-admin','id-admin','t','t',NULL)");
  bind();
  // The grant ended an hour ago, so the sheet with a project must be refused even though a grant
  // row exists.
  grant(project, true, "agent", now() - 7200, now() - 3600);
  const auto access = [&](const std::string& sheet) {
    return projects_testing::error_of([&] {
      state_->with_store("", [&](shell::Store& store) {
        references::catalog::require_sheet_access(store.connection, sheet, now());
      });
    });
  };
  EXPECT_TRUE(access("s-1")->message().starts_with("Chantier non autorisé ou habilitation locale"));
  // A sheet without a project has no grant to check and passes even on a bound workstation,
  // whereas an unknown sheet gives the general storage error, not a refusal of access.
  EXPECT_EQ(access("s-2"), std::nullopt) << "no project";
  EXPECT_EQ(access("nowhere"), domain::AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
}

}  // namespace ite_sheets_test

namespace ite_sheets_outside_test {

using nlohmann::json;

// The database file of outside/check_sheets.py, or memory when it does not run.
std::string outside_database() {
  // Without the variable the fixture still gets a working database in memory, which matters
  // because its constructor runs before the test can skip itself.
  const char* folder = std::getenv("CORVANTILE_ITE_SHEETS_DIR");
  return folder == nullptr ? ":memory:" : (std::filesystem::path(folder) / "sheets.sqlite").string();
}

class IteSheetsOutside : public projects_testing::Workstation {
 protected:
  IteSheetsOutside() : Workstation(outside_database()) {}
};

// Versions 1 to 4 of one zone, the third removed; a second zone deleted and
// a second project reset, all on a workstation working alone.
TEST_F(IteSheetsOutside, LeavesTheRemovalsForSqlite3) {
  // Also guards the end of the test, where the variable is turned into a path without another
  // check for null.
  if (std::getenv("CORVANTILE_ITE_SHEETS_DIR") == nullptr) GTEST_SKIP() << "run by check_sheets.py";
  // Reports a refusal with the command's name and goes on. EXPECT is needed because the lambda
  // returns a value.
  const auto call = [&](const std::string& name, const json& arguments) {
    const projects_testing::Reply reply = invoke(name, arguments);
    EXPECT_FALSE(reply.failed) << name << ": " << reply.refusal();
    return reply.value;
  };
  const std::string project = seed_project();
  json zone = ite_testing::reference_zone();
  zone["projectId"] = project;
  const json kept = call("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", zone}, {"snapshot", true}});
  // The first save froze version 1; these three, sent at revisions 1 to 3, add versions 2 to 4.
  // After the removal below, versions 1, 2 and 4 are left.
  for (int revision = 1; revision <= 3; ++revision)
    call("save_ite_sheet", {{"id", kept["id"]}, {"revision", revision}, {"inputs", zone}, {"snapshot", true}});
  call("delete_ite_version", {{"projectId", project}, {"id", kept["id"]}, {"version", 3}});
  const json gone = call("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", zone}, {"snapshot", true}});
  // This zone was saved once, so its revision is 1; its only version goes with it.
  call("delete_ite_sheet", {{"projectId", project}, {"id", gone["id"]}, {"revision", 1}});
  const std::string other = seed_project("active", "P-2");
  zone["projectId"] = other;
  call("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", zone}, {"snapshot", true}});
  EXPECT_EQ(call("reset_ite_project", {{"projectId", other}}), 1);
  // Leaves the id of the remaining zone beside the database, since it is not known in advance. The
  // temporary stream closes at the end of the statement, so the file is complete when the test
  // ends.
  std::ofstream(std::filesystem::path(std::getenv("CORVANTILE_ITE_SHEETS_DIR")) / "kept.txt")
      << kept["id"].get<std::string>();
}

}  // namespace ite_sheets_outside_test
