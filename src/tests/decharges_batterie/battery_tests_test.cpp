// The battery test commands against a real database: stamps, revisions, the
// hold list, the record checks, deletion with its purge row, the operations
// of the page applier, the file name and the PDF save through the host's
// dialog.
#include "decharges_batterie/decharges_batterie.hpp"
#include "tests/projects/fixture.hpp"

#include "common/uuid.hpp"
#include "tests/file_contents.hpp"
#include "tests/scripted_dialogs.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <fstream>
#include <iterator>

namespace battery_tests_test {
namespace {

namespace bt = decharges_batterie;
using nlohmann::json;
using projects_testing::Reply;

// Each point has four numbers, the form the record check accepts; a three-number point is refused
// further down. The first number rises by 10, so recording(3) starts its points with 0, 10 and 20.
json recording(std::size_t points) {
  json samples = json::array();
  for (std::size_t k = 0; k < points; ++k) samples.push_back({static_cast<double>(k * 10), 52.1, 100.0, 0.3});
  return {{"id", "r"}, {"fichier", "decharge.txt"}, {"points", samples}};
}

// The smallest useful valid test. It has no author or date stamps, so those found in an answer
// were put there by the save.
json document(const std::string& date = "2026-05-14") {
  return {{"date", date}, {"titre", "P12 – Test autonomie batterie"}, {"enregistrements", json::array({recording(3)})}};
}

// A workstation with one project already in place. The helpers go through the same commands as the
// page and look into the tables only to check what was stored.
class BatteryTests : public projects_testing::Workstation {
 protected:
  BatteryTests() : project_(seed_project()) {}

  // The defaults describe a creation: a null id with expected revision 0. An empty project stands
  // for the fixture's own, and an update needs both the id and the revision last answered.
  Reply save(const json& doc, std::optional<std::string> id = std::nullopt, std::int64_t revision = 0,
             bool local_only = false, const std::string& project = "") {
    return invoke("battery_test_save", {{"projectId", project.empty() ? project_ : project},
                                        {"id", id ? json(*id) : json(nullptr)},
                                        {"expectedRevision", revision},
                                        {"doc", doc},
                                        {"localOnly", local_only}});
  }

  // Uses EXPECT because a fatal assertion cannot leave a function that returns a value.
  std::string saved_id(const json& doc, bool local_only = false) {
    const Reply reply = save(doc, std::nullopt, 0, local_only);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value.value("id", std::string());
  }

  Reply remove(const std::string& id, std::int64_t revision) {
    return invoke("battery_test_delete", {{"projectId", project_}, {"id", id}, {"expectedRevision", revision}});
  }

  // Gives the stored text itself, not a parsed tree, so tests can compare it byte for byte. A
  // missing row gives an empty text.
  std::string stored_payload(const std::string& id) {
    std::string payload;
    state_->with_store("", [&](shell::Store& store) {
      payload = store.connection.query_optional_text("SELECT payload FROM battery_tests WHERE id=?1", id).value_or("");
    });
    return payload;
  }

  std::int64_t count(const std::string& table, const std::string& id) {
    return scalar("SELECT count(*) FROM " + table + " WHERE id='" + id + "'");
  }

  // Changes the names in the open session, from which the next save takes its author. A session
  // must be open, since it is dereferenced here.
  void set_names(const std::string& first, const std::string& last) {
    state_->with_store("", [&](shell::Store& store) {
      store.session->user.first_name = first;
      store.session->user.last_name = last;
    });
  }

  std::string project_;
};

TEST_F(BatteryTests, SavesStampAndRaiseTheRevisionAndTheLocalOnlySaveHoldsTheTest) {
  // Saved as local only, which puts the test on the hold list checked below.
  const Reply created = save(document(), std::nullopt, 0, true);
  ASSERT_FALSE(created.failed) << created.refusal();
  const std::string id = created.value["id"];
  EXPECT_EQ(created.value["revision"], 1);
  // The author is the first name followed by the last name in capitals.
  EXPECT_EQ(created.value["doc"]["createdBy"], "Anne MARTIN");
  // A creation stamps both dates from one reading of the clock, so they are equal and not merely
  // close.
  EXPECT_EQ(created.value["doc"]["createdAt"], created.value["doc"]["updatedAt"]);
  EXPECT_TRUE(bt::held(id));

  json changed = created.value["doc"];
  // The client sends back a changed author. The save must ignore it and take the stored one.
  changed["createdBy"] = "Quelqu’un d’autre";
  changed["titre"] = "Autre titre";
  // The outer spaces have to go, and the capitals must follow Unicode: é becomes É and ß becomes
  // SS, which lengthens the name. The first name keeps its small letter.
  set_names("  élise", "Dupré-ßon ");
  const Reply updated = save(changed, id, 1);
  ASSERT_FALSE(updated.failed) << updated.refusal();
  EXPECT_EQ(updated.value["revision"], 2);
  EXPECT_EQ(updated.value["doc"]["createdBy"], "Anne MARTIN");  // carried over, never the client's
  EXPECT_EQ(updated.value["doc"]["updatedBy"], "élise DUPRÉ-SSON");
  // An ordinary save takes the test off the hold list, even on a workstation that is not bound.
  EXPECT_FALSE(bt::held(id));

  // Local-only saves are audited like the others, so two saves give two events.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='battery_test.save' AND entity_id='" + id + "'"), 2);
  EXPECT_EQ(scalar("SELECT revision FROM battery_tests WHERE id='" + id + "'"), 2);
  const Reply list = invoke("battery_test_list", {{"projectId", project_}});
  ASSERT_FALSE(list.failed) << list.refusal();
  EXPECT_TRUE(list.value["canEdit"]);
  ASSERT_EQ(list.value["items"].size(), 1u);
  EXPECT_EQ(list.value["items"][0]["doc"]["titre"], "Autre titre");
  EXPECT_EQ(list.value["items"][0]["revision"], 2);
}

// The answer is the text the former tree {doc, id, revision} dumped, with
// the stored payload as its document, for a creation and an update.
TEST_F(BatteryTests, TheAnswerIsTheTreeTheSaveStoredWrittenOnce) {
  json doc = document();
  // Quotes, a backslash, a tab, a control character and a character beyond the basic plane each
  // need care in JSON, so a difference in escaping would show.
  doc["titre"] = "« Test » \"guillemets\" \\ \t\x01 \u00e9\u2013\U0001F50B";
  // Numbers whose spelling is easily changed on the way: a small exponent, negative zero, an
  // integer too long for exact storage in a double, and a huge exponent.
  doc["enregistrements"][0]["points"].push_back({1e-7, -0.0, 123456789012345678, 1e300});
  doc["note"] = nullptr;
  std::string id;
  // Round 0 creates the test with a null id, and round 1 updates it under the id taken from the
  // first answer.
  for (const std::int64_t revision : {0, 1}) {
    const json arguments = {{"projectId", project_},
                            {"id", revision == 0 ? json(nullptr) : json(id)},
                            {"expectedRevision", revision},
                            {"doc", doc},
                            {"localOnly", true}};
    // Calls the registry directly, because the raw text of the answer is wanted here and not the
    // parsed value.
    const auto outcome = shell::testing::call(registry_, "battery_test_save", arguments.dump());
    ASSERT_TRUE(outcome && outcome->answer.form != shell::Answer::Form::Failure);
    const std::string& text = outcome->answer.json;
    const json answered = json::parse(text);
    id = answered.at("id");
    // Parsing and dumping again sorts the keys and removes spaces, so equality means that the
    // answer already had that form.
    EXPECT_EQ(text, answered.dump()) << "the tree's own text";
    const json stored = json::parse(stored_payload(id));
    // Rebuilds the answer from the payload in the table. The page and the database therefore hold
    // the same document, with the revision raised by one.
    EXPECT_EQ(text, (json{{"doc", stored}, {"id", id}, {"revision", revision + 1}}).dump());
    EXPECT_EQ(answered.at("doc").at("titre"), doc["titre"]);
  }
}

TEST_F(BatteryTests, BoundSavesQueueOperationsButLocalOnlySavesDoNot) {
  bind();
  // The grant runs from a minute ago to an hour ahead, so it is in force for the whole test.
  grant(project_, true, "responsable", now() - 60, now() + 3600);
  const std::string id = saved_id(document(), true);
  // Kept as a prefix that ends in a condition, so the checks below can append further ones with
  // AND.
  const std::string operations = "SELECT count(*) FROM sync_outbox WHERE kind='battery_test' AND entity_id='" + id + "'";
  EXPECT_EQ(scalar(operations), 0);
  EXPECT_TRUE(bt::held(id));

  json doc = document();
  doc["titre"] = "Fin de décharge";
  // The same test saved without the local-only flag: now one operation is queued, and it carries
  // the new title.
  ASSERT_FALSE(save(doc, id, 1).failed);
  EXPECT_EQ(scalar(operations), 1);
  EXPECT_EQ(scalar(operations + " AND status='pending' AND json_extract(request_json,'$.payload.data.doc.titre')="
                                "'Fin de décharge'"),
            1);
  EXPECT_FALSE(bt::held(id));

  // The deletion is queued and stays, with the pending save it follows.
  ASSERT_FALSE(remove(id, 2).failed);
  EXPECT_EQ(scalar(operations), 2);
  // json_extract turns a JSON true into 1, so this counts the requests that announce a deletion.
  EXPECT_EQ(scalar(operations + " AND json_extract(request_json,'$.payload.data.deleted')=1"), 1);
  EXPECT_EQ(count("battery_test_purges", id), 1);
}

TEST_F(BatteryTests, ListsNewestTestDateFirstThenMostRecentlyUpdated) {
  const std::string older = saved_id(document("2026-01-02"));
  const std::string first = saved_id(document("2026-03-04"));
  const std::string second = saved_id(document("2026-03-04"));
  // The stamps are set by hand because two quick saves may fall too close together. The test saved
  // earlier gets the later stamp, so the order of insertion cannot produce the expected list.
  execute("UPDATE battery_tests SET updated_at='2026-03-04T10:00:00+00:00' WHERE id='" + first + "';"
          "UPDATE battery_tests SET updated_at='2026-03-04T09:00:00+00:00' WHERE id='" + second + "'");
  const Reply list = invoke("battery_test_list", {{"projectId", project_}});
  ASSERT_EQ(list.value["items"].size(), 3u);
  EXPECT_EQ(list.value["items"][0]["id"], first);
  EXPECT_EQ(list.value["items"][1]["id"], second);
  EXPECT_EQ(list.value["items"][2]["id"], older);
}

TEST_F(BatteryTests, RefusesBadDocumentsAndChangesNothing) {
  const std::string id = saved_id(document());
  const std::string other_project = seed_project("active", "P-2");
  // The logo must be 64 hexadecimal digits of either case. The three variants try capitals, which
  // pass, one digit too few, and a letter outside a to f.
  json upper_logo = document();
  upper_logo["logoHash"] = std::string(64, 'A');
  json short_logo = document();
  short_logo["logoHash"] = std::string(63, 'a');
  json letter_logo = document();
  letter_logo["logoHash"] = std::string(63, 'a') + "g";
  json eleven = document();
  eleven["enregistrements"] = json::array();
  // Each recording is valid by itself, so only their number, one above the limit of ten, can cause
  // the refusal.
  for (int k = 0; k < 11; ++k) eleven["enregistrements"].push_back(recording(1));
  json no_recordings = document();
  no_recordings.erase("enregistrements");
  json bad_point = document();
  // Follows three valid points, so the check has to look at each point and not just the first.
  bad_point["enregistrements"][0]["points"].push_back({1, 2, 3});
  json oversized = document();
  // The remark alone has 16 * 1024 * 1024 characters, so the document with its other members is
  // larger than 16 MiB.
  oversized["remarques"] = std::string(16'777'216, 'x');

  struct Case {
    const char* name;
    json doc;
    std::optional<std::string> id;
    std::int64_t revision;
    std::string project;
    std::string refusal;  // "" for a success
  };
  // The last two cases use the test saved above, which is at revision 1. With revision 0 it is
  // stale; with the right revision but another project, the project is what is refused.
  const std::vector<Case> cases = {
      {"not an object", json::array(), {}, 0, "", "Validation: Essai de décharge invalide."},
      {"no date", json{{"enregistrements", json::array()}}, {}, 0, "", "Validation: Date de l’essai invalide."},
      {"date of another form", document("14/05/2026"), {}, 0, "", "Validation: Date de l’essai invalide."},
      {"upper-case logo", upper_logo, {}, 0, "", ""},
      {"63-digit logo", short_logo, {}, 0, "", "Validation: Logo de l’essai invalide."},
      {"logo with a g", letter_logo, {}, 0, "", "Validation: Logo de l’essai invalide."},
      {"eleven recordings", eleven, {}, 0, "", "Validation: Dix enregistrements du banc au plus par essai."},
      {"no recordings", no_recordings, {}, 0, "", "Validation: Essai de décharge invalide pour la synchronisation."},
      {"three-number point", bad_point, {}, 0, "", "Validation: Essai de décharge invalide pour la synchronisation."},
      {"over 16 MiB", oversized, {}, 0, "", "Validation: Essai de décharge trop volumineux."},
      {"unknown id", document(), common::Uuid::v4().to_string(), 1, "", "Validation: Essai de décharge introuvable."},
      {"new test with a revision", document(), {}, 3, "", "Validation: Essai de décharge introuvable."},
      {"stale revision", document(), id, 0, "",
       "Validation: L’essai a été modifié ailleurs : rechargez-le avant de continuer."},
      {"test of another project", document(), id, 1, other_project,
       "Validation: Essai de décharge d’un autre chantier."},
  };
  for (const Case& c : cases) {
    // Counted anew for each case, because the upper-case logo is accepted and adds a row and an
    // audit event.
    const std::int64_t rows = scalar("SELECT count(*) FROM battery_tests");
    const std::int64_t audits = scalar("SELECT count(*) FROM audit_events");
    const Reply reply = save(c.doc, c.id, c.revision, false, c.project);
    // refusal() gives an empty text for a success, so accepted and refused cases share one
    // comparison.
    EXPECT_EQ(reply.refusal(), c.refusal) << c.name;
    if (!c.refusal.empty()) {
      EXPECT_EQ(scalar("SELECT count(*) FROM battery_tests"), rows) << c.name;
      EXPECT_EQ(scalar("SELECT count(*) FROM audit_events"), audits) << c.name;
    }
  }
  // The stale save and the one from another project both aimed at this test, and neither raised
  // its revision.
  EXPECT_EQ(scalar("SELECT revision FROM battery_tests WHERE id='" + id + "'"), 1);
}

TEST_F(BatteryTests, AnEmptyAuthorOrAStoredTestWithoutAuthorsFailsTheRecordCheck) {
  const std::string id = saved_id(document());
  // The update takes the creator from the stored payload. With that member gone there is nothing
  // to carry over, so the check refuses a document that is fine in itself.
  execute("UPDATE battery_tests SET payload=json_remove(payload,'$.createdBy') WHERE id='" + id + "'");
  EXPECT_EQ(save(document(), id, 1).refusal(), "Validation: Essai de décharge invalide pour la synchronisation.");
  // Only spaces are left to trim, so the author of a new test would be empty.
  set_names(" ", "");
  EXPECT_EQ(save(document()).refusal(), "Validation: Essai de décharge invalide pour la synchronisation.");
}

// An update keeps the authors of the stored creation as they were stored,
// whatever their escapes; a stored author that is no text fails the check.
TEST_F(BatteryTests, AnUpdateCarriesTheStoredAuthorsOver) {
  // The left side is JSON text as it will be stored, escapes included; the right side is the text
  // expected after decoding. No right side means that the update must be refused.
  const struct {
    std::string created_by;  // the stored member's JSON text
    std::optional<std::string> kept;
  } cases[] = {
      {R"("Anne \"A\" \\ \u00e9\u2028")", "Anne \"A\" \\ \u00e9\u2028"},
      {R"("\ud83d\udd0b Zoé")", "\U0001F50B Zoé"},
      {"true", std::nullopt},
      {"12", std::nullopt},
      {R"({"nom":"Anne"})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.created_by);
    const std::string id = saved_id(document());
    state_->with_store("", [&](shell::Store& store) {
      // json(?1) stores the text as a JSON value. Without it SQLite would store a string that
      // contains the quotes and escapes. The creation date is replaced too, by a form the save
      // itself would not write.
      store.connection.execute(
          "UPDATE battery_tests SET payload=json_set(payload,'$.createdBy',json(?1),'$.createdAt','2020-01-02') "
          "WHERE id=?2",
          c.created_by, id);
    });
    const Reply updated = save(document(), id, 1);
    if (!c.kept) {
      EXPECT_EQ(updated.refusal(), "Validation: Essai de décharge invalide pour la synchronisation.");
      continue;
    }
    ASSERT_FALSE(updated.failed) << updated.refusal();
    EXPECT_EQ(updated.value["doc"]["createdBy"], *c.kept);
    EXPECT_EQ(updated.value["doc"]["createdAt"], "2020-01-02");
    // Checks the table as well as the answer, since each could treat the escapes differently.
    EXPECT_EQ(json::parse(stored_payload(id))["createdBy"], *c.kept);
  }
}

TEST_F(BatteryTests, GuardsRefuseReadersClosedProjectsAndProjectsNotAllowed) {
  const std::string id = saved_id(document());
  const std::string archived = seed_project("archived", "P-9");
  // The project's state is checked for a creation too, so an archived project accepts no new test.
  EXPECT_EQ(save(document(), std::nullopt, 0, false, archived).refusal(),
            "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  EXPECT_EQ(save(document(), std::nullopt, 0, false, "no-such-project").refusal(),
            "Validation: Sélectionnez un chantier existant.");

  sign_in(reader_);
  EXPECT_EQ(save(document()).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(remove(id, 1).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  // A reader may still list the tests. canEdit tells the page to offer no changes.
  const Reply list = invoke("battery_test_list", {{"projectId", project_}});
  ASSERT_FALSE(list.failed) << list.refusal();
  EXPECT_FALSE(list.value["canEdit"]);

  sign_in(admin_);
  bind();  // bound without a grant: a project never created here is not allowed
  const std::string denied =
      "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
      "attente sont conservées.";
  // On a bound workstation a project without a grant is closed for reading as well, not only for
  // saving.
  EXPECT_EQ(invoke("battery_test_list", {{"projectId", project_}}).refusal(), denied);
  EXPECT_EQ(save(document()).refusal(), denied);
}

TEST_F(BatteryTests, DeletionLeavesAPurgeRowAndLaterVersionsAreNotWritten) {
  const std::string id = saved_id(document());
  // The revision guards a deletion as it does a save, with a message of its own. The refused call
  // leaves the test in place for the next one.
  EXPECT_EQ(remove(id, 2).refusal(),
            "Validation: L’essai a été modifié ailleurs : rechargez-le avant de le supprimer.");
  const Reply removed = remove(id, 1);
  ASSERT_FALSE(removed.failed) << removed.refusal();
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_EQ(count("battery_tests", id), 0);
  EXPECT_EQ(count("battery_test_purges", id), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='battery_test.delete' AND entity_id='" + id + "'"),
            1);
  // The purge row does not count as a test, so deleting again reports an unknown test.
  EXPECT_EQ(remove(id, 1).refusal(), "Validation: Essai de décharge introuvable.");

  sync_protocol::State state;
  state.entity_id = *common::Uuid::parse(id);
  state.project_id = *common::Uuid::parse(project_);
  state.accepted_at = "2026-05-14T10:00:00+00:00";
  state_->with_store("", [&](shell::Store& store) {
    // A version received after the local deletion is dropped without an error: the purge row wins,
    // so synchronisation cannot bring the test back.
    bt::materialize(store.connection, state, {document(), false});
  });
  EXPECT_EQ(count("battery_tests", id), 0);
}

TEST_F(BatteryTests, MaterializeWritesReceivedVersionsAndErasesReceivedDeletions) {
  const std::string received = common::Uuid::v4().to_string();
  sync_protocol::State state;
  state.entity_id = *common::Uuid::parse(received);
  state.project_id = *common::Uuid::parse(project_);
  state.accepted_at = "2026-05-14T10:00:00+00:00";
  json doc = document("2026-05-10");
  // Received versions do not pass through the save that stamps them, so the test supplies these
  // four members itself.
  for (const char* key : {"createdBy", "createdAt", "updatedBy", "updatedAt"}) doc[key] = "x";
  const std::string other_project = seed_project("active", "P-3");
  state_->with_store("", [&](shell::Store& store) {
    bt::materialize(store.connection, state, {doc, false});
    doc["date"] = "2026-05-11";
    sync_protocol::State moved = state;
    // The second version names another project. The row below keeps its first project while taking
    // the new date and acceptance time.
    moved.project_id = *common::Uuid::parse(other_project);
    moved.accepted_at = "2026-05-15T10:00:00+00:00";
    bt::materialize(store.connection, moved, {doc, false});
  });
  // The revision is counted locally: 1 for the first version received, 2 for the second.
  EXPECT_EQ(scalar("SELECT revision FROM battery_tests WHERE id='" + received + "'"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM battery_tests WHERE id='" + received + "' AND project_id='" + project_ +
                   "' AND test_date='2026-05-11' AND updated_at='2026-05-15T10:00:00+00:00'"),
            1);

  const auto invalid = projects_testing::error_of([&] {
    state_->with_store("", [&](shell::Store& store) {
      // A date without recordings fails the check for received documents, which has its own
      // message. error_of returns the thrown error so that it can be compared.
      bt::materialize(store.connection, state, {json{{"date", "2026-05-10"}}, false});
    });
  });
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->message(), "Essai de décharge reçu invalide.");

  // A deletion of a test never stored here still leaves its purge row.
  const std::string unknown = common::Uuid::v4().to_string();
  sync_protocol::State deletion = state;
  deletion.entity_id = *common::Uuid::parse(unknown);
  state_->with_store("", [&](shell::Store& store) {
    // A deletion carries no document, so null is accepted together with the flag, where a received
    // version would have to pass the check.
    bt::materialize(store.connection, deletion, {nullptr, true});
    EXPECT_TRUE(bt::purged(store.connection, unknown));
    EXPECT_FALSE(bt::purged(store.connection, received));
  });
}

TEST_F(BatteryTests, PurgeKeepsUnsettledOperationsAndThoseTheyWaitFor) {
  const std::string id = saved_id(document());
  // accepted (waited for by the pending one), rejected (settled), pending.
  execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES"
      "('op-accepted','" + id + "','" + project_ + "','battery_test','{}','accepted','t'),"
      "('op-rejected','" + id + "','" + project_ + "','battery_test','{}','rejected','t'),"
      "('op-pending','" + id + "','" + project_ + "','battery_test','{\"dependency\":\"op-accepted\"}','pending','t');"
      "INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES('op-rejected','{}','t');"
      "INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES"
      "('op-rejected','" + id + "','{\"payload\":{\"kind\":\"battery_test\"}}','r');"
      "INSERT INTO sync_bases(kind,entity_id,state_json) VALUES('battery_test','" + id + "','{}')");
  ASSERT_FALSE(remove(id, 1).failed);
  // op-accepted is settled but stays, because the pending operation names it as its dependency and
  // could not be followed without it.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE entity_id='" + id +
                   "' AND operation_id IN('op-accepted','op-pending')"),
            2);
  // op-rejected is settled and nothing waits for it, so it goes together with its receipt and its
  // conflict.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE operation_id='op-rejected'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_receipt_history WHERE operation_id='op-rejected'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_conflicts"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_bases"), 0);
}

TEST_F(BatteryTests, ADamagedPayloadFailsTheWholeList) {
  // A healthy test in the same project. The list must still fail as a whole, so a damaged test is
  // reported and not silently left out.
  saved_id(document());
  const std::string damaged = saved_id(document());
  execute("UPDATE battery_tests SET payload='{not json' WHERE id='" + damaged + "'");
  EXPECT_EQ(invoke("battery_test_list", {{"projectId", project_}}).refusal(),
            "Validation: Essai de décharge local illisible.");
  // An update reads the stored payload before it writes, so it cannot replace the damaged text
  // either.
  EXPECT_EQ(save(document(), damaged, 1).refusal(), "Validation: Essai de décharge local illisible.");
}

TEST(BatteryTestFileName, CleansTheHint) {
  // Dots and spaces at the ends are trimmed, forbidden and control characters become underscores,
  // and a hint with nothing left gets the default name. An extension already there counts in
  // capitals too. The two-byte control character gives one underscore.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ..rapport:final  ", "rapport_final.pdf"},
      {"Bilan.PDF", "Bilan.PDF"},
      {"...", "Essai de décharge.pdf"},
      {"", "Essai de décharge.pdf"},
      {std::string(200, 'a'), std::string(150, 'a') + ".pdf"},
      {std::string(160, 'e') + "é", std::string(150, 'e') + ".pdf"},
      {"a/b\\c*d?e\"f<g>h|i\tj\x7fk\xc2\x85l", "a_b_c_d_e_f_g_h_i_j_k_l.pdf"},
      {"Décharge P12 – 14-05-2026", "Décharge P12 – 14-05-2026.pdf"},
  };
  for (const auto& [hint, expected] : cases) EXPECT_EQ(bt::file_name(hint), expected) << hint;
  // The limit of 150 counts characters, not bytes: 149 letters and one é take 151 bytes and are
  // kept whole, while a longer name is cut at 150.
  EXPECT_EQ(bt::file_name(std::string(149, 'a') + "é"), std::string(149, 'a') + "é.pdf");
}

TEST(BatteryTestHold, PutsAndTakesTestsOffTheList) {
  bt::hold_sync("t-1", true);
  // Holding twice has the effect of holding once, so the single removal below is enough.
  bt::hold_sync("t-1", true);
  bt::hold_sync("t-2", true);
  EXPECT_TRUE(bt::held("t-1"));
  bt::hold_sync("t-1", false);
  EXPECT_FALSE(bt::held("t-1"));
  EXPECT_TRUE(bt::held("t-2"));
  // The list is shared by the whole process and not tied to a database, so the test has to leave
  // it empty for the others.
  bt::hold_sync("t-2", false);
}

// Adds a scripted save dialog to the battery test fixture, so the command runs up to the written
// file without a window.
class BatteryTestPdf : public BatteryTests {
 protected:
  // The bytes travel as a JSON array of numbers, the form in which the command takes them.
  Reply save_pdf(const std::string& bytes, const std::string& hint = "DVT-042-01a") {
    return invoke("battery_test_save_file",
                  {{"projectId", project_}, {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
                   {"fileNameHint", hint}});
  }

  // Built after the base class, whose app_ it needs. It hands out `answers` in order and records
  // each request in `asked`.
  test_dialogs::ScriptedSaveDialogs dialogs_{app_, "battery-pdf-"};
};

TEST_F(BatteryTestPdf, WritesTheChosenFileInPlaceOfTheOldOne) {
  const std::filesystem::path target = dialogs_.folder / "dossier.pdf";
  // Longer than the new text, so a write that did not cut the old file would leave its tail
  // behind.
  std::ofstream(target) << "ancien contenu plus long que le nouveau";
  dialogs_.answers = {target.string()};
  const Reply reply = save_pdf("%PDF-1.7 corps");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value, target.string());
  EXPECT_EQ(test_files::contents<std::string>(target), "%PDF-1.7 corps");
  ASSERT_EQ(dialogs_.asked.size(), 1u);
  EXPECT_EQ(dialogs_.asked[0].title, "Enregistrer l’essai de décharge");
  EXPECT_EQ(dialogs_.asked[0].filter_name, "Document PDF");
  EXPECT_EQ(dialogs_.asked[0].extensions, std::vector<std::string>{"pdf"});
  // The hint comes back cleaned and with its extension, as file_name makes it.
  EXPECT_EQ(dialogs_.asked[0].file_name, "DVT-042-01a.pdf");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dialogs_.folder), {}), 1);  // no temporary file left

  sign_in(reader_);  // a reader may save a PDF
  // The only scripted answer is used up, so this dialog counts as cancelled: a success with a null
  // value, not an error.
  const Reply cancelled = save_pdf("%PDF-1.7");
  ASSERT_FALSE(cancelled.failed) << cancelled.refusal();
  EXPECT_TRUE(cancelled.value.is_null());
}

TEST_F(BatteryTestPdf, RefusesBadBytesBeforeTheStoreAndReportsBadLocations) {
  // Without a session any command that reaches the store is refused, which reveals the order of
  // the checks.
  state_->with_store("", [](shell::Store& store) { store.session.reset(); });
  // Four characters are too short a start for a PDF. This refusal comes although the session is
  // locked, so the bytes are checked first.
  EXPECT_EQ(save_pdf("%PDF").refusal(), "Validation: PDF de l’essai invalide.");
  EXPECT_EQ(save_pdf("<html>").refusal(), "Validation: PDF de l’essai invalide.");
  // The bytes pass now and the session check answers. No dialog has been opened by then, as the
  // next line confirms.
  EXPECT_EQ(save_pdf("%PDF-1.7").refusal(), "Session: Session verrouillée. Connectez-vous pour continuer.");
  EXPECT_TRUE(dialogs_.asked.empty());

  sign_in(admin_);
  const std::filesystem::path kept = dialogs_.folder / "gardé.pdf";
  std::ofstream(kept) << "%PDF-ancien";
  // The first path is relative and is refused as such. The second is absolute, but its folder does
  // not exist, so the write itself fails.
  dialogs_.answers = {"relatif.pdf", (dialogs_.folder / "absent" / "x.pdf").string()};
  EXPECT_EQ(save_pdf("%PDF-1.7").refusal(), "Validation: Chemin invalide.");
  EXPECT_EQ(save_pdf("%PDF-1.7").refusal(), "Validation: Écriture du PDF impossible.");
  // The failed attempts leave the other file in the folder untouched.
  EXPECT_EQ(test_files::contents<std::string>(kept), "%PDF-ancien");

  // With no dialog handler left, the question to the user gets no answer, which is reported as an
  // interruption and not as a cancellation.
  app_.route_dialogs({});
  EXPECT_EQ(save_pdf("%PDF-1.7").refusal(), "Validation: Enregistrement interrompu.");
}

}  // namespace
}  // namespace battery_tests_test
