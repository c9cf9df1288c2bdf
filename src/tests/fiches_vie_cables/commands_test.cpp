// The cable commands through the registry: the catalogue and its name rule,
// the cable settings, cable_save's checks in their order, the centre of a
// poste, the deletion rights and tombstones, the history's change lines;
// then received types and sheets and the deletion marker.
#include "fiches_vie_cables/fiches_vie_cables.hpp"
#include "doors/project_access.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <common/json.hpp>
#include <common/record.hpp>
#include <common/uuid.hpp>

namespace fiches_vie_cables_commands_test {

using nlohmann::json;
using projects_testing::Reply;
namespace fvc = fiches_vie_cables;

// Valid sheet as a front end would send it, with values the command must not keep: the "envoyé"
// labels, the padded centre id and the "front-end" signatures. Tests compare what is stored
// against these to see which fields the save rewrites. The posteId matches the row that project()
// inserts for the same project.
json cable(const std::string& p, const std::string& name = "C12") {
  return {{"name", name},
          {"posteId", "in-" + p},
          {"poste", "envoyé"},
          {"centreId", " c1 "},
          {"centre", "envoyé"},
          {"sheetNumber", "4"},
          {"lengthM", 250},
          {"state", "neuf"},
          {"laidOn", "2024-03-01"},
          {"origin", {{"centre", "Poste 1"}, {"connection", "STI"}}},
          {"destination", {{"centre", "Centre A"}, {"connection", "ES"}}},
          {"createdBy", "front-end"},
          {"createdAt", "2024-03-01T10:00:00Z"},
          {"updatedBy", "front-end"},
          {"updatedAt", "2024-03-01T10:00:00Z"}};
}

// Shared fixture: a workstation store plus one poste per project, with shortcuts that go through
// the registered commands, so rights and checks apply as they would for a real call.
class Cables : public projects_testing::Workstation {
 protected:
  // Adds one poste to the seeded project. Its id is built from the project id, so a test can call
  // this twice without a key clash. The name and first centre carry outer spaces to show trimming,
  // and the second centre has a null name to show that reading the list tolerates it.
  std::string project(const std::string& status = "active") {
    const std::string p = seed_project(status);
    execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) VALUES('in-" + p + "','" + p +
            "','{\"name\":\" PRS 12 \",\"centres\":[{\"id\":\"c1\",\"n\":\" Centre A \"},{\"id\":\"c2\",\"n\":null}]}',"
            "'t','t')");
    return p;
  }
  // Returns the raw reply so that refusals can be compared. Without an id it sends a JSON null,
  // which creates a sheet; with one, the revision must match the stored sheet.
  Reply save(const std::string& p, const json& c, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0) {
    return invoke("cable_save", {{"projectId", p}, {"id", id ? json(*id) : json()}, {"expectedRevision", revision},
                                 {"cable", c}});
  }
  // For saves that must succeed. A refusal is recorded with its text but does not stop the test,
  // because a gtest ASSERT cannot be used in a function that returns a value.
  json saved(const std::string& p, const json& c, std::optional<std::string> id = std::nullopt,
             std::int64_t revision = 0) {
    const Reply reply = save(p, c, std::move(id), revision);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  Reply type_save(const json& type) { return invoke("cable_type_save", {{"cableType", type}}); }
  // The argument is pasted after FROM, so callers may add a WHERE clause to the table name, as the
  // received-record tests do.
  std::int64_t rows(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }
};

TEST_F(Cables, TheCatalogueKeepsNamesUniqueWithoutAsciiCase) {
  // Deleting an unknown id is not an error and answers with the whole catalogue, which makes it a
  // way to read the seeded types without changing them.
  const Reply seeded = invoke("cable_type_delete", {{"id", "absent"}});
  ASSERT_FALSE(seeded.failed) << seeded.refusal();
  ASSERT_EQ(seeded.value.size(), 17U);
  EXPECT_EQ(seeded.value[0]["name"], "ZPFU 1P 1 mm²") << "count ascending";
  EXPECT_EQ(seeded.value[2]["name"], "ZPAU 4P 1 mm²") << "same count: name bytes";
  EXPECT_EQ(seeded.value[3]["name"], "ZPFU 4P 1 mm²");
  EXPECT_EQ(seeded.value[16]["id"], "scg-12c");
  EXPECT_TRUE(seeded.value[16]["sectionMm2"].is_null());

  // The empty id asks for a new type, which receives a generated UUID. The padded name must come
  // back trimmed.
  const json type = {{"id", ""}, {"name", "  Câble X "}, {"kind", "quarte"}, {"count", 4}, {"sectionMm2", 0.9}, {"symbol", ""}};
  const Reply added = type_save(type);
  ASSERT_FALSE(added.failed) << added.refusal();
  EXPECT_EQ(added.value[0]["name"], "Câble X") << "quarte types first";
  EXPECT_TRUE(common::Uuid::parse(added.value[0]["id"].get<std::string>()));
  EXPECT_EQ(scalar("SELECT count(*) FROM cable_types WHERE name='Câble X' AND updated_at<>''"), 1);
  // "Â" and "â" are different bytes to SQLite's NOCASE, so this name counts as new and the
  // catalogue now holds 19 types.
  json upper = type;
  upper["name"] = "CÂBLE X";
  EXPECT_FALSE(type_save(upper).failed) << "NOCASE folds ASCII letters only";
  const struct {
    json name;
    std::string refusal;
  } refused[] = {{"  ZPFU 4P 1 mm²  ", "Validation: Le type « ZPFU 4P 1 mm² » existe déjà."},
                 {"zpfu 4p 1 mm²", "Validation: Le type « zpfu 4p 1 mm² » existe déjà."}};
  // The refusal quotes the name as it was sent, after trimming, and not the spelling already in
  // the catalogue.
  for (const auto& r : refused) {
    json named = type;
    named["name"] = r.name;
    EXPECT_EQ(type_save(named).refusal(), r.refusal);
  }
  // Keeps the id of a seeded type, so the uniqueness check must leave out the row being updated;
  // otherwise no type could be saved again under its own name.
  json own = {{"id", "zpfu-4p"}, {"name", "zpfu 4p 1 MM²"}, {"kind", "paire"}, {"count", 4}, {"sectionMm2", 1}, {"symbol", ""}};
  EXPECT_FALSE(type_save(own).failed) << "its own name in another case";

  sign_in(reader_);  // the record checks come before the session's role
  json zero = type;
  zero["kind"] = "paire";
  zero["count"] = 0;
  EXPECT_EQ(type_save(zero).refusal(),
            "Validation: Type de câble invalide : nombre de paires, quartes ou conducteurs invalide.");
  // With the count repaired, the zero section becomes the first failing check. Both refusals reach
  // a reader, while the valid type after them is stopped by the role.
  zero["count"] = 2;
  zero["sectionMm2"] = 0;
  EXPECT_EQ(type_save(zero).refusal(), "Validation: Type de câble invalide : section invalide.");
  EXPECT_EQ(type_save(own).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");

  sign_in(technician_);
  const Reply removed = invoke("cable_type_delete", {{"id", "scg-12c"}});
  ASSERT_FALSE(removed.failed) << removed.refusal();
  // 17 seeded types, plus "Câble X" and "CÂBLE X", minus the one just deleted, make 18. The
  // refused saves and the update of an existing type add nothing.
  EXPECT_EQ(removed.value.size(), 18U);
  EXPECT_EQ(rows("sync_outbox"), 0) << "unbound";
}

TEST_F(Cables, CatalogueAndSettingsChangesAreQueuedWhenBound) {
  const std::string p = project();
  bind();
  grant(p, true, "responsable", now() - 10, now() + 3600);
  // Synchronised: a project base, and a grant that also holds by the wall clock the builder reads.
  grant(p, true, "responsable", now() - 10, project_access::now() + 3600);
  execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('project','" + p + "','{}')");
  const Reply added = type_save({{"name", "Câble Y"}, {"kind", "quarte"}, {"count", 2}, {"symbol", "Y"}});
  ASSERT_FALSE(added.failed) << added.refusal();
  // A type belongs to no project in the request, yet its queue entry is filed under the
  // synchronised one.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cable_type' AND project_id='" + p + "'"), 1);
  ASSERT_FALSE(invoke("cable_type_delete", {{"id", added.value[0]["id"]}}).failed);
  // A deletion is queued as a change of its own whose data is marked deleted; SQLite's
  // json_extract gives 1 for a JSON true.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cable_type' AND "
                   "json_extract(request_json,'$.payload.data.deleted')=1"),
            1);

  // Only two settings are sent, but the answer holds 13 keys: those left out are filled in, so the
  // caller receives a complete object.
  const json settings = {{"lineFrom", "Paris"}, {"station", "PRS 12"}};
  const Reply stored = invoke("cable_settings_save", {{"projectId", p}, {"settings", settings}});
  ASSERT_FALSE(stored.failed) << stored.refusal();
  EXPECT_EQ(stored.value.size(), 13U);
  EXPECT_EQ(stored.value["station"], "PRS 12");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cable_settings' AND project_id='" + p + "'"), 1);
  EXPECT_EQ(invoke("cable_list", {{"projectId", p}}).value["settings"]["lineFrom"], "Paris");
  EXPECT_EQ(invoke("cable_settings_save", {{"projectId", p}, {"settings", {{"agent", std::string(121, 'a')}}}}).refusal(),
            "Validation: Réglages câbles invalides : texte trop long.");
  // The same settings that were accepted above are now refused, so the agent role alone is the
  // cause.
  grant(p, true, "agent", now() - 10, now() + 3600);
  sign_in(technician_);
  EXPECT_EQ(invoke("cable_settings_save", {{"projectId", p}, {"settings", settings}}).refusal(),
            "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, "
            "remplissez vos fiches et gérez les réserves.");
  // An unreadable settings payload does not block the list, which falls back to empty texts. A
  // cable history is stricter and refuses a payload it cannot decode.
  execute("UPDATE cable_settings SET payload='not json'");
  EXPECT_EQ(invoke("cable_list", {{"projectId", p}}).value["settings"]["lineFrom"], "");
}

// The projects commands write a poste's fields as texts, its centres as the
// JSON text of their array.
TEST_F(Cables, CentresStoredAsTheirJsonTextAreFound) {
  const std::string p = project();
  // Given a plain text argument, json_object stores a JSON string, so centres is here a string
  // that contains an array rather than an array.
  execute("UPDATE installations SET fields_json=json_object('name','PRS 12','centres',"
          "'[{\"id\":\"c1\",\"n\":\" Centre A \"}]')");
  EXPECT_EQ(saved(p, cable(p))["cable"]["centre"], "Centre A");
  // Text that is not JSON counts as a poste without centres: the user gets the ordinary
  // unknown-centre refusal, not a parsing error.
  execute("UPDATE installations SET fields_json=json_object('name','PRS 12','centres','pas du JSON')");
  EXPECT_EQ(save(p, cable(p, "C13")).refusal(), "Validation: Ce centre n’existe pas pour le poste du câble (Données d’entrée).");
}

TEST_F(Cables, SaveChecksNamesCentresAndIdentity) {
  const std::string p = project();
  // A creation that carries things it has no say in: a deleted mark and, below, an expected
  // revision of 7. The mark is dropped and the sheet still starts at revision 1.
  json sent = cable(p, "  C12 ");
  sent["deleted"] = true;
  const json created = saved(p, sent, std::nullopt, 7);
  EXPECT_EQ(created["revision"], 1);
  const json& stored = created["cable"];
  EXPECT_EQ(stored["name"], "C12");
  EXPECT_FALSE(stored.contains("deleted"));
  // The poste and centre labels are read from the project's installation by id and trimmed; the
  // texts sent by the caller are replaced.
  EXPECT_EQ(stored["poste"], "PRS 12");
  EXPECT_EQ(stored["centreId"], "c1");
  EXPECT_EQ(stored["centre"], "Centre A");
  EXPECT_EQ(stored["createdBy"], admin_);
  EXPECT_EQ(created["admissibleMohm"], 400.0);
  EXPECT_TRUE(created["missing"].is_array());
  const std::string id = created["id"];
  EXPECT_EQ(scalar("SELECT count(*) FROM cable_lives WHERE name='C12' AND revision=1"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='cable.save' AND entity_type='cable_life'"), 1);

  // Each refused sheet differs from a valid one in a single point. They are named C13 so that the
  // duplicate-name check cannot answer in place of the check under test.
  json gone_poste = cable(p, "C13");
  gone_poste["posteId"] = "nowhere";
  json other_centre = cable(p, "C13");
  other_centre["centreId"] = "c9";
  json bad_date = cable(p, "C13");
  bad_date["laidOn"] = "01/03/2024";
  const struct {
    const char* what;
    json sent;
    std::string refusal;
  } cases[] = {
      {"unknown poste", gone_poste, "Validation: Choisissez d’abord le poste du câble (Données d’entrée du chantier)."},
      {"unknown centre", other_centre, "Validation: Ce centre n’existe pas pour le poste du câble (Données d’entrée)."},
      {"same name in other case", cable(p, "c12"), "Validation: Le câble « c12 » existe déjà sur ce chantier."},
      {"record check", bad_date, "Validation: Fiche câble invalide : date de pose invalide (AAAA-MM-JJ)."},
  };
  for (const auto& c : cases) EXPECT_EQ(save(p, c.sent).refusal(), c.refusal) << c.what;
  // Names are compared whole, so an extra letter is enough to make a new cable. This is the second
  // of the two rows counted further down.
  EXPECT_FALSE(save(p, cable(p, "C12é")).failed);

  // Starts from the stored sheet, so it carries the creation fields the command wrote. A blank
  // centre id is treated as none, and the centre label goes with it.
  json next = stored;
  next["centreId"] = "  ";
  next["lengthM"] = 500;
  next["state"] = "en_service";
  const json second = saved(p, next, id, 1);
  EXPECT_FALSE(second["cable"].contains("centre"));
  // Length went from 250 to 500 and state from "neuf" to "en_service", and the limit fell from 400
  // to 20: it is worked out again for the sheet being saved.
  EXPECT_EQ(second["admissibleMohm"], 20.0);
  // Revision 1 was current for the previous save, which made it 2. Sending 1 again is what a
  // second screen with an old copy would do.
  EXPECT_EQ(save(p, next, id, 1).refusal(),
            "Validation: La fiche câble a été modifiée ailleurs : rechargez-la avant de continuer.");
  // The revision is right this time, so only the changed creator can cause the refusal. On
  // creation a foreign createdBy is overwritten; on an update it must match the stored one.
  json forged = second["cable"];
  forged["createdBy"] = "someone";
  EXPECT_EQ(save(p, forged, id, 2).refusal(), "Validation: Fiche incohérente : rechargez les câbles du chantier.");

  // A centre removed from the poste stays on an unchanged sheet only.
  json with_centre = second["cable"];
  with_centre["centreId"] = "c1";
  const json third = saved(p, with_centre, id, 2);
  execute("UPDATE installations SET fields_json='{\"name\":\"PRS 12\",\"centres\":[]}'");
  // The poste no longer lists any centre, yet the sheet saves and keeps its label because its
  // centre id has not changed. The new sheet that follows asks for the same centre and is refused.
  EXPECT_EQ(saved(p, third["cable"], id, 3)["cable"]["centre"], "Centre A");
  EXPECT_EQ(save(p, cable(p, "C20")).refusal(),
            "Validation: Ce centre n’existe pas pour le poste du câble (Données d’entrée).");
  EXPECT_EQ(rows("cable_lives"), 2);

  const Reply history = invoke("cable_history", {{"projectId", p}, {"id", id}});
  ASSERT_FALSE(history.failed) << history.refusal();
  // Four accepted saves give four entries, newest first; the refused ones left none. Index 3 is
  // therefore the creation, and index 2 the save that changed the length and the state.
  ASSERT_EQ(history.value.size(), 4U);
  EXPECT_EQ(history.value[0]["revision"], 4);
  EXPECT_EQ(history.value[3]["changes"], json::array({"Fiche créée"}));
  EXPECT_EQ(history.value[3]["savedBy"], "Anne MARTIN");
  EXPECT_TRUE(history.value[2]["changes"].size() >= 2U) << history.value[2]["changes"].dump();
  // Saving an identical sheet still takes a revision and a history entry, with an empty list of
  // changes.
  EXPECT_EQ(history.value[0]["changes"], json::array()) << "nothing visible changed";
  EXPECT_TRUE(invoke("cable_history", {{"projectId", project()}, {"id", id}}).value.empty());

  // A review reports the problem in its answer instead of refusing, using the same wording as the
  // save's refusal without its prefix. A sheet never saved has an empty id and revision 0.
  const Reply reviewed = invoke("cable_review", {{"cable", bad_date}});
  ASSERT_FALSE(reviewed.failed) << reviewed.refusal();
  EXPECT_EQ(reviewed.value["id"], "");
  EXPECT_EQ(reviewed.value["revision"], 0);
  EXPECT_EQ(reviewed.value["issue"], "date de pose invalide (AAAA-MM-JJ)");
}

// The history as it was built before it was written straight from the rows:
// one JSON object a revision, reversed, written by the codec.
std::string history_built_as_a_tree(shell::AppState& state, const std::string& id) {
  std::vector<json> entries;
  std::optional<fvc::FicheVieCable> previous;
  state.with_store("", [&](shell::Store& store) {
    sqlite::Statement rows = store.connection.prepare(
        "SELECT revision,payload,saved_by_name,saved_at FROM cable_life_history WHERE cable_id=?1 ORDER BY revision");
    rows.bind(1, id);
    while (rows.step()) {
      fvc::FicheVieCable cable = fvc::decode(rows.column_view(1));
      // Each revision is compared with the one before it, which is why the rows are read oldest
      // first and reversed only at the end.
      json changes = previous ? json(cable.changes(*previous)) : json::array({"Fiche créée"});
      entries.push_back({{"revision", rows.column_int(0)},
                         {"savedBy", rows.column_text(2)},
                         {"savedAt", rows.column_text(3)},
                         {"changes", std::move(changes)}});
      // The move has to come last, since the change list above still reads this sheet.
      previous = std::move(cable);
    }
  });
  std::ranges::reverse(entries);
  return common::to_text(entries);
}

TEST_F(Cables, TheHistoryIsWrittenAsTheRecordsWouldWriteIt) {
  const std::string p = project();
  sign_in(technician_);
  const std::string id = saved(p, cable(p))["id"];
  using sync_protocol::fiche_vie_cable::CableEvent;
  using sync_protocol::fiche_vie_cable::Segment;
  // Decoded from the sheet as sent, not as stored, so revision 2 also differs from revision 1 in
  // fields the save had rewritten, such as the poste label.
  fvc::FicheVieCable sheet = fvc::decode(cable(p).dump());
  // Each revision's change to the one before, and who saved it.
  const struct {
    // The changes add up on one sheet, in order. The texts hold what a JSON writer must escape or
    // leave alone: quotes, backslashes, control characters, line breaks, accents, an empty name
    // and a Unicode line separator. Values are also set, cleared and left unchanged.
    void (*change)(fvc::FicheVieCable&);
    std::string saved_by;
  } revisions[] = {
      {[](fvc::FicheVieCable& c) { c.name = "C12 \"bis\" \\ é"; c.sheet_number.clear(); }, "Anne \"<&>\" MARTIN"},
      {[](fvc::FicheVieCable& c) {
         c.length_m = 250.5;
         c.state = "en_service";
         c.segments = {Segment{"s1", "L1", "Nexans", 12.0, "ES", false}, Segment{"s2", "L2", "", {}, "", true}};
       },
       "Zoé\tDurand\x01\x1f"},
      {[](fvc::FicheVieCable&) {}, ""},
      {[](fvc::FicheVieCable& c) {
         c.segments = {Segment{"s1", "L1", "Nexans", 13.0, "ES", false}};
         c.events.push_back(CableEvent{"e1", "mesure", "2024-04-02", "Isolement\n« bon »", "A", "B"});
         c.observations = "ligne 1\r\nligne 2\x02";
         c.poste = "Poste « B » \u2013 sud";
       },
       "\xe2\x80\xa8"},
      {[](fvc::FicheVieCable& c) {
         c.origin.connection = "";
         c.pk_km = 12.5;
         c.length_m.reset();
       },
       "Anne MARTIN"},
  };
  // The save wrote revision 1, so the five rows become revisions 2 to 6 and the answer must hold
  // six entries.
  std::int64_t revision = 1;
  for (const auto& r : revisions) {
    r.change(sheet);
    ++revision;
    // Writes straight into the history table, because the command would set the saver's name from
    // the session and these tests need arbitrary ones.
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,saved_at) "
          "VALUES(?1,?2,?3,'u',?4,?5)",
          id, revision, common::to_text(sheet), r.saved_by, "2024-05-0" + std::to_string(revision) + "T08:00:00Z");
    });
  }
  // Keeps the answer as text: once parsed, differences in escaping or key order would no longer
  // show, and the comparison is meant to be exact.
  const auto history = [&](const std::string& project_id) {
    auto outcome = shell::testing::call(registry_, "cable_history", json{{"projectId", project_id}, {"id", id}}.dump());
    EXPECT_TRUE(outcome && outcome->answer.form != shell::Answer::Form::Failure);
    return outcome ? outcome->answer.json : std::string();
  };
  const std::string answered = history(p);
  EXPECT_EQ(answered, history_built_as_a_tree(*state_, id));
  EXPECT_EQ(json::parse(answered).size(), 6U);
  EXPECT_EQ(history(project()), "[]") << "a sheet of another project";

  // One undecodable payload refuses the whole history rather than dropping that entry, since the
  // next revision's changes could not be worked out without it.
  execute("UPDATE cable_life_history SET payload='{\"name\":' WHERE revision=3");
  EXPECT_EQ(invoke("cable_history", {{"projectId", p}, {"id", id}}).refusal(),
            "Validation: Fiche câble locale illisible.");
}

// A long history is written in two halves at once: it reads as the short
// one would, around the cut too, and a revision that does not decode refuses
// it wherever it lies, the one just before the cut included.
TEST_F(Cables, ALongHistoryIsWrittenAsAShortOneWould) {
  const std::string p = project();
  sign_in(technician_);
  // Lengths on both sides of 64, then an even and an odd length well beyond it, so that the middle
  // falls differently.
  for (const int count : {63, 64, 65, 130, 131}) {
    const std::string id = saved(p, cable(p, "L" + std::to_string(count)))["id"];
    fvc::FicheVieCable sheet = fvc::decode(cable(p).dump());
    // Begins at 2 because the save already wrote revision 1, which leaves exactly count rows.
    for (int revision = 2; revision <= count; ++revision) {
      // Each revision changes something else, or nothing.
      switch (revision % 4) {
        case 0: sheet.length_m = 100.0 + revision; break;
        // Switches between two states, so each turn is a real change: revision 5 gives
        // "en_service", revision 9 "neuf" again. Revisions with remainder 3, such as 3 and 7,
        // change nothing.
        case 1: sheet.state = sheet.state == "neuf" ? "en_service" : "neuf"; break;
        case 2: sheet.observations = "note « " + std::to_string(revision) + " »"; break;
        default: break;
      }
      state_->with_store("", [&](shell::Store& store) {
        store.connection.execute(
            "INSERT INTO cable_life_history(cable_id,revision,payload,saved_by,saved_by_name,saved_at) "
            "VALUES(?1,?2,?3,'u',?4,?5)",
            id, revision, common::to_text(sheet), "Agent \"" + std::to_string(revision) + "\"",
            "2024-05-01T08:00:" + std::to_string(revision % 60) + "Z");
      });
    }
    const auto answered = shell::testing::call(registry_, "cable_history", json{{"projectId", p}, {"id", id}}.dump());
    ASSERT_TRUE(answered && answered->answer.form != shell::Answer::Form::Failure) << count;
    EXPECT_EQ(answered->answer.json, history_built_as_a_tree(*state_, id)) << count;
    EXPECT_EQ(json::parse(answered->answer.json).size(), static_cast<std::size_t>(count));

    // The first revision, the two around the middle and the last: for 131 these are 1, 65, 66 and
    // 131.
    for (const int broken : {1, count / 2, count / 2 + 1, count}) {
      const auto payload = [&](const std::string& text) {
        state_->with_store("", [&](shell::Store& store) {
          store.connection.execute("UPDATE cable_life_history SET payload=?1 WHERE cable_id=?2 AND revision=?3", text,
                                   id, broken);
        });
      };
      // The good payload is put back after each attempt, so that a single revision is unreadable
      // at a time and the refusal can be tied to its position.
      std::string kept;
      state_->with_store("", [&](shell::Store& store) {
        kept = *store.connection.query_optional_text(
            "SELECT payload FROM cable_life_history WHERE cable_id=?1 AND revision=?2", id, broken);
      });
      payload("{\"name\":");
      EXPECT_EQ(invoke("cable_history", {{"projectId", p}, {"id", id}}).refusal(),
                "Validation: Fiche câble locale illisible.")
          << count << " " << broken;
      payload(kept);
    }
  }
}

TEST_F(Cables, DeletionNeedsTheManagerAndTombstonesOnlyWhatWasSynchronised) {
  const std::string p = project();
  bind();
  grant(p, true, "agent", now() - 10, now() + 3600);
  sign_in(technician_);
  // An agent may create a sheet but not delete it, even his own; the next call shows the refusal.
  const json shared = saved(p, cable(p, "C1"));
  const std::string id = shared["id"];
  EXPECT_EQ(invoke("cable_delete", {{"projectId", p}, {"id", id}, {"expectedRevision", 1}}).refusal(),
            "Forbidden: La suppression d’une fiche de vie câble est réservée au responsable VT du chantier.");
  const json listed = invoke("cable_list", {{"projectId", p}}).value;
  EXPECT_EQ(listed["role"], "agent");
  EXPECT_EQ(listed["canManage"], false);
  EXPECT_EQ(listed["types"].size(), 17U);
  EXPECT_EQ(listed["me"], projects_testing::account);

  grant(p, true, "responsable", now() - 10, now() + 3600);
  // The sheet is at revision 1, so an expected revision ahead of it is refused just like one
  // behind.
  EXPECT_EQ(invoke("cable_delete", {{"projectId", p}, {"id", id}, {"expectedRevision", 2}}).refusal(),
            "Validation: La fiche câble a été modifiée ailleurs : rechargez-la avant de la supprimer.");
  ASSERT_FALSE(invoke("cable_delete", {{"projectId", p}, {"id", id}, {"expectedRevision", 1}}).failed);
  EXPECT_EQ(rows("cable_lives"), 0);
  EXPECT_EQ(rows("cable_life_history"), 0);
  // The sheet and its history are gone from the tables, so the queued deletion has to carry the
  // name itself along with the deleted mark.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + id + "' AND status='pending' AND "
                   "json_extract(request_json,'$.payload.data.deleted')=1 AND "
                   "json_extract(request_json,'$.payload.data.name')='C1'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='cable.delete' AND entity_id='" + id + "'"), 1);
  // The id remains known as deleted after its rows have gone.
  state_->with_store("", [&](shell::Store& store) { EXPECT_TRUE(fvc::purged(store.connection, id)); });

  sign_in(reader_);
  EXPECT_EQ(invoke("cable_list", {{"projectId", p}}).value["canEdit"], false);
  EXPECT_EQ(save(p, cable(p, "C2")).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
}

// Fixture for records arriving from synchronisation: they are handed to the materialize functions
// directly, without a command, a session or a role check.
class ReceivedCables : public Cables {
 protected:
  // Runs before gtest's SetUp, so it relies on the base class having its store open by the end of
  // its own constructor.
  ReceivedCables() : project_(project()) {}
  // The parse results are dereferenced unchecked: the ids given here must be well-formed UUIDs.
  sync_protocol::State state(const std::string& id) {
    sync_protocol::State received;
    received.entity_id = *common::Uuid::parse(id);
    received.project_id = *common::Uuid::parse(project_);
    received.author_id = *common::Uuid::parse(projects_testing::account);
    received.author_name = "Paul DURAND";
    received.accepted_at = "2026-03-01T10:00:00+00:00";
    return received;
  }
  // The sheet is applied inside one transaction, because a name clash also rewrites a local sheet
  // and both changes must be kept or lost together.
  void apply(const std::string& id, const fvc::FicheVieCable& record) {
    state_->with_store("", [&](shell::Store& store) {
      sqlite::Transaction transaction(store.connection);
      fvc::materialize(store.connection, state(id), record);
      transaction.commit();
    });
  }
  void apply_type(const fvc::CableType& type) {
    state_->with_store("", [&](shell::Store& store) { fvc::materialize_type(store.connection, type); });
  }
  // The centre is cleared so that a received sheet does not depend on the poste's list of centres.
  fvc::FicheVieCable record(const std::string& name) {
    fvc::FicheVieCable built = common::from_value<fvc::FicheVieCable>(cable(project_, name));
    built.centre_id.clear();
    built.centre.clear();
    return built;
  }
  std::string project_;
};

const std::string received_id = "11111111-2222-4333-8444-555555555555";

TEST_F(ReceivedCables, ALocalSheetOfTheSameNameIsRenamedAndQueued) {
  bind();
  grant(project_, true, "responsable", now() - 10, now() + 3600);
  const std::string local = saved(project_, cable(project_, "c12"))["id"];
  // Takes the first name the renaming would choose, which forces it on to "c12 (doublon 2)".
  saved(project_, cable(project_, "c12 (doublon)"));
  apply(received_id, record("C12"));
  // The name is held both in a column and inside the payload; the renaming must change the two
  // together and count as a new revision.
  EXPECT_EQ(scalar("SELECT count(*) FROM cable_lives WHERE id='" + local + "' AND name='c12 (doublon 2)' AND "
                   "revision=2 AND json_extract(payload,'$.name')=name"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM cable_life_history WHERE cable_id='" + local + "' AND revision=2 AND "
                   "saved_by='synchronisation' AND saved_by_name='Synchronisation (nom déjà pris par l’équipe)'"),
            1);
  // One entry from the original save and one from the renaming, so that the team also learns the
  // new name.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + local + "'"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM cable_lives WHERE id='" + received_id + "' AND name='C12' AND revision=1"), 1);
  apply(received_id, record("C12"));
  EXPECT_EQ(scalar("SELECT count(*) FROM cable_life_history WHERE cable_id='" + received_id + "' AND saved_by_name="
                   "'Paul DURAND'"),
            2) << "applied twice: two revisions";

  // A received sheet with an unreadable date is skipped without an error, so it does not stop the
  // caller's transaction.
  fvc::FicheVieCable invalid = record("C99");
  invalid.laid_on = "hier";
  apply("22222222-2222-4333-8444-555555555555", invalid);
  EXPECT_EQ(rows("cable_lives WHERE name='C99'"), 0);
  fvc::FicheVieCable deleted = record("C12").tombstone();
  apply(received_id, deleted);
  EXPECT_EQ(rows("cable_lives WHERE id='" + received_id + "'"), 0);
  EXPECT_EQ(rows("cable_life_history WHERE cable_id='" + received_id + "'"), 0);
}

TEST_F(ReceivedCables, TheSmallerIdentifierKeepsATypeName) {
  // Same name as the seeded "zpfu-1p" apart from case. "b" sorts before "zpfu-1p", so the received
  // type stays and the local one is removed.
  fvc::CableType received{"b", "zpfu 1p 1 mm²", "paire", 1, 1.0, "", false};
  apply_type(received);
  EXPECT_EQ(rows("cable_types WHERE id='zpfu-1p'"), 0);
  EXPECT_EQ(rows("cable_types WHERE id='b' AND updated_at=''"), 1);
  received.id = "zz";
  received.name = "ZPFU 2P 1 MM²";
  apply_type(received);
  EXPECT_EQ(rows("cable_types WHERE id='zz'"), 0) << "zpfu-2p sorts first";
  // " x" would sort before "zpfu-2p" and win the name, so only its leading space can keep it out.
  // The next attempt has a proper id but a blank name and is ignored too.
  received.id = " x";
  apply_type(received);
  received.id = "x";
  received.name = " ";
  apply_type(received);
  EXPECT_EQ(rows("cable_types"), 17);
  // The name is still blank here, yet the deletion goes through: it needs only the id. The total
  // falls from 17 to 16.
  received.id = "b";
  received.deleted = true;
  apply_type(received);
  EXPECT_EQ(rows("cable_types"), 16);
}

}  // namespace fiches_vie_cables_commands_test
