// project_knowledge_records: the latest frozen ITE versions of a project
// indexed two per call, their passages searched newest version first with
// the coverage, and an indexed version opened again with one proof per
// passage only while a snapshot rebuilt now is the indexed text.
#include "tests/cahier_vt/documentary_desk.hpp"

#include "project_sources/records.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace project_records_source_test {

using documentary_testing::organization;
using documentary_testing::project;
using nlohmann::json;

// Checks the records tool from a frozen sheet version to an opened proof. Versions are written
// straight into ite_versions, prepare copies them into source, passage and full-text rows, search
// reads those rows, and the version action opens one after comparing it with its origin. Tests
// must therefore freeze, then prepare, then search or open; skipping prepare is itself tested. The
// rows are also altered by hand to make them stale. This constant is the single answer for bad
// arguments, unreadable versions and stale index rows.
constexpr const char* invalid = "Validation: Version métier indisponible ou incohérente";
constexpr const char* forbidden =
    "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
    "attente sont conservées.";
constexpr const char* other_project = "autre-chantier";

// Sets projectId last, over any value in the fields. A version whose inputs do not name the
// sheet's project is refused by prepare, so ordinary test versions need it.
json inputs(json fields = json::object(), const std::string& owner = project) {
  fields["projectId"] = owner;
  return fields;
}

// Adds a second permitted project to the desk and offers helpers for the three actions. Answers go
// through answer_text, while rows are read and changed directly in the database, so a test can
// compare what the tool says with what it stored.
class RecordsSource : public documentary_testing::DocumentaryDesk {
 protected:
  template <class Work>
  auto on_db(Work&& work) {
    return state().with_store("", [&](shell::Store& store) { return work(store.connection); });
  }
  std::string user() {
    return on_db([](sqlite::Connection& db) { return db.query_optional_text("SELECT id FROM users LIMIT 1").value(); });
  }
  std::int64_t count(const std::string& sql) {
    return on_db([&](sqlite::Connection& db) { return db.query_int(sql); });
  }
  // A missing row or null gives "(none)", so a failed lookup shows up in the comparison instead of
  // throwing.
  std::string text(const std::string& sql) {
    return on_db([&](sqlite::Connection& db) { return db.query_optional_text(sql).value_or("(none)"); });
  }

  RecordsSource() {
    // Read before on_db is entered, because user() opens the store itself.
    const std::string author = user();
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO projects(id,name,number,status,details_json,revision,created_by,created_at,updated_at) "
                 "VALUES(?1,'Autre','P-6','active','{}',1,?2,'t','t')",
                 other_project, author);
      const std::int64_t now = project_access::now();
      // The grant runs from ten seconds before now to an hour after, which lets the tests call the
      // tool for the second project as well.
      db.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", other_project, now - 10,
                 now + 3600);
    });
  }

  /// Version `number` of `sheet` ("<sheet>-v<number>"), stored as given; the
  /// sheet is created in `owner` at its first version.
  void freeze_text(const std::string& sheet, int number, const std::string& input_json,
                   const std::string& result_json, const std::string& created_at = "2026-12-20T10:00:00Z",
                   const std::string& owner = project) {
    const std::string author = user();
    on_db([&](sqlite::Connection& db) {
      // The sheet is inserted once and ignored afterwards, so owner has no effect on the sheet row
      // from the second version on. Moving a sheet takes an explicit update.
      db.execute("INSERT OR IGNORE INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,"
                 "updated_at,project_id) VALUES(?1,'Fiche','{}','{}',?2,?2,'t','t',?3)",
                 sheet, author, owner);
      db.execute("INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
                 "VALUES(?1,?2,?3,?4,?5,?6,?7)",
                 sheet + "-v" + std::to_string(number), sheet, number, input_json, result_json, author, created_at);
    });
  }
  void freeze(const std::string& sheet, int number, const json& fields, const json& result = json::object(),
              const std::string& created_at = "2026-12-20T10:00:00Z", const std::string& owner = project) {
    // The inputs receive the owner's projectId here; freeze_text leaves them untouched, which the
    // malformed cases rely on.
    freeze_text(sheet, number, inputs(fields, owner).dump(), result.dump(), created_at, owner);
  }

  json records(json arguments, const std::string& owner = project) {
    arguments["projectId"] = owner;
    const std::string answer = answer_text("project_knowledge_records", arguments);
    // A refusal is plain text and becomes a JSON string, so tests compare it with json(invalid)
    // and can use is_object() to recognise success.
    return answer.front() == '{' ? json::parse(answer) : json(answer);
  }
  json prepare(const std::string& owner = project) { return records({{"action", "prepare"}}, owner); }
  void prepare_all(const std::string& owner = project) {
    // The cap turns a prepare that never reports done into a test failure instead of an endless
    // loop. At two versions per call it leaves room for far more than these tests freeze.
    for (int call = 0; call < 100; ++call) {
      const json step = prepare(owner);
      // A failed assertion leaves this helper but not the calling test, which goes on with
      // whatever was indexed.
      ASSERT_TRUE(step.is_object()) << step;
      if (step["done"] == true) return;
    }
    FAIL() << "prepare never done";
  }
  json search(const std::string& question, const std::string& owner = project) {
    return records({{"action", "search"}, {"query", question}}, owner);
  }
  json open(const std::string& version_id, const std::string& owner = project) {
    return records({{"action", "version"}, {"versionId", version_id}}, owner);
  }
  static std::vector<std::string> field_of(const json& items, const char* member) {
    std::vector<std::string> values;
    // The conversion throws if the member is not a text, so this suits identifiers, locators and
    // passages but not numbers.
    for (const json& item : items) values.push_back(item[member]);
    return values;
  }
  void revoke(const std::string& owner) {
    on_db([&](sqlite::Connection& db) {
      db.execute("UPDATE project_access_grants SET allowed=0 WHERE project_id=?1", owner);
    });
  }
};

// ---- prepare ----

TEST_F(RecordsSource, FiveSheetsAreIndexedTwoPerCallUntilDone) {
  EXPECT_EQ(prepare(), json({{"done", true}, {"pipeline", "ite-record-fields-1"}, {"prepared", 0}, {"remaining", 0}}))
      << "no frozen sheet";
  for (const char* sheet : {"s1", "s2", "s3", "s4", "s5"}) freeze(sheet, 1, {{"poste", "Signal"}});
  // A sheet with no version has nothing to index and must not be counted as remaining; otherwise
  // done would never turn true.
  on_db([](sqlite::Connection& db) {
    db.execute("INSERT INTO ite_sheets(id,title,input_json,result_json,created_by,updated_by,created_at,updated_at,"
               "project_id) SELECT 'never-frozen',title,input_json,result_json,created_by,updated_by,created_at,"
               "updated_at,project_id FROM ite_sheets WHERE id='s1'");
  });
  // Five versions go 2, 2, 1. The call that indexes the last one already reports done, and a
  // further call changes nothing.
  const struct {
    int prepared, remaining;
    bool done;
  } steps[] = {{2, 3, false}, {2, 1, false}, {1, 0, true}, {0, 0, true}};
  for (const auto& step : steps) {
    const json answer = prepare();
    EXPECT_EQ(answer["prepared"], step.prepared) << answer;
    EXPECT_EQ(answer["remaining"], step.remaining) << answer;
    EXPECT_EQ(answer["done"], step.done) << answer;
  }
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources"), 5);
  // The full-text table has to hold one row per passage, since a gap between the two would make
  // search miss or invent passages.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_fts"), count("SELECT count(*) FROM project_record_passages"));
}

TEST_F(RecordsSource, TheSnapshotIsStoredAsSortedCompactJsonWithItsDigestAndPassages) {
  // Written out of order, with spaces, a trailing zero in 1.50 and a blank field, to show what the
  // snapshot normalises and what it keeps.
  freeze_text("s", 1, R"({"b":"2", "projectId":")" + std::string(project) + R"(","a":"1","vide":"  "})",
              R"({"z":1.50,"k":[1, 2]})");
  prepare_all();
  const std::string author = user();
  const std::string payload = text("SELECT payload FROM project_record_sources WHERE version_id='s-v1'");
  // Members are sorted and spaces between them are gone, 1.50 has become 1.5, and the blank field
  // is still there. The revision is the version number, and both author members hold the user's
  // id.
  EXPECT_EQ(payload, R"({"authorId":")" + author + R"(","authorName":")" + author +
                         R"(","entityId":"s","payload":{"data":{"inputs":{"a":"1","b":"2","projectId":")" + project +
                         R"(","vide":"  "},"result":{"k":[1,2],"z":1.5},"title":"Version figée ITE","version":)"
                         R"({"createdAt":"2026-12-20T10:00:00Z","id":"s-v1"}},"kind":"sheet"},"projectId":")" +
                         project + R"(","revision":1})");
  // The digest is taken over exactly the stored payload, so it can be recomputed from the row
  // alone.
  const std::string digest = common::sha256_hex(payload);
  EXPECT_EQ(text("SELECT source_sha FROM project_record_sources"), digest);

  // The title comes first, then inputs and results in key order, each as "name : value". Lists
  // stay compact JSON inside the text.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/title#part=0", "Version figée ITE"},
      {"/inputs/a#part=0", "a : 1"},
      {"/inputs/b#part=0", "b : 2"},
      {"/inputs/projectId#part=0", std::string("projectId : ") + project},
      {"/result/k#part=0", "k : [1,2]"},
      {"/result/z#part=0", "z : 1.5"},
  };
  std::vector<std::pair<std::string, std::string>> stored;
  on_db([&](sqlite::Connection& db) {
    // Row order is insertion order, so this also checks the sequence in which the passages were
    // written.
    sqlite::Statement rows = db.prepare("SELECT id,locator,text FROM project_record_passages ORDER BY rowid");
    while (rows.step()) {
      stored.emplace_back(rows.column_text(1), rows.column_text(2));
      // The identifier hashes the pipeline, organisation, project, version, source digest, locator
      // and text. A change in one of them gives a new identifier, and unchanged content indexed
      // again keeps the old one.
      EXPECT_EQ(rows.column_text(0), common::sha256_hex("ite-record-fields-1:" + std::string(organization) + ":" +
                                                        project + ":s-v1:" + digest + ":" + rows.column_text(1) +
                                                        ":" + rows.column_text(2)));
    }
  });
  EXPECT_EQ(stored, expected) << "the blank field gives no passage";
}

TEST_F(RecordsSource, ALongFieldIsCutIntoPiecesAndEachPassageKeepsItsLabels) {
  // The field name and separator are part of the passage: 7 characters of "long : " and 2,493 of x
  // make 2,500, cut into 1,000, 1,000 and 500.
  const std::string long_value(2500 - std::string("long : ").size(), 'x');
  freeze("s", 1, {{"long", long_value}, {"poste", "Signal CV12+"}});
  prepare_all();
  on_db([&](sqlite::Connection& db) {
    sqlite::Statement rows = db.prepare(
        "SELECT locator,length(text) FROM project_record_passages WHERE locator LIKE '/inputs/long%' ORDER BY rowid");
    std::vector<std::pair<std::string, std::int64_t>> pieces;
    while (rows.step()) pieces.emplace_back(rows.column_text(0), rows.column_int(1));
    EXPECT_EQ(pieces, (std::vector<std::pair<std::string, std::int64_t>>{
                          {"/inputs/long#part=0", 1000}, {"/inputs/long#part=1", 1000}, {"/inputs/long#part=2", 500}}));
  });
  // Labels are lower-case and sorted, and the plus sign stays part of the code, so CV12+ and CV12
  // are different labels.
  EXPECT_EQ(text("SELECT labels FROM project_record_passages WHERE locator='/inputs/poste#part=0'"),
            R"(["cv12+","poste","signal"])");
  // Accents are kept in labels, unlike in the search itself, where "etat" finds "État".
  EXPECT_EQ(text("SELECT labels FROM project_record_passages WHERE locator='/title#part=0'"),
            R"(["figée","ite","version"])");
}

TEST_F(RecordsSource, AnUnreadableLatestVersionFailsEveryBatchAndStoresNothing) {
  // A correct projectId for the cases that need one, so their refusal cannot come from a missing
  // project.
  const std::string own = std::string(R"("projectId":")") + project + '"';
  // For the sizes, 600,000 and 500,000 bytes add up to more than 1,048,576, and 16,001 is one byte
  // above the limit for a single input.
  const struct {
    const char* what;
    std::string input_json, result_json;
  } cases[] = {
      {"inputs naming another project", R"({"projectId":"autre-chantier"})", "{}"},
      {"inputs without project", R"({"poste":"A"})", "{}"},
      {"inputs not an object", "[]", "{}"},
      {"an input that is not a text", "{" + own + R"(,"n":1})", "{}"},
      {"inputs not JSON", "{" + own + ",", "{}"},
      {"an input repeated", "{" + own + "," + own + "}", "{}"},
      {"result not JSON", "{" + own + "}", "{\"a\":"},
      {"inputs and result over 1 MiB", "{" + own + R"(,"a":")" + std::string(600'000, 'a') + "\"}",
       "\"" + std::string(500'000, 'b') + "\""},
      {"an input over 16,000 bytes", "{" + own + R"(,"a":")" + std::string(16'001, 'a') + "\"}", "{}"},
  };
  // A readable version waits beside each bad one. Both would fit in one batch of two, so the zero
  // counts below show that the batch stores everything or nothing.
  freeze("z-after", 1, {{"poste", "B"}});
  int sheet = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new name per case, because the previous sheet stays in the table marked as deleted.
    const std::string name = "a-bad-" + std::to_string(sheet++);
    freeze_text(name, 1, c.input_json, c.result_json);
    EXPECT_EQ(prepare(), json(invalid));
    EXPECT_EQ(count("SELECT count(*) FROM project_record_sources"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM project_record_passages"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM project_record_fts"), 0);
    // Deleting the bad sheet leaves one fault at a time for the next case and, after the last,
    // lets the readable version through.
    on_db([&](sqlite::Connection& db) {
      db.execute("UPDATE ite_sheets SET deleted_at='t' WHERE id=?1", name);
    });
  }
  EXPECT_EQ(prepare()["prepared"], 1) << "the deleted sheets no longer stop the batch";
}

TEST_F(RecordsSource, ANewVersionOrAnotherPipelineIsIndexedAgain) {
  freeze("s1", 1, {{"poste", "Signal"}});
  freeze("s2", 1, {{"poste", "Signal"}});
  prepare_all();
  freeze("s1", 2, {{"poste", "Signal bis"}});
  // One version is prepared although three now exist: s2-v1 is already indexed, and s1-v1 is no
  // longer the latest of its sheet.
  EXPECT_EQ(prepare(), json({{"done", true}, {"pipeline", "ite-record-fields-1"}, {"prepared", 1}, {"remaining", 0}}));
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources"), 3) << "the first version's rows stay";

  on_db([](sqlite::Connection& db) {
    // Imitates a row left by another pipeline. The emptied payload shows afterwards that the
    // snapshot was rebuilt and not merely relabelled.
    db.execute("UPDATE project_record_sources SET pipeline='ite-record-fields-0',payload='{}' WHERE version_id='s2-v1'");
  });
  const json step = prepare();
  EXPECT_EQ(step["prepared"], 1) << step;
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources WHERE version_id='s2-v1' AND "
                  "pipeline='ite-record-fields-1' AND payload<>'{}'"),
            1);
  // Three passages come from the title, poste and projectId; keeping the earlier ones would give
  // six.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_passages WHERE version_id='s2-v1'"), 3)
      << "the earlier passages were replaced, not added to";
  EXPECT_EQ(count("SELECT count(*) FROM project_record_fts"), count("SELECT count(*) FROM project_record_passages"));
}

TEST_F(RecordsSource, ASheetMovedToAnotherProjectCountsThereOnlyFromItsNextVersion) {
  freeze("s", 1, {{"poste", "Signal"}});
  prepare_all();
  on_db([&](sqlite::Connection& db) {
    // Changes the sheet's project alone; version 1 keeps the inputs it was frozen with.
    db.execute("UPDATE ite_sheets SET project_id=?1 WHERE id='s'", other_project);
  });
  // The stored inputs still name the first project: the version is refused there.
  EXPECT_EQ(prepare(other_project), json(invalid));
  // The sheet already exists, so the last argument serves here to put the new project into the
  // inputs of version 2.
  freeze("s", 2, {{"poste", "Signal"}}, json::object(), "2026-12-21T10:00:00Z", other_project);
  prepare_all(other_project);
  // The first project has no frozen sheet left, although the index rows of version 1 were never
  // removed.
  EXPECT_EQ(prepare(), json({{"done", true}, {"pipeline", "ite-record-fields-1"}, {"prepared", 0}, {"remaining", 0}}));
  EXPECT_EQ(field_of(search("signal", other_project)["items"], "versionId"), std::vector<std::string>{"s-v2"});
}

TEST_F(RecordsSource, AProjectTheAccountMayNotUseIsRefusedAndNothingIsWritten) {
  freeze("s", 1, {{"poste", "Signal"}});
  // Revoked after freezing and before preparing, so the zero count at the end shows that the
  // refused prepare wrote nothing.
  revoke(project);
  for (const json& arguments : {json{{"action", "prepare"}}, json{{"action", "search"}, {"query", "signal"}},
                                json{{"action", "version"}, {"versionId", "s-v1"}}})
    EXPECT_EQ(records(arguments), json(forbidden)) << arguments;
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources"), 0);
}

TEST_F(RecordsSource, OnlyTheThreeActionsSpelledExactlyAreServed) {
  // Covers another letter case, an empty and an unknown action, a missing or null query, and a
  // version request whose identifier sits in the wrong member.
  const json cases[] = {
      {{"action", "Prepare"}},
      {{"action", ""}},
      {{"action", "index"}},
      {{"action", "search"}},
      {{"action", "search"}, {"query", nullptr}},
      {{"action", "version"}},
      {{"action", "version"}, {"query", "s-v1"}},
  };
  for (const json& arguments : cases) EXPECT_EQ(records(arguments), json(invalid)) << arguments;
}

TEST_F(RecordsSource, EveryActionNeedsAnOpenSession) {
  freeze("s", 1, {{"poste", "Signal"}});
  // The store stays open without a session, so the helpers can still count rows after the
  // refusals.
  state().with_store("", [](shell::Store& store) { store.session.reset(); });
  // The unknown action gets the session answer too, which means the session is checked before the
  // action name.
  for (const json& arguments : {json{{"action", "prepare"}}, json{{"action", "search"}, {"query", "signal"}},
                                json{{"action", "version"}, {"versionId", "s-v1"}}, json{{"action", "autre"}}})
    EXPECT_EQ(records(arguments), json("Session: Session verrouillée. Connectez-vous pour continuer.")) << arguments;
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources"), 0);
}

// ---- search ----

TEST_F(RecordsSource, QuestionsOutsideTheParserLimitsAreRefused) {
  freeze("s", 1, {{"poste", "signal"}});
  prepare_all();
  std::string twelve, thirteen;
  // Builds "mota" to "motl" in one string and "motm" in the other. The next line joins them,
  // giving twelve and thirteen different words.
  for (int word = 0; word < 13; ++word) (word < 12 ? twelve : thirteen) += "mot" + std::string(1, 'a' + word) + " ";
  thirteen = twelve + thirteen;
  // Seven characters and 193 make exactly 200, the longest question accepted. One trailing space
  // makes 201 and is refused, so the length is taken before trimming.
  const std::string long_words = "signal " + std::string(193, 'a');
  // The last case repeats "mota" after twelve different words and is still searched, so repeated
  // words do not count towards the limit.
  const struct {
    std::string question;
    bool searched;
  } cases[] = {
      {long_words, true},
      {long_words + " ", false},
      {"   ", false},
      {"?!; ,", false},
      {twelve, true},
      {thirteen, false},
      {twelve + "mota mota", true},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.question.size(), 201u);
    const json answer = search(c.question);
    EXPECT_EQ(answer.is_object(), c.searched) << c.question.size() << " " << answer;
    if (!c.searched) {
      EXPECT_EQ(answer, json(invalid));
    }
  }
}

TEST_F(RecordsSource, TermsAreAlternativesAndCodesMustAllBeLabels) {
  // The contents are chosen to separate the rules: two passages share a code, two share a word,
  // and "Signalisation" merely begins with that word.
  freeze("s", 1,
         {{"a", "Signal CV12"}, {"b", "Signal CV13"}, {"c", "État du poste CV12"}, {"d", "Signalisation"}});
  prepare_all();
  // For "signal CV12", passage c matches without containing "signal", because the code is required
  // and the word is not. Asking for cv12 and cv13 together finds nothing, as no passage has both
  // labels. "signal" does not reach "Signalisation", so words match whole.
  const struct {
    const char* question;
    std::vector<std::string> locators;
  } cases[] = {
      {"signal", {"/inputs/a#part=0", "/inputs/b#part=0"}},
      {"signal CV12", {"/inputs/a#part=0", "/inputs/c#part=0"}},
      {"signal cv12 cv13", {}},
      {"etat", {"/inputs/c#part=0"}},
      {"ÉTAT poste", {"/inputs/c#part=0"}},
      {"signalisation", {"/inputs/d#part=0"}},
  };
  for (const auto& c : cases) {
    const json answer = search(c.question);
    std::vector<std::string> locators = field_of(answer["items"], "locator");
    // Passages of one version come in the order of their hashed identifiers, which is unrelated to
    // the locators, so they are sorted before comparing.
    std::sort(locators.begin(), locators.end());
    EXPECT_EQ(locators, c.locators) << c.question;
  }
}

TEST_F(RecordsSource, AnItemCarriesItsVersionAndDigests) {
  // Freezes number 3 with no earlier versions, so the revision in the item must come from the
  // stored number and not from a count.
  freeze("s", 3, {{"poste", "Signal"}}, json::object(), "2026-12-19T08:00:00Z");
  prepare_all();
  const json answer = search("signal");
  ASSERT_EQ(answer["items"].size(), 1u) << answer;
  const std::string sha = text("SELECT source_sha FROM project_record_sources");
  // Comparing the whole object also catches added members. extractionSha depends on the pipeline
  // and the source digest, so it changes when either does.
  EXPECT_EQ(answer["items"][0],
            json({{"createdAt", "2026-12-19T08:00:00Z"},
                  {"documentNumber", "Version figée ITE"},
                  {"extractionSha", common::sha256_hex("ite-record-fields-1:" + sha)},
                  {"id", text("SELECT id FROM project_record_passages WHERE locator='/inputs/poste#part=0'")},
                  {"locator", "/inputs/poste#part=0"},
                  {"revision", 3},
                  {"sourceKind", "localVersion"},
                  {"sourceSha", sha},
                  {"text", "poste : Signal"},
                  {"versionId", "s-v3"}}));
  EXPECT_EQ(answer["totalArchives"], 1);
  EXPECT_EQ(answer["indexedArchives"], 1);
  EXPECT_EQ(answer["partial"], false);
  EXPECT_EQ(answer["pipeline"], "ite-record-fields-1");
  EXPECT_EQ(answer["limitations"],
            json({"Versions figées locales, y compris celles reçues par la synchronisation métier ; aucune "
                  "transmission supplémentaire.",
                  "Numérotation et empreinte du stockage local, distinctes de celles du serveur.",
                  "Champs historiques sans preuve d’état actuel ; aucune connexion électrique déduite."}));
}

TEST_F(RecordsSource, TwentyItemsAtMostNewestVersionFirstAndPartialWhenMoreOrUnindexed) {
  json twenty = json::object();
  // Nineteen fields here and one in the newer version make exactly twenty matches, the most that
  // fits without being partial.
  for (int field = 0; field < 19; ++field) twenty["f" + std::to_string(100 + field)] = "signal";
  freeze("older", 1, twenty, json::object(), "2026-12-01T10:00:00Z");
  freeze("newer", 1, {{"poste", "signal"}}, json::object(), "2026-12-02T10:00:00Z");
  prepare_all();
  json answer = search("signal");
  EXPECT_EQ(answer["items"].size(), 20u);
  EXPECT_EQ(answer["partial"], false) << "exactly twenty matched";
  EXPECT_EQ(answer["items"][0]["versionId"], "newer-v1") << "whatever the passage identifiers";
  const std::vector<std::string> ids = field_of(answer["items"], "id");
  // The first item belongs to the newer version and is skipped; the other nineteen share one
  // version and must follow their identifiers.
  EXPECT_TRUE(std::is_sorted(ids.begin() + 1, ids.end())) << "one version's passages in identifier order";

  json five = json::object();
  for (int field = 0; field < 5; ++field) five["g" + std::to_string(field)] = "signal";
  freeze("newest", 1, five, json::object(), "2026-12-03T10:00:00Z");
  // Searched before preparing: the matches in the index still number twenty, so partial can come
  // only from the version not yet indexed.
  answer = search("signal");
  EXPECT_EQ(answer["items"].size(), 20u);
  EXPECT_EQ(answer["partial"], true) << "one version is not indexed yet";
  EXPECT_EQ(answer["totalArchives"], 3);
  EXPECT_EQ(answer["indexedArchives"], 2);
  prepare_all();
  answer = search("signal");
  EXPECT_EQ(answer["items"].size(), 20u);
  // Now all three versions are indexed, and partial has the other cause: 19, 1 and 5 matches make
  // 25 for twenty places.
  EXPECT_EQ(answer["partial"], true) << "twenty-five matched";
  EXPECT_EQ(answer["items"][0]["versionId"], "newest-v1");

  freeze("unprepared", 1, {{"poste", "autre"}});
  // Nothing matches, yet partial is true: an empty result is not conclusive while a version
  // remains unindexed.
  answer = search("absent");
  EXPECT_EQ(answer["items"], json::array());
  EXPECT_EQ(answer["partial"], true);
}

TEST_F(RecordsSource, PassagesThatNoLongerCountNeverAppear) {
  freeze("replaced", 1, {{"poste", "signal ancien"}});
  freeze("deleted", 1, {{"poste", "signal supprimé"}});
  freeze("renamed", 1, {{"poste", "signal autre chaîne"}});
  freeze("elsewhere", 1, {{"poste", "signal ailleurs"}}, json::object(), "2026-12-20T10:00:00Z", other_project);
  freeze("kept", 1, {{"poste", "signal gardé"}});
  // All five are indexed first, so each unwanted passage really is in the index and has to be
  // filtered out when searching.
  prepare_all();
  prepare_all(other_project);
  // Preparing version 2 keeps the rows of version 1, so the search itself has to leave the older
  // version out.
  freeze("replaced", 2, {{"poste", "signal nouveau"}});
  prepare_all();
  on_db([](sqlite::Connection& db) {
    db.execute("UPDATE ite_sheets SET deleted_at='t' WHERE id='deleted'");
    // No prepare follows this change, since it would index the version again under the current
    // pipeline and make it count once more.
    db.execute("UPDATE project_record_sources SET pipeline='ite-record-fields-0' WHERE version_id='renamed-v1'");
  });
  std::vector<std::string> texts = field_of(search("signal")["items"], "text");
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"poste : signal gardé", "poste : signal nouveau"}));
}

// ---- version ----

TEST_F(RecordsSource, AFoundVersionOpensWithOneProofPerPassageAndItsLimitations) {
  // The creation time ends in 30 seconds so that a loss of precision would show in archivedAt
  // below.
  freeze("s", 2, {{"poste", "Signal CV12"}, {"note", "signal vérifié"}}, {{"ok", true}}, "2026-12-20T10:00:30Z");
  prepare_all();
  const json found = search("signal");
  ASSERT_EQ(found["items"].size(), 2u) << found;
  const json opened = open("s-v2");
  ASSERT_TRUE(opened.is_object()) << opened;
  EXPECT_EQ(opened["historical"], true);
  EXPECT_EQ(opened["versionId"], "s-v2");
  EXPECT_EQ(opened["pipeline"], "ite-record-fields-1");
  EXPECT_EQ(opened["sourceSha"], found["items"][0]["sourceSha"]);
  // The returned state, written again as compact JSON, must equal the stored payload byte for
  // byte, because the source digest was computed over it.
  EXPECT_EQ(common::write_json(opened["state"]), text("SELECT payload FROM project_record_sources"));
  EXPECT_EQ(opened["links"], json::array());
  EXPECT_EQ(opened["limitations"],
            json({"Liaisons documentaires explicites, sans validation électrique ni preuve d’état actuel.",
                  "Les intitulés liés proviennent du registre local courant ; les champs de la fiche restent "
                  "historiques.",
                  "La date est celle de la version figée, pas une durée de validité technique."}));

  std::vector<std::string> passage_ids;
  on_db([&](sqlite::Connection& db) {
    // Sorted by identifier to match the proofs object, whose members the JSON type keeps in key
    // order.
    sqlite::Statement rows = db.prepare("SELECT id FROM project_record_passages ORDER BY id");
    while (rows.step()) passage_ids.push_back(rows.column_text(0));
  });
  std::vector<std::string> proof_ids;
  for (const auto& [id, proof] : opened["proofs"].items()) proof_ids.push_back(id);
  EXPECT_EQ(proof_ids, passage_ids);
  for (const json& item : found["items"]) {
    // The item's identifier is also the key of its proof, which is how a search result leads to
    // the evidence once the version is open.
    const json& proof = opened["proofs"][item["id"].get<std::string>()];
    EXPECT_EQ(proof["text"], item["text"]);
    EXPECT_EQ(proof["method"], "record");
    EXPECT_EQ(proof["sourceSha"], item["sourceSha"]);
    EXPECT_EQ(proof["scope"], json({{"kind", "project"}, {"organization", organization}, {"project", project}}));
    // Midnight of that day is 1'797'724'800; ten hours add 36'000 and the seconds add 30.
    EXPECT_EQ(proof["record"]["archivedAt"], 1'797'760'830) << "2026-12-20T10:00:30Z";
    EXPECT_EQ(proof["documentRevision"], 2);
  }
}

TEST_F(RecordsSource, AVersionThatDriftedOrWasNeverIndexedIsRefusedAndKeepsItsRows) {
  freeze("s", 1, {{"poste", "Signal"}});
  // Preparing accepts this creation time as plain text; opening refuses it, because a proof needs
  // it as a number of seconds.
  freeze("bad-date", 1, {{"poste", "Signal"}}, json::object(), "hier");
  prepare_all();
  freeze("unprepared", 1, {{"poste", "Signal"}});
  EXPECT_EQ(open("bad-date-v1"), json(invalid)) << "createdAt not RFC 3339";
  EXPECT_EQ(open("unprepared-v1"), json(invalid)) << "never prepared";
  EXPECT_EQ(open("s-v1", other_project), json(invalid)) << "another project's version";
  EXPECT_EQ(open("inconnue"), json(invalid));

  // The original payload and digest are kept so that the row can be restored after the
  // alterations.
  const std::string payload = text("SELECT payload FROM project_record_sources WHERE version_id='s-v1'");
  const std::string sha = text("SELECT source_sha FROM project_record_sources WHERE version_id='s-v1'");
  std::string altered = payload;
  // Lowers one letter of the field's value, so the payload stays valid JSON of the same length and
  // differs only in content.
  altered[altered.find("Signal")] = 's';
  // In the first two cases payload and digest disagree. In the third they agree with each other,
  // so only comparing with a snapshot rebuilt from the frozen version reveals the change.
  const struct {
    const char* what;
    std::string payload, sha;
  } drifts[] = {
      {"one byte of the payload", altered, sha},
      {"the digest", payload, std::string(63, '0') + "1"},
      {"payload and digest together", altered, common::sha256_hex(altered)},
  };
  for (const auto& drift : drifts) {
    on_db([&](sqlite::Connection& db) {
      db.execute("UPDATE project_record_sources SET payload=?1,source_sha=?2 WHERE version_id='s-v1'", drift.payload,
                 drift.sha);
    });
    EXPECT_EQ(open("s-v1"), json(invalid)) << drift.what;
  }
  on_db([&](sqlite::Connection& db) {
    db.execute("UPDATE project_record_sources SET payload=?1,source_sha=?2 WHERE version_id='s-v1'", payload, sha);
  });
  // Opens again once the row is restored, so the earlier refusals left nothing behind.
  EXPECT_TRUE(open("s-v1").is_object());
  on_db([](sqlite::Connection& db) { db.execute("UPDATE ite_sheets SET deleted_at='t' WHERE id='s'"); });
  EXPECT_EQ(open("s-v1"), json(invalid)) << "a deleted sheet";
  // The refusals must not clean up the index: the row is still there after the sheet was deleted.
  EXPECT_EQ(count("SELECT count(*) FROM project_record_sources WHERE version_id='s-v1'"), 1);
}

TEST_F(RecordsSource, AnOlderIndexedVersionStillOpens) {
  freeze("s", 1, {{"poste", "Signal ancien"}});
  prepare_all();
  freeze("s", 2, {{"poste", "Signal nouveau"}});
  prepare_all();
  // Version 1 has left the search because version 2 replaced it, yet its identifier still opens
  // it, so references saved earlier keep working.
  EXPECT_EQ(field_of(search("ancien")["items"], "versionId"), std::vector<std::string>{});
  const json opened = open("s-v1");
  ASSERT_TRUE(opened.is_object()) << opened;
  EXPECT_EQ(opened["state"]["revision"], 1);
}

TEST_F(RecordsSource, TheNamedInstallationOfTheProjectIsTheOneDocumentaryLink) {
  on_db([&](sqlite::Connection& db) {
    // One installation belongs to the project and one to the other project; the third, added
    // below, belongs to the project but has fields that are not JSON.
    for (const auto& [id, owner] : {std::pair{"inst-1", project}, std::pair{"inst-2", other_project}})
      db.execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,?3,'t','t')",
                 id, owner, R"({"name":"Poste A"})");
    db.execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
               "VALUES('inst-bad',?1,'{pas du JSON','t','t')",
               project);
  });
  freeze("none", 1, {{"poste", "A"}});
  freeze("empty", 1, {{"installationId", ""}});
  freeze("foreign", 1, {{"installationId", "inst-2"}});
  freeze("own", 1, {{"installationId", "inst-1"}});
  freeze("bad", 1, {{"installationId", "inst-bad"}});
  // Succeeds for "bad" as well, so the installation is not read while indexing but when the
  // version is opened.
  prepare_all();
  // An installation of another project gives no link and no refusal, the same result as an absent
  // or empty identifier.
  for (const char* version : {"none-v1", "empty-v1", "foreign-v1"}) EXPECT_EQ(open(version)["links"], json::array());
  on_db([](sqlite::Connection& db) {
    // Renamed after indexing, to show that the link carries the present name while the opened
    // state remains the frozen one.
    db.execute(R"(UPDATE installations SET fields_json='{"name":"Poste A renommé"}' WHERE id='inst-1')");
  });
  EXPECT_EQ(open("own-v1")["links"], json::array({{{"id", "inst-1"},
                                                   {"kind", "installation"},
                                                   {"locator", "/inputs/installationId"},
                                                   {"record", {{"fields", {{"name", "Poste A renommé"}}}}},
                                                   {"status", "documentary"}}}))
      << "the installation's current fields";
  // The project's own installation with unreadable fields refuses the whole version instead of
  // dropping the link.
  EXPECT_EQ(open("bad-v1"), json(invalid));
}

TEST_F(RecordsSource, WithoutCentralBindingTheOrganisationIsLocalForPassagesAndProofs) {
  freeze("s", 1, {{"poste", "Signal"}});
  on_db([](sqlite::Connection& db) {
    // Without this row no organisation is bound. The calls below go straight to the records
    // functions on this connection instead of through answer_text.
    db.execute("DELETE FROM cloud_profile_binding");
    namespace records = project_sources::records;
    while (records::prepare(db, project)["done"] != true) {
    }
    const json opened = records::version(db, project, "s-v1");
    const std::string sha = opened["sourceSha"];
    sqlite::Statement rows = db.prepare("SELECT id,locator,text FROM project_record_passages ORDER BY id");
    std::vector<std::string> ids;
    while (rows.step()) {
      ids.push_back(rows.column_text(0));
      // The same identifier formula as with a bound organisation, with "local" in its place, so
      // passages indexed before and after a binding have different identifiers.
      EXPECT_EQ(ids.back(), common::sha256_hex("ite-record-fields-1:local:" + std::string(project) + ":s-v1:" + sha +
                                               ":" + rows.column_text(1) + ":" + rows.column_text(2)));
    }
    std::vector<std::string> proof_ids;
    for (const auto& [id, proof] : opened["proofs"].items()) {
      proof_ids.push_back(id);
      EXPECT_EQ(proof["scope"]["organization"], "local");
    }
    // Passages and proofs must agree on the organisation; if one side used another value, the
    // identifiers would no longer meet.
    EXPECT_EQ(proof_ids, ids);
  });
}

}  // namespace project_records_source_test
