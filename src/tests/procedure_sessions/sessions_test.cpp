// Execution sessions through the registry on an in-memory profile: a start
// from the cached catalogue, saves through the states, the list with the
// outbox status, the export snapshot, and the checks of the two answers read
// from the documentary service. Every refusal leaves the session tables and
// the outbox as they were.
#include "commands/all.hpp"
#include "startup/database.hpp"
#include "database/stamps.hpp"
#include "procedure_cache/demand/search_answer.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/store.hpp"
#include "procedure_sessions/proof_answer.hpp"
#include "procedure_sessions/sessions.hpp"
#include "shell/app_state.hpp"
#include "tests/accounts/fixture.hpp"
#include "tests/procedure_sessions/session_documents.hpp"
#include "tests/procedure_cache/signed_packages.hpp"
#include "tests/shell/invoke_fixture.hpp"
#include "sync_protocol/envelope.hpp"

#include <common/base64.hpp>
#include <common/json.hpp>
#include <common/record.hpp>
#include <common/uuid.hpp>
#include <reference_protocol/fields.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace procedure_sessions_test {

using domain::Role;
using identity_protocol::DocumentaryRights;
using namespace procedure_packages;
using namespace procedure_session_documents;

// The fixed reading of the fake clock. Catalogue ages and the grant window are counted from it,
// which makes the limits exact to the second.
constexpr std::int64_t now = 1'750'000'000;
const std::string project = "0b0c4e2a-5d7f-4a8b-9c1d-2e3f4a5b6c7d";
const std::string organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
// Several different forbidden changes share this one message, so a case that expects it must
// change a single thing for the test to tell them apart.
constexpr const char* forbidden_change = "Validation: Modification ou transition de session interdite";
constexpr const char* storage_error = "Storage: Impossible d’effectuer cette opération. Réessayez.";

// Each test gets its own in-memory profile with a signed-in technician, an active project, a
// published rev-1 whose document is cached, and a catalogue confirmed a minute ago. That is enough
// for a start to succeed. The profile is not bound to a central account until a test calls bind(),
// and nothing is queued for synchronisation before that.
class ProcedureSessions : public testing::Test {
 protected:
  // Runs `work` on the store's connection through with_store, the same store the registry's
  // commands reach through the managed state.
  template <class Work>
  auto with_db(Work&& work) {
    return state_->with_store("", [&](shell::Store& store) { return work(store.connection); });
  }
  ProcedureSessions() : app_(1, 1), registry_(app_) {
    auto clock = std::make_unique<accounts_testing::FakeClock>();
    // The time is set while the test still owns the clock: the next statement moves it into the
    // state and leaves this pointer empty.
    clock->set_unix(now);
    state_ = std::make_shared<shell::AppState>(startup::open_database(":memory:"), std::move(clock));
    // The commands find the state through the app, so the app and the fixture share one object. A
    // change made with with_db is seen by the next command.
    app_.states().manage(state_);
    commands::register_all(registry_);
    with_db([&](sqlite::Connection& db) {
      db.execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','Anne','Martin','amartin','x','technician','t')");
      add_project(db, project, "active");
      // The revision id must be the one the catalogue lists: a start takes its state from the
      // catalogue and its document from this row.
      db.execute("INSERT INTO procedure_document_cache VALUES('rev-1','proc-1',x'00',?1)",
                 common::write_json(session_document()));
    });
    catalogue(at(now - 60));
    sign_in(Role::technician);
  }

  static void add_project(sqlite::Connection& db, const std::string& id, std::string_view status) {
    db.execute(
        "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
        "VALUES(?1,'Poste','P-1',?2,'{}','u','t','t')",
        id, status);
  }
  /// The cached catalogue: rev-1 published, rev-2 withdrawn.
  void catalogue(const json& checked_at, std::string_view first_state = "published") {
    // Storing a catalogue again takes the place of the one before, which the refusal tests use to
    // get back to a known state. `checked_at` is a json value so that a test can also pass null or
    // a text that is no time.
    with_db([&](sqlite::Connection& db) {
      procedure_cache::put_catalog(db, {{"checkedAt", checked_at},
                                        {"items", {{{"id", "rev-1"}, {"state", first_state}},
                                                   {{"id", "rev-2"}, {"state", "withdrawn"}}}}});
    });
  }
  // Puts the session straight into the store without going through a login command. With no rights
  // given, a technician may use the procedures; a test that wants a refusal passes the rights
  // explicitly. Calling it again replaces the user's role.
  void sign_in(Role role, std::optional<DocumentaryRights> rights = std::nullopt) {
    state_->with_store("", [&](shell::Store& store) {
      store.session = shell::Session{domain::User{"u", "Anne", "Martin", "amartin", role, rights},
                                     store.clock().monotonic()};
    });
  }
  /// Bound to the central account acc-1, the project granted.
  void bind() {
    // From here on the creator of a new session is acc-1 and each revision is queued in the
    // outbox. The grant is needed as well as the binding: a bound profile without one is refused
    // the project. Its window runs from 10 seconds before `now` to an hour after.
    with_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO cloud_profile_binding VALUES(1,'production','issuer','sub-1','acc-1',?1,'device-1')",
                 organization);
      db.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", project, now - 10,
                 now + 3600);
    });
  }

  // Takes any statement that yields one integer, so it reads a revision or a truth value as well
  // as a count.
  std::int64_t count(const std::string& sql) {
    return with_db([&](sqlite::Connection& db) { return db.query_int(sql); });
  }
  /// Every row of the session tables and of the outbox.
  std::string tables() {
    // Two dumps are equal only if the selected columns of every row are. The fixed orders keep the
    // text stable between calls, and the "--" lines keep the rows of one table from being taken
    // for those of the next.
    return with_db([](sqlite::Connection& db) {
      std::string dump;
      for (const char* sql : {"SELECT id||revision||payload||updated_at FROM procedure_sessions ORDER BY id",
                              "SELECT session_id||revision||payload FROM procedure_session_events ORDER BY 1",
                              "SELECT entity_id||kind||status FROM sync_outbox ORDER BY sequence"}) {
        auto statement = db.prepare(sql);
        while (statement.step()) dump += statement.column_text(0) + "\n";
        dump += "--\n";
      }
      return dump;
    });
  }

  /// "" for a success (its JSON in `value`), else "code: message".
  std::string call(const std::string& name, const json& arguments, json* value = nullptr) {
    // Goes through the registry with JSON text in and out, so argument decoding and error forms
    // are tested along with the command itself.
    auto outcome = shell::testing::call(registry_, name, arguments.dump());
    if (!outcome) return "no answer";
    const json parsed = json::parse(outcome->answer.json);
    if (outcome->answer.form != shell::Answer::Form::Failure) {
      if (value != nullptr) *value = parsed;
      return "";
    }
    return parsed["code"].get<std::string>() + ": " + parsed["message"].get<std::string>();
  }
  json start_arguments(std::string_view revision = "rev-1") {
    return {{"projectId", project}, {"revisionId", revision}, {"equipment", "Relais R12"}, {"location", "Poste 3"}};
  }
  // Uses EXPECT because the function returns a value: a refusal is recorded as a failure, but the
  // test goes on with a null json.
  json start() {
    json started;
    EXPECT_EQ(call("procedure_session_start", start_arguments(), &started), "");
    return started;
  }
  // Only the id is taken from `started`. The expected revision is passed separately, so one start
  // serves for several saves and for stale ones.
  std::string save(const json& started, std::int64_t expected, const json& session, json* saved = nullptr) {
    return call("procedure_session_save", {{"id", started["id"]}, {"expectedRevision", expected}, {"session", session}},
                saved);
  }

  // Declared before `registry_`, which is built from it.
  shell::App app_;
  shell::Registry registry_;
  std::shared_ptr<shell::AppState> state_;
};

// Follows one bound session through two revisions and checks that the row, the history and the
// outbox agree on each.
TEST_F(ProcedureSessions, ABoundStartAndSaveWriteEachRevisionToTheRowTheHistoryAndTheOutbox) {
  bind();
  const json started = start();
  const std::string id = started["id"];
  ASSERT_TRUE(common::Uuid::parse(id));
  // In the 8-4-4-4-12 layout, index 14 is the first character of the third group (8 + 1 + 4 + 1),
  // where a UUID carries its version.
  EXPECT_EQ(id[14], '4') << "a version-4 identifier";
  EXPECT_EQ(started["revision"], 1);
  EXPECT_EQ(started["sync"], "pending");
  EXPECT_EQ(started["evaluations"], json::object());
  const json& session = started["session"];
  EXPECT_EQ(session["state"], "draft");
  EXPECT_EQ(session["creator"], "acc-1") << "the central account, not the local user";
  EXPECT_EQ(session["equipment"], "Relais R12");
  // A new record has one time for both members; only later saves replace updatedAt.
  EXPECT_EQ(session["createdAt"], session["updatedAt"]);
  EXPECT_TRUE(session["createdAt"].get<std::string>().ends_with("+00:00"));
  using reference_protocol::procedures::Document;
  // Both sides are decoded first, so the comparison is between documents as the program reads them
  // and not between two JSON spellings.
  EXPECT_EQ(common::from_value<Document>(session["document"]), common::from_value<Document>(session_document()))
      << "the cached document, frozen into the record";

  json next = session;
  // The value 12.5 V lies between the document's limits of 10.0 V and 14.0 V, hence withinBounds
  // below. The check block has no result yet, which a draft allows.
  next["results"] = {{"mesure", result("done", "12.5", "V")}};
  next["updatedAt"] = "2000-01-01T00:00:00Z";
  json saved;
  ASSERT_EQ(save(started, 1, next, &saved), "");
  EXPECT_EQ(saved["revision"], 2);
  EXPECT_EQ(saved["evaluations"],
            json({{"mesure", {{"withinBounds", true}, {"unit", "V"}, {"ruleVersion", "1"}}}}));
  EXPECT_NE(saved["session"]["updatedAt"], "2000-01-01T00:00:00Z") << "the caller's updatedAt is replaced";

  EXPECT_EQ(count("SELECT revision FROM procedure_sessions"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM procedure_session_events"), 2);
  // The join matches only if the event of revision 2 holds the row's exact payload and if the
  // row's time, the event's time and the updatedAt inside the payload are all the same text.
  EXPECT_EQ(count("SELECT count(*) FROM procedure_session_events e JOIN procedure_sessions s ON "
                  "e.session_id=s.id AND e.revision=2 AND e.payload=s.payload AND e.created_at=s.updated_at AND "
                  "s.updated_at=json_extract(s.payload,'$.updatedAt')"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind='procedure_session' AND status='pending' AND "
                  "entity_id='" + id + "' AND project_id='" + project + "'"),
            2)
      << "one operation per revision";
  // In SQLite instr gives the position of the text found, or 0, so the comparison turns into 1
  // when the operation contains the record's time.
  EXPECT_EQ(count("SELECT instr(o.request_json,json_extract(s.payload,'$.updatedAt'))>0 FROM sync_outbox o, "
                  "procedure_sessions s ORDER BY o.sequence DESC LIMIT 1"),
            1)
      << "the newest operation carries the record just written";
  // A failed ASSERT inside this lambda leaves only the lambda; the checks after it still run.
  with_db([](sqlite::Connection& db) {
    // Each operation's text is the envelope's own writing, its record that of the revision's event.
    std::vector<std::string> requests;
    std::vector<std::string> records;
    for (auto rows = db.prepare("SELECT request_json FROM sync_outbox ORDER BY sequence"); rows.step();)
      requests.push_back(rows.column_text(0));
    for (auto rows = db.prepare("SELECT payload FROM procedure_session_events ORDER BY revision"); rows.step();)
      records.push_back(rows.column_text(0));
    ASSERT_EQ(requests.size(), records.size());
    // Operations and events are paired by position, which works because both are read in the order
    // they were written, one of each per revision.
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const auto operation = common::from_text<sync_protocol::Operation>(requests[i]);
      // Decoding and writing again must give the same bytes, so the stored request is already in
      // the form the protocol writes.
      EXPECT_EQ(common::to_text(operation), requests[i]);
      EXPECT_EQ(operation.payload,
                sync_protocol::Payload{common::from_text<procedure_sessions::ProcedureSession>(records[i])});
    }
  });

  // The row is now at revision 2, so a save that still expects 1 is a conflict and writes nothing.
  EXPECT_EQ(save(started, 1, next), "Validation: Conflit de session : recharger avant de poursuivre");
  EXPECT_EQ(count("SELECT revision FROM procedure_sessions"), 2);
}

// The answer to a start or save says "pending" even with no operation queued, whereas the list
// takes its status from the outbox and gives null when there is none.
TEST_F(ProcedureSessions, WithoutBindingTheCreatorIsTheLocalUserNothingIsQueuedAndTheAnswerStillSaysPending) {
  const json started = start();
  EXPECT_EQ(started["session"]["creator"], "u");
  EXPECT_EQ(started["sync"], "pending");
  json saved;
  ASSERT_EQ(save(started, 1, started["session"], &saved), "") << "a save changing nothing but updatedAt";
  // A save is not compared with what is stored to see if it is needed: an unchanged record still
  // gets a new revision and its own event.
  EXPECT_EQ(saved["revision"], 2);
  EXPECT_EQ(count("SELECT count(*) FROM procedure_session_events"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
  json listed;
  ASSERT_EQ(call("procedure_sessions", {{"projectId", project}}, &listed), "");
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["sync"], nullptr);
}

// Each case spoils one precondition, expects its message, and is undone before the next one runs.
TEST_F(ProcedureSessions, StartRefusalsWriteNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    json arguments;
    std::string refusal;
  };
  // An old or future confirmation gets this long message; a catalogue that is absent or has no
  // confirmation time gets the short one.
  const std::string stale =
      "Validation: Actualiser le catalogue avant d’ouvrir une session : preuve de validité de moins de 24 heures "
      "requise.";
  // An id that no project has. Paired with a reader, it shows that the role is checked first, as
  // the answer is about the account and not the project.
  json unknown_project = start_arguments();
  unknown_project["projectId"] = "9d9d9d9d-9d9d-4d9d-8d9d-9d9d9d9d9d9d";
  json no_equipment = start_arguments();
  no_equipment["equipment"] = "";
  json long_location = start_arguments();
  // One byte over the limit of 500.
  long_location["location"] = std::string(501, 'x');
  const std::vector<Case> cases = {
      {"a reader, before the project is looked at", [&] { sign_in(Role::reader); }, unknown_project,
       "Forbidden: Le compte lecteur est en consultation seule."},
      {"no right to the procedures", [&] { sign_in(Role::technician, DocumentaryRights{false, true, true, true}); },
       start_arguments(), "Forbidden: Accès aux modes opératoires non autorisé : demandez-le à votre administrateur"},
      {"an archived project",
       [&] { with_db([](sqlite::Connection& db) { db.execute("UPDATE projects SET status='archived'"); }); },
       start_arguments(), "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"no catalogue cached",
       [&] { with_db([](sqlite::Connection& db) { db.execute("DELETE FROM procedure_catalog_cache"); }); },
       start_arguments(), "Validation: Actualiser le catalogue"},
      {"no confirmation time", [&] { catalogue(nullptr); }, start_arguments(), "Validation: Actualiser le catalogue"},
      {"a confirmation that is no time", [&] { catalogue("hier"); }, start_arguments(), "Validation: Date invalide"},
      {"confirmed 86,401 s ago", [&] { catalogue(at(now - 86'401)); }, start_arguments(), stale},
      {"confirmed one second ahead", [&] { catalogue(at(now + 1)); }, start_arguments(), stale},
      {"a withdrawn revision", [] {}, start_arguments("rev-2"), "Validation: Version publiée active requise"},
      {"a revision the catalogue lacks", [] {}, start_arguments("rev-9"),
       "Validation: Version publiée active requise"},
      {"an empty equipment", [] {}, no_equipment, "Validation: Contexte de session incomplet"},
      {"a location over 500 bytes", [] {}, long_location, "Validation: Contexte de session incomplet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The arrangement runs just before the call and not when the table is built, as otherwise the
    // cases would spoil one another.
    c.arrange();
    EXPECT_EQ(call("procedure_session_start", c.arguments), c.refusal);
    EXPECT_EQ(count("SELECT count(*) FROM procedure_sessions"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM procedure_session_events"), 0);
    // Puts back the technician, the catalogue and the project status whichever of them the case
    // changed, so that each case differs from a working start in its own point only.
    sign_in(Role::technician);
    catalogue(at(now - 60));
    with_db([](sqlite::Connection& db) { db.execute("UPDATE projects SET status='active'"); });
  }
  // The age may be from 0 to 86,400 seconds, both included: 86,401 was refused above, as was a
  // time one second ahead of the clock. This start also shows that the restored state really is
  // one that works.
  catalogue(at(now - 86'400));
  EXPECT_EQ(call("procedure_session_start", start_arguments()), "") << "a proof exactly a day old";
}

// Bound, so that a refused save could also be seen in the outbox. All the table's cases use
// expected revision 1, which stays right because none of them may write.
TEST_F(ProcedureSessions, SaveRefusalsLeaveTheTablesAsTheyWere) {
  bind();
  const json started = start();
  const json& stored = started["session"];
  // Copies the stored session and replaces one member, so a refusal can only come from that
  // member.
  auto changed = [&](const char* member, const json& value) {
    json next = stored;
    next[member] = value;
    return next;
  };
  // Both blocks have a result, so this submission passes the completeness check and is refused
  // only for what a case adds.
  json complete = changed("state", "submitted");
  complete["results"] = {{"mesure", result("done", "12.5", "V")}, {"controle", result("done")}};
  // Three sound files whose letters take the record past its size cap.
  json past_the_cap = stored;
  for (const char* file_id : {"e1", "e2", "e3"}) {
    // Each file has 5 + 289,995 = 290,000 bytes, which base64 turns into 96,667 groups of four, or
    // 386,668 letters. Three of them make 1,160,004. The digest is taken over the bytes before
    // encoding, so the evidence itself is consistent and only the size is at fault.
    const std::string file = "%PDF-" + std::string(289'995, 'x');
    past_the_cap["evidence"].push_back({{"id", file_id}, {"blockId", "mesure"}, {"name", "releve.pdf"},
                                        {"mime", "application/pdf"}, {"sha256", reference_protocol::hash(file)},
                                        {"data", common::base64_encode(file)}});
  }
  struct Case {
    const char* what;
    std::function<void()> arrange;
    json session;
    std::string refusal;
  };
  // The withdrawn case uses the complete submission, since an incomplete one could be refused for
  // another reason. The validated case shows that this state is not reached through a save.
  const std::vector<Case> cases = {
      {"another creator", [] {}, changed("creator", "acc-2"), forbidden_change},
      {"a state the command does not write", [] {}, changed("state", "validated"), forbidden_change},
      {"a changed start time", [] {}, changed("createdAt", "2020-01-01T00:00:00Z"), forbidden_change},
      {"a submission left incomplete", [] {}, changed("state", "submitted"),
       "Validation: Contrôles, mesures ou justificatifs incomplets ou invalides"},
      {"a record past the size cap", [] {}, past_the_cap,
       "Validation: Contrôles, mesures ou justificatifs incomplets ou invalides"},
      {"a submission after the revision was withdrawn", [&] { catalogue(at(now - 60), "withdrawn"); }, complete,
       "Validation: Version retirée ou remplacée : revue requise"},
      {"a reader", [&] { sign_in(Role::reader); }, stored, "Forbidden: Le compte lecteur est en consultation seule."},
      {"an unreadable stored record",
       [&] { with_db([](sqlite::Connection& db) { db.execute("UPDATE procedure_sessions SET payload='{}'"); }); },
       stored, "Validation: Session illisible"},
  };
  const std::string before = tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read before the arrangement because the last case overwrites the stored payload. It is
    // written back after the call, so that the comparison with `before` does not report the test's
    // own change.
    const std::string payload = with_db(
        [](sqlite::Connection& db) { return *db.query_optional_text("SELECT payload FROM procedure_sessions"); });
    c.arrange();
    EXPECT_EQ(save(started, 1, c.session), c.refusal);
    with_db([&](sqlite::Connection& db) { db.execute("UPDATE procedure_sessions SET payload=?1", payload); });
    EXPECT_EQ(tables(), before);
    sign_in(Role::technician);
    catalogue(at(now - 60));
  }
  // An id with no row is reported as a storage error and not as a validation message.
  EXPECT_EQ(call("procedure_session_save", {{"id", "absent"}, {"expectedRevision", 1}, {"session", stored}}),
            storage_error);

  // Withdrawal stops a submission but not work in progress: this save takes the session from
  // revision 1 to 2.
  catalogue(at(now - 60), "withdrawn");
  json draft = complete;
  draft["state"] = "draft";
  EXPECT_EQ(save(started, 1, draft), "") << "a withdrawn revision may still be saved as a draft";
  // Publishes rev-1 again, with a confirmation ten days old. A start would be refused with it, but
  // a submission asks only that the revision still be the published one.
  catalogue(at(now - 10 * 86'400));
  json submitted;
  ASSERT_EQ(save(started, 2, complete, &submitted), "") << "the proof's age is not checked at a submission";
  EXPECT_EQ(save(started, 3, submitted["session"]), forbidden_change) << "a submitted session takes no save";
  // One operation for the start and one for each of the two accepted saves; the refused ones added
  // none.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 3);
}

// Follows the last states of a session: closing it, then adding to it. Once closed, a save may add
// a single amendment and change nothing else.
TEST_F(ProcedureSessions, AValidatedSessionIsClosedThenTakesOneAmendmentPerSave) {
  const json started = start();
  json validated = started["session"];
  validated["results"] = {{"mesure", result("done", "12.5", "V")}, {"controle", result("done")}};
  validated["state"] = "validated";
  // Written straight into the row because the save command refuses the state "validated". The
  // revision stays at 1, so the closing save expects 1.
  with_db([&](sqlite::Connection& db) { db.execute("UPDATE procedure_sessions SET payload=?1", validated.dump()); });
  json closed = validated;
  closed["state"] = "closed";
  json saved;
  ASSERT_EQ(save(started, 1, closed, &saved), "");
  auto amendment = [](std::string_view id) {
    return json{{"id", id}, {"at", "2026-01-02T00:00:00Z"}, {"author", "u"}, {"reason", "Erreur de saisie"},
                {"text", "Valeur relevée : 12,6 V"}};
  };
  json two = saved["session"];
  // Both amendments are well formed; it is adding two in one save that is refused.
  two["amendments"] = {amendment("a1"), amendment("a2")};
  EXPECT_EQ(save(started, 2, two), forbidden_change);
  json amended_and_moved = saved["session"];
  amended_and_moved["amendments"] = {amendment("a1")};
  // The amendment alone would be accepted, as the save after this one shows, so the refusal comes
  // from the changed location.
  amended_and_moved["location"] = "Poste 4";
  EXPECT_EQ(save(started, 2, amended_and_moved), forbidden_change);
  json one = saved["session"];
  one["amendments"] = {amendment("a1")};
  ASSERT_EQ(save(started, 2, one, &saved), "");
  EXPECT_EQ(saved["session"]["amendments"].size(), 1U);
  // `closed` is the record from before the amendment, so saving it at the current revision 3 would
  // drop a1.
  EXPECT_EQ(save(started, 3, closed), forbidden_change) << "no amendment is ever removed";
}

// Calls evaluations() directly on a decoded session, without a database. The document stays the
// same and only the results change from case to case.
TEST(ProcedureSessionEvaluations, OnlyMeasurementsWithAValueAndTheCriterionsUnitAreEvaluated) {
  auto session = common::from_value<procedure_sessions::ProcedureSession>(json{
      {"document", session_document()}, {"state", "draft"}, {"equipment", "R"}, {"location", ""},
      {"createdAt", "2026-01-01T00:00:00Z"}, {"updatedAt", "2026-01-01T00:00:00Z"}, {"creator", "u"},
      {"results", json::object()}, {"evidence", json::array()}, {"reviewer", nullptr}, {"reviewedAt", nullptr}});
  // The bounds are 10.0 to 14.0 V with a precision of one decimal. 12.5 is inside and 15.0
  // outside. 12.55 has two decimals and gets no evaluation, rather than being rounded. A different
  // unit, a missing unit or a missing value gives none either.
  const struct {
    json entry;
    json expected;
  } cases[] = {
      {result("done", "12.5", "V"), json{{"mesure", {{"withinBounds", true}, {"unit", "V"}, {"ruleVersion", "1"}}}}},
      {result("non_conforming", "15.0", "V"),
       json{{"mesure", {{"withinBounds", false}, {"unit", "V"}, {"ruleVersion", "1"}}}}},
      {result("done", "12.5", "mV"), json::object()},
      {result("done", "12.55", "V"), json::object()},
      {result("done", "12.5"), json::object()},
      {result("done"), json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    // The check block is given a value and a unit too, so it is its kind, not missing data, that
    // keeps it out of the result.
    session.results = {{"mesure", common::from_value<sync_protocol::procedure::ResultEntry>(c.entry)},
                       {"controle", common::from_value<sync_protocol::procedure::ResultEntry>(result("done", "1.0", "V"))}};
    EXPECT_EQ(procedure_sessions::evaluations(session), c.expected) << "a check block is never evaluated";
  }
}

// Covers the order, the project filter, the outbox status and the access rules of the list, and
// shows that one bad record fails the whole call.
TEST_F(ProcedureSessions, TheListGivesNewestFirstWithTheNewestOutboxStatusAndFailsWhole) {
  json listed;
  ASSERT_EQ(call("procedure_sessions", {{"projectId", project}}, &listed), "");
  EXPECT_EQ(listed, json::array());
  const json first = start();
  const json second = start();
  with_db([&](sqlite::Connection& db) {
    // Both sessions were started at the same fake time, so their update times are set by hand to
    // make the order certain.
    db.execute("UPDATE procedure_sessions SET updated_at='2026-01-01T00:00:00+00:00' WHERE id=?1", first["id"].get<std::string>());
    db.execute("UPDATE procedure_sessions SET updated_at='2026-02-01T00:00:00+00:00' WHERE id=?1", second["id"].get<std::string>());
    // The newest session of all is another project's.
    const std::string other = common::Uuid::v4().to_string();
    db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
               "SELECT ?1,name,'P-2',status,details_json,created_by,created_at,updated_at FROM projects WHERE id=?2",
               other, project);
    // Copies a session into the other project with the latest time of all. If the list did not
    // filter by project, this one would come first and the size would be 3.
    db.execute("INSERT INTO procedure_sessions SELECT ?1,?2,revision,payload,'2027-01-01T00:00:00+00:00' "
               "FROM procedure_sessions WHERE id=?3",
               common::Uuid::v4().to_string(), other, first["id"].get<std::string>());
    // The profile is not bound, so these are the only operations in the outbox. Both have the same
    // created_at, which leaves the insertion order to tell which is newest.
    for (const char* status : {"rejected", "accepted"})
      db.execute(
          "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
          "VALUES(?1,?2,?3,'procedure_session','{}',?4,'t')",
          common::Uuid::v4().to_string(), first["id"].get<std::string>(), project, status);
  });
  ASSERT_EQ(call("procedure_sessions", {{"projectId", project}}, &listed), "");
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0]["id"], second["id"].get<std::string>());
  // The second session has no operation, and the first one's do not spill over to it.
  EXPECT_EQ(listed[0]["sync"], nullptr);
  EXPECT_EQ(listed[1]["sync"], "accepted") << "the newest operation, though an older one was rejected";
  EXPECT_EQ(listed[1]["updatedAt"], "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(listed[1]["session"], first["session"]);
  // The order of the members is checked on the raw text because parsing loses it: nlohmann::json
  // keeps object keys sorted.
  const std::string text = shell::testing::call(registry_, "procedure_sessions", json{{"projectId", project}}.dump())
                               ->answer.json;
  const auto members = {R"("evaluations":)", R"("id":)", R"("revision":)", R"("session":)", R"("sync":)",
                        R"("updatedAt":)"};
  std::size_t from = 1;
  // Each search begins just past the last match, so a member written earlier than its place in the
  // list is not found there. Starting at 1 skips the opening bracket.
  for (const char* name : members) {
    const std::size_t found = text.find(name, from);
    ASSERT_NE(found, std::string::npos) << name;
    from = found + 1;
  }

  with_db([&](sqlite::Connection& db) {
    // This payload is valid JSON but not a whole session. The list is refused rather than returned
    // without it, so that a damaged record does not simply vanish from view.
    db.execute("UPDATE procedure_sessions SET payload='{\"state\":\"draft\"}' WHERE id=?1", first["id"].get<std::string>());
  });
  EXPECT_EQ(call("procedure_sessions", {{"projectId", project}}), "Validation: Dossier local illisible");
  sign_in(Role::reader);
  // The readable record is put back first, or the next call would fail for the reason just tested.
  with_db([&](sqlite::Connection& db) { db.execute("UPDATE procedure_sessions SET payload=?1 WHERE id=?2",
                                                    first["session"].dump(), first["id"].get<std::string>()); });
  with_db([](sqlite::Connection& db) { db.execute("UPDATE projects SET status='archived'"); });
  EXPECT_EQ(call("procedure_sessions", {{"projectId", project}}), "") << "any role, any project status";
  bind();
  // bind() adds the grant along with the binding. Removing the grant leaves a bound profile
  // without access to the project, which is refused even for reading.
  with_db([](sqlite::Connection& db) { db.execute("DELETE FROM project_access_grants"); });
  EXPECT_EQ(call("procedure_sessions", {{"projectId", project}}),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
}

// The conditions are met one at a time: all operations accepted, then a central base, then the
// revision the caller shows. Each step before the last gives a refusal.
TEST_F(ProcedureSessions, TheExportSnapshotNeedsEveryChangeAcceptedCentrally) {
  bind();
  const json started = start();
  const std::string id = started["id"];
  // Calls the two functions directly, so the result is either the request body or the bare
  // message, without the "Validation: " that the registry's answers carry.
  auto snapshot = [&](std::int64_t expected) -> std::string {
    try {
      const auto taken = with_db(
          [&](sqlite::Connection& db) { return procedure_sessions::export_snapshot(db, id, expected, now); });
      return procedure_sessions::export_request(id, taken);
    } catch (const domain::AppError& error) {
      return error.message();
    }
  };
  const std::string reopen = "Synchronisez puis rouvrez le dossier avant son export.";
  EXPECT_EQ(snapshot(1), reopen) << "its operation is pending";
  for (const char* status : {"blocked", "conflict", "quarantined", "rejected"}) {
    // Every status other than "accepted" blocks the export, including those for which no further
    // sending is pending.
    with_db([&](sqlite::Connection& db) { db.execute("UPDATE sync_outbox SET status=?1", status); });
    EXPECT_EQ(snapshot(1), reopen) << status;
  }
  with_db([](sqlite::Connection& db) { db.execute("UPDATE sync_outbox SET status='accepted'"); });
  // Nothing is waiting any more, but no central revision is known for the session, so there is no
  // number to ask the service for; the message differs accordingly.
  EXPECT_EQ(snapshot(1), "Synchronisez le dossier avant son export.");
  with_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO sync_bases VALUES('procedure_session',?1,'{\"revision\":6}')", id);
  });
  EXPECT_EQ(snapshot(2), reopen) << "the caller shows another revision";
  // The caller's 1 is matched with the local row, and the 6 sent comes from the base. The members
  // are in alphabetical order, as the body is compared as text.
  EXPECT_EQ(snapshot(1), R"({"expectedRevision":6,"organizationId":")" + organization + R"(","projectId":")" +
                             project + R"(","sessionId":")" + id + R"("})");
  // An empty string would mean that nothing was thrown. The expected text is `storage_error`
  // without its code.
  EXPECT_EQ(with_db([&](sqlite::Connection& db) {
              try {
                procedure_sessions::export_snapshot(db, "absent", 1, now);
                return std::string();
              } catch (const domain::AppError& error) {
                return error.message();
              }
            }),
            "Impossible d’effectuer cette opération. Réessayez.");
}

// Tests proof_pdf alone, on bodies made by hand, so each rule for the answer can be broken
// separately from the network and the dialog.
TEST(ProcedureProofAnswer, OnlyAWholeCheckedPdfOfTheAskedRevisionIsKept) {
  const std::string pdf = "%PDF-1.4\n%fin\n";
  // Starts from a correct answer and applies `changes`, where null removes a member. The extra
  // member "other" is in every body and must not cause a refusal.
  auto answer = [&](json changes) {
    json value = {{"pdfBase64", common::base64_encode(pdf)}, {"sha256", reference_protocol::hash(pdf)},
                  {"revision", 6}, {"other", true}};
    for (auto& [key, item] : changes.items()) {
      if (item.is_null())
        value.erase(key);
      else
        value[key] = item;
    }
    return value.dump();
  };
  std::string upper = reference_protocol::hash(pdf);
  // The conversion to unsigned char is needed because toupper is undefined for a negative char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string unpadded = common::base64_encode(pdf);
  // The 14 bytes of the PDF leave two over after four groups of three, so the encoding ends with
  // one "=". If the text were changed to a multiple of three, there would be no padding to remove
  // and the case would test nothing.
  ASSERT_TRUE(unpadded.ends_with("="));
  while (unpadded.ends_with("=")) unpadded.pop_back();
  constexpr const char* integrity = "Intégrité du PDF non vérifiée.";
  // The two cases with other contents carry the right digest for them, so only the "%PDF-" test
  // can refuse them; "%PDF" is one byte short of that prefix. Bad base64 and bad JSON each have a
  // message of their own.
  const struct {
    const char* what;
    std::string body;
    std::string refusal;
  } cases[] = {
      {"the answer as sent", answer(json::object()), ""},
      {"revision 7 for 6", answer({{"revision", 7}}), integrity},
      {"revision as text", answer({{"revision", "6"}}), integrity},
      {"the digest in upper case", answer({{"sha256", upper}}), integrity},
      {"another prefix", answer({{"pdfBase64", common::base64_encode("%PDX-1.4\n")},
                                 {"sha256", reference_protocol::hash("%PDX-1.4\n")}}),
       integrity},
      {"four bytes", answer({{"pdfBase64", common::base64_encode("%PDF")}, {"sha256", reference_protocol::hash("%PDF")}}),
       integrity},
      {"no pdfBase64", answer({{"pdfBase64", nullptr}}), integrity},
      {"pdfBase64 a number", answer({{"pdfBase64", 5}}), integrity},
      {"no final padding", answer({{"pdfBase64", unpadded}}), "PDF invalide."},
      {"no JSON", "{\"pdfBase64\":", "Réponse d’export invalide."},
      {"an array", "[]", "Réponse d’export invalide."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One body serves both outcomes: if a case that should be refused is accepted, the check for
    // an empty refusal fails, and if a good one throws, its message does not match the empty text.
    try {
      const auto kept = procedure_sessions::proof_pdf(c.body, 6);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), pdf);
      EXPECT_EQ(c.refusal, "");
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
      EXPECT_EQ(error.message(), c.refusal);
    }
  }
}

// An answer is kept only if its signature fits the key, its kind is that of a search and its query
// equals the one asked, byte for byte.
TEST(ProcedureRemoteSearchAnswer, OnlyASignedSearchOfTheVeryQueryIsTrusted) {
  const Signer signer;
  // Another seed byte gives another key pair, so its envelopes are well formed but do not verify
  // with `key`.
  const Signer other(9);
  const auto key = *common::public_key(signer.pem());
  const std::string query = "Tension relais";
  // Signs whatever payload it is given, so the cases with a wrong query or kind have a valid
  // signature and are refused for their content.
  auto signed_by = [&](const Signer& by, const json& payload) { return common::write_json(by.envelope(payload)); };
  const json found = {{"kind", "corvantile.procedure-search"}, {"query", query}, {"items", json::array()},
                      {"checkedAt", nullptr}};
  auto with = [&](const char* member, const json& value) {
    json changed = found;
    changed[member] = value;
    return changed;
  };
  // The accepted result is the signed payload itself, without its envelope.
  EXPECT_EQ(procedure_cache::demand::search_answer(signed_by(signer, found), query, key), found);
  // Apart from the last two kinds of fault, a foreign key and a missing envelope, the payload is
  // at fault. All of them give the same message, so the caller is not told which check failed.
  const struct {
    const char* what;
    std::string envelope;
  } refused[] = {
      {"the query in another case", signed_by(signer, with("query", "tension relais"))},
      {"a trailing space", signed_by(signer, with("query", query + " "))},
      {"the kind of another package", signed_by(signer, with("kind", "corvantile.procedure-manifest"))},
      {"no kind", signed_by(signer, json{{"query", query}})},
      {"another key", signed_by(other, found)},
      {"a payload that is no object", signed_by(signer, json::array({query}))},
      {"no envelope", found.dump()},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    try {
      procedure_cache::demand::search_answer(c.envelope, query, key);
      // Reached only if nothing was thrown; without it, an accepted answer would pass the test
      // silently.
      ADD_FAILURE() << "accepted";
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error.message(), procedure_cache::invalid_message);
    }
  }
}

}  // namespace procedure_sessions_test
