// The maintenance sheet commands through the registry: maintenance_save's
// checks in their order and the duplicate key, what a refusal leaves, the
// list, the history and its cap, the deletion and its purge; the settings
// save and reader.
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <fmt/format.h>

namespace fiches_maintenance_commands_test {

using nlohmann::json;
using projects_testing::Reply;
using projects_testing::Workstation;
namespace fm = fiches_maintenance;

// The one text expected from reading and saving alike once the workstation is bound but holds no
// grant for the project.
const std::string access_refusal =
    "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
    "attente sont conservées.";

// Helpers shared by the command tests. Each goes through the registered commands, except where a
// row has to be written or counted directly in the store.
class MaintenanceSheets : public Workstation {
 protected:
  // A project with one installation "in-<project>" named " PRS 12 ".
  std::string project(const std::string& status = "active") {
    const std::string p = seed_project(status);
    execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) VALUES('in-" + p + "','" + p +
            "','{\"name\":\" PRS 12 \"}','2024-01-01T00:00:00+00:00','2024-01-01T00:00:00+00:00')");
    return p;
  }
  // The smallest sheet that the save accepts. Its createdBy is deliberately wrong, since the
  // command must replace it with the signed-in account.
  static json sheet(const std::string& p, const std::string& repere = "A12", const std::string& type = "bsp") {
    return {{"typeId", type}, {"posteId", "in-" + p}, {"repere", repere}, {"releves", json::array()},
            {"createdBy", "front-end"}};
  }
  // Returns the raw reply so that a test can read a refusal. Without an id it sends JSON null,
  // which asks for a creation; with one it asks for an update of the given revision.
  Reply save(const std::string& p, const json& document, std::optional<std::string> id = std::nullopt,
             std::int64_t revision = 0) {
    return invoke("maintenance_save", {{"projectId", p}, {"id", id ? json(*id) : json()},
                                       {"expectedRevision", revision}, {"sheet", document}});
  }
  // For saves that must succeed: checks this and returns the answer, which holds the id, the new
  // revision and the sheet as stored.
  json saved(const std::string& p, const json& document, std::optional<std::string> id = std::nullopt,
             std::int64_t revision = 0) {
    const Reply reply = save(p, document, std::move(id), revision);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  Reply remove(const std::string& p, const std::string& id, std::int64_t revision) {
    return invoke("maintenance_delete", {{"projectId", p}, {"id", id}, {"expectedRevision", revision}});
  }
  json history(const std::string& p, const std::string& id) {
    const Reply reply = invoke("maintenance_history", {{"projectId", p}, {"id", id}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  // The argument is pasted after FROM, so a caller may add a WHERE clause to the table's name.
  std::int64_t rows(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }
  // Binds the workstation and grants it the project over a span that is already open and ends
  // later. After this, saves are journalled in the outbox and made under the bound account.
  void bind_with(const std::string& p) {
    bind();
    grant(p, true, "responsable", now() - 10, now() + 3600);
  }
};

TEST_F(MaintenanceSheets, CreationStampsTheSheetAndWritesHistoryAuditAndOutbox) {
  const std::string p = project();
  // The blanks around the mark must be trimmed, and revision 7 must be ignored because there is no
  // stored sheet to compare it with.
  const json created = saved(p, sheet(p, "  A12 "), std::nullopt, 7);
  EXPECT_EQ(created["revision"], 1) << "expectedRevision is not used at creation";
  const json& stored = created["sheet"];
  EXPECT_EQ(stored["repere"], "A12");
  EXPECT_EQ(stored["poste"], "PRS 12");
  EXPECT_EQ(stored["createdBy"], admin_);
  EXPECT_EQ(stored["updatedBy"], admin_);
  EXPECT_EQ(stored["createdAt"], stored["updatedAt"]);
  const std::string id = created["id"];
  // The columns repeat values held in the payload, so the stored row must agree with the sheet in
  // mark, type and update time.
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheets WHERE id='" + id + "' AND repere='A12' AND revision=1 "
                   "AND type_id='bsp' AND updated_at=json_extract(payload,'$.updatedAt')"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheet_history WHERE sheet_id='" + id + "' AND revision=1 AND "
                   "saved_by='" + admin_ + "' AND saved_by_name='Anne MARTIN'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='maintenance.save' AND "
                   "entity_type='maintenance_sheet' AND entity_id='" + id + "'"),
            1);
  EXPECT_EQ(rows("sync_outbox"), 0) << "unbound: nothing is journalled";

  // The same sheet is now saved from a bound workstation, under another account. That is what lets
  // the test tell createdBy, which stays, from updatedBy, which changes.
  bind_with(p);
  json changed = stored;
  changed["repere"] = "B7";
  // Both creation fields are falsified here and must come back as they were first stored.
  changed["createdBy"] = "someone else";
  changed["createdAt"] = "2000-01-01";
  const json updated = saved(p, changed, id, 1);
  EXPECT_EQ(updated["revision"], 2);
  EXPECT_EQ(updated["sheet"]["createdBy"], admin_) << "identity copied from the stored version";
  EXPECT_EQ(updated["sheet"]["createdAt"], stored["createdAt"]);
  EXPECT_EQ(updated["sheet"]["updatedBy"], projects_testing::account);
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheets WHERE repere='B7' AND revision=2"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='fiche_maintenance' AND status='pending' AND "
                   "entity_id='" + id + "' AND json_extract(request_json,'$.payload.data.sheet.repere')='B7'"),
            1);
}

TEST_F(MaintenanceSheets, SaveChecksInTheirOrderAndLeavesNothingWhenRefused) {
  const std::string p = project();
  const std::string other = project();
  const json first = saved(p, sheet(p));
  const std::string id = first["id"];
  // The limit counts characters: 81 plain letters are refused, while 80 accented ones pass
  // although they take 160 bytes.
  const std::string repere81(81, 'x');
  std::string repere80;
  for (int i = 0; i < 80; ++i) repere80 += "é";
  // Valid in all but its size, so nothing but the record bound can refuse it.
  json big = sheet(p, "big");
  big["notes"] = std::string(921'600, 'n');
  json numbered_logo = sheet(p, "L");
  numbered_logo["logoHash"] = 12;
  json short_logo = sheet(p, "L");
  short_logo["logoHash"] = std::string(63, 'a');
  json object_readings = sheet(p, "R");
  object_readings["releves"] = json::object();
  json null_items = sheet(p, "R");
  // An items field that is null is refused, although sheet() leaves the field out altogether and
  // is accepted.
  null_items["items"] = nullptr;
  json no_poste = sheet(p, "N");
  // This poste exists, but under the other project, so a check for its existence alone would let
  // it through.
  no_poste["posteId"] = "in-" + other;
  // Each document departs from a valid sheet in one point, so the refusal expected can only come
  // from that point. The mark "a12" clashes with the stored "A12" because marks are compared
  // without regard to case.
  const struct {
    const char* what;
    json document;
    std::string refusal;
  } cases[] = {
      {"not an object", json::array(), "Validation: Fiche de maintenance invalide."},
      {"blank before bsp", sheet(p, "A", " bsp"), "Validation: Type de fiche de maintenance inconnu."},
      {"81 characters", sheet(p, repere81), "Validation: Repère de l’équipement invalide (80 caractères au plus)."},
      {"tab inside", sheet(p, "A\t1"), "Validation: Repère de l’équipement invalide (80 caractères au plus)."},
      {"numbered logo", numbered_logo, "Validation: Logo de fiche invalide."},
      {"63 digits", short_logo, "Validation: Logo de fiche invalide."},
      {"readings object", object_readings, "Validation: Relevés de la fiche invalides."},
      {"items null", null_items, "Validation: Relevés de la fiche invalides."},
      {"poste of another project", no_poste,
       "Validation: Choisissez d’abord le poste de la fiche (Données d’entrée du chantier)."},
      {"same mark, other case", sheet(p, "a12"), "Validation: La fiche « a12 » existe déjà pour ce type sur ce poste."},
      {"record bound", big, "Validation: Fiche de maintenance trop volumineuse."},
  };
  for (const auto& c : cases) EXPECT_EQ(save(p, c.document).refusal(), c.refusal) << c.what;
  EXPECT_FALSE(save(p, sheet(p, repere80)).failed) << "80 accented letters";
  EXPECT_FALSE(save(p, sheet(p, "A12", "dcv")).failed) << "the key holds the type";

  // An empty mark is part of the key like any other: one such sheet is allowed for each type and
  // poste. The next one, " ", is trimmed to empty and gets a message that names no mark.
  saved(p, sheet(p, ""));
  EXPECT_EQ(save(p, sheet(p, " ")).refusal(), "Validation: Ce poste a déjà une fiche de ce type.");

  json moved = first["sheet"];
  EXPECT_FALSE(save(p, moved, id, 1).failed) << "its own mark does not count";
  // The same call again: the save just above moved the sheet to revision 2, so expecting 1 is now
  // out of date.
  EXPECT_EQ(save(p, moved, id, 1).refusal(),
            "Validation: La fiche a été modifiée ailleurs : rechargez-la avant de continuer.");
  moved["typeId"] = "dbc";
  // Revision 2 is the current one here and below, so these refusals cannot be put down to a stale
  // revision.
  EXPECT_EQ(save(p, moved, id, 2).refusal(), "Validation: Fiche incohérente : rechargez les fiches du chantier.");
  EXPECT_EQ(save(other, first["sheet"], id, 2).refusal(), "Validation: Fiche de maintenance d’un autre chantier.");
  EXPECT_EQ(save(p, first["sheet"], "missing", 2).refusal(), "Validation: Fiche de maintenance introuvable.");
  // The four sheets are A12 as bsp, the 80 accented letters, A12 as dcv and the empty mark. One
  // update brings history and audit to five rows each, so the refused saves wrote nothing.
  EXPECT_EQ(rows("maintenance_sheets"), 4);
  EXPECT_EQ(rows("maintenance_sheet_history"), 5);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='maintenance.save'"), 5);

  // Breaks only the payload and leaves the revision at 2. Both the save and the list must refuse
  // the sheet; the list does not skip it.
  execute("UPDATE maintenance_sheets SET payload='{' WHERE id='" + id + "'");
  EXPECT_EQ(save(p, first["sheet"], id, 2).refusal(), "Validation: Fiche de maintenance locale illisible.");
  EXPECT_EQ(invoke("maintenance_list", {{"projectId", p}}).refusal(),
            "Validation: Fiche de maintenance locale illisible.");
}

TEST_F(MaintenanceSheets, ReadersArchivedProjectsAndAccessRefusals) {
  const std::string p = project();
  const std::string id = saved(p, sheet(p))["id"];
  // The reader can list sheets and open their history, but each of the three writing commands
  // below is refused with the same text.
  sign_in(reader_);
  const Reply listed = invoke("maintenance_list", {{"projectId", p}});
  ASSERT_FALSE(listed.failed) << listed.refusal();
  EXPECT_EQ(listed.value["canEdit"], false);
  EXPECT_EQ(listed.value["me"], reader_);
  EXPECT_EQ(listed.value["settings"], json({{"logoHash", nullptr}}));
  EXPECT_EQ(history(p, id).size(), 1U);
  const std::string forbidden = "Forbidden: Le compte lecteur est en consultation seule.";
  EXPECT_EQ(save(p, sheet(p, "Z")).refusal(), forbidden);
  EXPECT_EQ(remove(p, id, 1).refusal(), forbidden);
  EXPECT_EQ(invoke("maintenance_settings_save", {{"projectId", p}, {"settings", json::object()}}).refusal(), forbidden);

  sign_in(admin_);
  const std::string archived = project("archived");
  // Written straight into the table, because a save to an archived project is refused. The list
  // must still show the sheet.
  execute("INSERT INTO maintenance_sheets VALUES('old','" + archived + "','in-" + archived +
          "','bsp','',1,'{\"typeId\":\"bsp\"}','2024-01-01T00:00:00+00:00')");
  EXPECT_EQ(invoke("maintenance_list", {{"projectId", archived}}).value["items"].size(), 1U);
  EXPECT_TRUE(save(archived, sheet(archived)).failed);
  EXPECT_TRUE(remove(archived, "old", 1).failed);

  bind();  // no grant: the project is no longer allowed
  EXPECT_EQ(invoke("maintenance_list", {{"projectId", p}}).refusal(), access_refusal);
  EXPECT_EQ(invoke("maintenance_history", {{"projectId", p}, {"id", id}}).refusal(), access_refusal);
  EXPECT_EQ(save(p, sheet(p, "Z")).refusal(), access_refusal);
}

// The list reads its order apart from the payloads and writes each as it
// reads it; its answer stays the dump of the rows read and sorted with their
// payloads, ties under NOCASE included, whether a payload is in the written
// form (its doubles respelled) or is parsed (repeated names, long integers,
// escaped names, a blank).
TEST_F(MaintenanceSheets, ListAnswersTheRowsAsSortedWithTheirPayloads) {
  const std::string p = project();
  // Under NOCASE the three bsp marks a2, A2 and a2 tie, and A10 sorts before them as text. The dbc
  // row goes last whatever its mark, since the type is compared first.
  const struct {
    const char* poste;
    const char* type;
    const char* repere;
    const char* payload;
  } rows[] = {
      {"in-x", "bsp", "a2", R"({"repere":"a2","n":1e-05,"k":1,"k":2,"t":"\u00e9\u0001"})"},
      {"in-y", "dbc", "b", R"({"z":[1.0,-0.0,123456789012345678901],"a":{"b":null}})"},
      {"in-y", "bsp", "A2", R"({"repere":"A2","releves":[{"v":12.5}]})"},
      {"in-x", "bsp", "A10", R"({"repere":"A10"})"},
      {"in-z", "bsp", "a2", R"({"repere":"a2","poste":"z"})"},
      {"in-x", "bsp", "", R"({})"},
      {"in-x", "bsp", "c", R"({"n":[725.5982055664062,1e-05,1.5,-0.0],"repere":"c","t":"\u0001é\n"})"},
      {"in-x", "bsp", "d", R"({"a":{"b":[{},[]]},"repere":"d","v":1234567890123456789})"},
      {"in-y", "bsp", "e", R"({"\u00e9":1.5,"repere":"e"})"},
  };
  int n = 0;
  for (const auto& row : rows) {
    ++n;
    // The payloads go in as arguments, so their braces are not read as format fields. They stand
    // between single quotes in the SQL, so a new row must not contain one. The row's number serves
    // as both id and revision.
    execute(fmt::format("INSERT INTO maintenance_sheets VALUES('s{}','{}','{}','{}','{}',{},'{}','t')", n, p,
                        row.poste, row.type, row.repere, n, row.payload));
  }
  // Called on the registry directly because the test needs the answer's exact text; a parsed value
  // would hide how numbers and escapes are written.
  const auto answer = shell::testing::call(registry_, "maintenance_list", json({{"projectId", p}}).dump());
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->answer.form, shell::Answer::Form::Value) << answer->answer.json;
  json reference = json::parse(answer->answer.json);
  json items = json::array();
  // The reference comes from the plain query, which sorts with the payloads in hand, over the same
  // rows. Ties are therefore settled as that query settles them and not by an order written into
  // the test.
  state_->with_store("", [&](shell::Store& store) {
    sqlite::Statement sorted = store.connection.prepare(
        "SELECT id,revision,payload FROM maintenance_sheets WHERE project_id=?1 ORDER BY type_id,repere COLLATE NOCASE");
    sorted.bind(1, p);
    while (sorted.step())
      items.push_back({{"id", sorted.column_text(0)}, {"revision", sorted.column_int(1)}, {"sheet", fm::decode(sorted.column_view(2))}});
  });
  // Guards the comparison: a query that found too few rows would make the reference meaningless.
  ASSERT_EQ(items.size(), std::size(rows));
  reference["items"] = items;
  // Compared as text, so key order, number spelling and escapes all count. The other fields of the
  // reference were parsed from the answer itself, so it is the items that are tested here.
  EXPECT_EQ(answer->answer.json, reference.dump());
}

// A text dump refuses (an id that is not UTF-8) is answered as the whole
// answer's dump refused it: after an unreadable payload further on.
TEST_F(MaintenanceSheets, ListRefusesWhatTheDumpRefusesAfterTheRowsAreRead) {
  // The expected message is obtained by making the JSON library refuse the same bytes, 73 FF, so
  // it need not be copied into the test.
  std::string dump_refusal;
  try {
    json(std::string("s\xFF")).dump();
  } catch (const json::exception& error) {
    dump_refusal = error.what();
  }
  // The bad id is in the first row in both rounds. With a readable second row the dump's refusal
  // is the answer; with an unreadable one the sheet's refusal must win, although that row comes
  // later.
  const struct {
    const char* later_payload;
    shell::Answer answer;
  } cases[] = {
      {R"({"repere":"b"})", shell::Answer::failure_text(dump_refusal)},
      {"{", shell::Answer::failure(domain::AppError::validation("Fiche de maintenance locale illisible."))},
  };
  for (const auto& c : cases) {
    const std::string p = project();
    // The cast from a blob puts a byte that is not valid UTF-8 into a text column.
    execute("INSERT INTO maintenance_sheets VALUES(CAST(X'73FF' AS TEXT),'" + p + "','in-" + p +
            "','bsp','a',1,'{\"repere\":\"a\"}','t')");
    execute("INSERT INTO maintenance_sheets VALUES('s2','" + p + "','in-" + p + "','bsp','b',1,'" + c.later_payload +
            "','t')");
    const auto answer = shell::testing::call(registry_, "maintenance_list", json({{"projectId", p}}).dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->answer.form, shell::Answer::Form::Failure) << c.later_payload;
    EXPECT_EQ(answer->answer.json, c.answer.json) << c.later_payload;
    // Both rounds insert the same two ids, so the table is emptied between them.
    execute("DELETE FROM maintenance_sheets");
  }
}

TEST_F(MaintenanceSheets, ListOrderAndHistoryCap) {
  const std::string p = project();
  // Saved in an order unlike the one expected. Types sort first, then marks without regard to
  // case: by bytes, "B2" would come before "a9".
  saved(p, sheet(p, "b", "dbc"));
  saved(p, sheet(p, "B2"));
  saved(p, sheet(p, "a9"));
  const json listed = invoke("maintenance_list", {{"projectId", p}}).value;
  ASSERT_EQ(listed["items"].size(), 3U);
  EXPECT_EQ(listed["items"][0]["sheet"]["repere"], "a9");
  EXPECT_EQ(listed["items"][1]["sheet"]["repere"], "B2");
  EXPECT_EQ(listed["items"][2]["sheet"]["typeId"], "dbc");
  EXPECT_EQ(listed["role"], "admin");
  EXPECT_EQ(listed["canEdit"], true);

  json current = listed["items"][0]["sheet"];
  const std::string id = listed["items"][0]["id"];
  // The sheet starts at revision 1 and is saved 249 times, which ends at 250. Each save sends back
  // the sheet that the one before returned, with the revision it reached.
  for (std::int64_t revision = 1; revision < 250; ++revision) current = saved(p, current, id, revision)["sheet"];
  const json revisions = history(p, id);
  // The history answers newest first and stops at 200 entries: 250 down to 51.
  ASSERT_EQ(revisions.size(), 200U);
  EXPECT_EQ(revisions.front()["revision"], 250);
  EXPECT_EQ(revisions.back()["revision"], 51);
  EXPECT_EQ(revisions.front()["savedBy"], "Anne MARTIN");
  EXPECT_TRUE(history(project(), id).empty()) << "a sheet of another project";
}

TEST_F(MaintenanceSheets, DeletionPurgesAndTombstonesOnlyWhatWasSynchronised) {
  const std::string p = project();
  const json local = saved(p, sheet(p, "L"));
  // The sheet is at revision 1, so a deletion that expects 2 is refused, and the sheet is still
  // there for the next call.
  EXPECT_EQ(remove(p, local["id"], 2).refusal(),
            "Validation: La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  ASSERT_FALSE(remove(p, local["id"], 1).failed);
  EXPECT_EQ(rows("sync_outbox"), 0) << "never synchronised: nothing queued";
  // A purge row is kept even though nothing was queued for the server.
  EXPECT_EQ(scalar("SELECT count(*) FROM maintenance_sheet_purges WHERE id='" + local["id"].get<std::string>() + "'"), 1);
  EXPECT_TRUE(history(p, local["id"]).empty());
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='maintenance.delete'"), 1);

  bind_with(p);
  const json shared = saved(p, sheet(p, "S"));
  const std::string id = shared["id"];
  // Marks the queued save as accepted, so that the deletion meets a sheet that has already been
  // synchronised.
  execute("UPDATE sync_outbox SET status='accepted' WHERE entity_id='" + id + "'");
  ASSERT_FALSE(remove(p, id, 1).failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + id + "'"), 1) << "the settled save left";
  // The one row left is the tombstone: it has the deleted flag and the sheet's type but not its
  // mark. json_extract gives NULL for a path that is absent.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + id + "' AND status='pending' AND "
                   "json_extract(request_json,'$.payload.data.deleted')=1 AND "
                   "json_extract(request_json,'$.payload.data.sheet.repere') IS NULL AND "
                   "json_extract(request_json,'$.payload.data.sheet.typeId')='bsp'"),
            1);
  EXPECT_EQ(rows("maintenance_sheets"), 0);
  EXPECT_EQ(rows("maintenance_sheet_history"), 0);
  // Saving under a deleted id is refused as not found, so an old copy cannot bring the sheet back.
  EXPECT_EQ(save(p, shared["sheet"], id, 1).refusal(), "Validation: Fiche de maintenance introuvable.");
}

TEST_F(MaintenanceSheets, SettingsAreNormalisedCheckedAndQueued) {
  const std::string p = project();
  const auto settings_save = [&](const json& settings) {
    return invoke("maintenance_settings_save", {{"projectId", p}, {"settings", settings}});
  };
  std::string footer160;
  // As with marks, the limit counts characters: 160 accented letters pass at 320 bytes, and one
  // more letter is refused.
  for (int i = 0; i < 160; ++i) footer160 += "é";
  json forty = json::object();
  for (int i = 0; i < 40; ++i) forty["t" + std::to_string(i)] = "x";
  json forty_one = forty;
  forty_one["t40"] = "x";
  const std::string upper_logo(64, 'F');
  // Runs of blanks, tabs and newlines become one space, blank footers and the unknown field x are
  // dropped, and logoHash is always present in the result. Type keys may hold digits and hyphens,
  // as in "cdv-um71-cb", but neither capitals nor underscores. An upper-case logo is accepted and
  // kept as typed.
  const struct {
    const char* what;
    json settings;
    json stored;  // null: refused with `refusal`
    std::string refusal;
  } cases[] = {
      {"runs made one blank", {{"footers", {{"bsp", "  Lot 3\t\t SNCF \n Réseau "}, {"dbc", "   "}}}, {"x", 1}},
       {{"footers", {{"bsp", "Lot 3 SNCF Réseau"}}}, {"logoHash", nullptr}}, ""},
      {"only blank footers", {{"footers", {{"bsp", " \t "}}}}, {{"logoHash", nullptr}}, ""},
      {"160 accented", {{"footers", {{"cdv-um71-cb", footer160}}}}, {{"footers", {{"cdv-um71-cb", footer160}}}, {"logoHash", nullptr}}, ""},
      {"161", {{"footers", {{"bsp", footer160 + "x"}}}}, nullptr,
       "Validation: Bas de page trop long (160 caractères au plus) ou type de fiche inconnu."},
      {"upper-case key", {{"footers", {{"Bsp", "x"}}}}, nullptr,
       "Validation: Bas de page trop long (160 caractères au plus) ou type de fiche inconnu."},
      {"underscore key", {{"footers", {{"b_sp", "x"}}}}, nullptr,
       "Validation: Bas de page trop long (160 caractères au plus) ou type de fiche inconnu."},
      {"40 footers", {{"footers", forty}}, {{"footers", forty}, {"logoHash", nullptr}}, ""},
      {"41 footers", {{"footers", forty_one}}, nullptr,
       "Validation: Bas de page trop long (160 caractères au plus) ou type de fiche inconnu."},
      {"upper-case logo", {{"logoHash", upper_logo}}, {{"logoHash", upper_logo}}, ""},
      {"letter beyond f", {{"logoHash", std::string(63, 'a') + "g"}}, nullptr, "Validation: Logo de fiche invalide."},
      {"logo object", {{"logoHash", json::object()}}, nullptr, "Validation: Logo de fiche invalide."},
      {"array", json::array(), nullptr, "Validation: Réglages des fiches invalides."},
      {"footers array", {{"footers", json::array()}}, nullptr, "Validation: Bas de page des fiches invalide."},
      {"footer number", {{"footers", {{"bsp", 3}}}}, nullptr, "Validation: Bas de page des fiches invalide."},
  };
  // All rows run against one project, so each accepted save replaces the settings of the one
  // before. The list is read back to show that the stored value matches the reply.
  for (const auto& c : cases) {
    const Reply reply = settings_save(c.settings);
    if (c.stored.is_null()) {
      EXPECT_EQ(reply.refusal(), c.refusal) << c.what;
      continue;
    }
    ASSERT_FALSE(reply.failed) << c.what << ": " << reply.refusal();
    EXPECT_EQ(reply.value, c.stored) << c.what;
    EXPECT_EQ(invoke("maintenance_list", {{"projectId", p}}).value["settings"], c.stored) << c.what;
  }
  EXPECT_EQ(rows("maintenance_settings"), 1);
  // The upper-case logo is the last accepted row, and the refused ones after it must leave it in
  // place. The second half of the condition matches that payload.
  EXPECT_EQ(scalar("SELECT payload LIKE '{\"footers\":%' OR payload='{\"logoHash\":\"" + upper_logo +
                   "\"}' FROM maintenance_settings"),
            1);
  // Saving settings leaves no trace in the audit, unlike saving or deleting a sheet.
  EXPECT_EQ(rows("audit_events WHERE action LIKE 'maintenance%'"), 0);

  bind_with(p);
  ASSERT_FALSE(settings_save({{"footers", {{"bsp", "Pied"}}}}).failed);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='maintenance_settings' AND status='pending' AND "
                   "json_extract(request_json,'$.payload.data.footers.bsp')='Pied'"),
            1);
  // Unreadable settings fall back to the defaults and the list still answers, whereas an
  // unreadable sheet makes it refuse.
  execute("UPDATE maintenance_settings SET payload='not json'");
  EXPECT_EQ(invoke("maintenance_list", {{"projectId", p}}).value["settings"], json({{"logoHash", nullptr}}));
}

// Upper-casing in full can lengthen a name: ß becomes SS, so "Straße" gives "STRASSE". Both names
// are trimmed, and an empty first name must leave no blank in front of the last one.
TEST(MaintenanceHelpers, DisplayNameUpperCasesTheLastNameInFull) {
  domain::User user;
  user.first_name = " Élodie ";
  user.last_name = "von Straße ";
  EXPECT_EQ(fm::display_name(user), "Élodie VON STRASSE");
  user.first_name = "";
  EXPECT_EQ(fm::display_name(user), "VON STRASSE");
}

}  // namespace fiches_maintenance_commands_test
