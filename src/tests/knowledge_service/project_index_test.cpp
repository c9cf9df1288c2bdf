// project_knowledge_prepare and project_knowledge_search through the
// registry: documents indexed ten per call in one transaction, an unusable
// document blocking the calls that meet it, the latest revision of each
// sheet searched with its coverage, and the refusals of rights, access and
// queries; and a file left for the outside check.
#include "common/hash.hpp"
#include "documents/document_data.hpp"
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace project_index_test {

using nlohmann::json;

constexpr const char* unusable = "Validation: Archive de chantier incohérente ou trop volumineuse";
// One text for three cases: a bound workstation without a grant, an expired grant and a tombstoned
// project.
constexpr const char* refused_project =
    "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
    "attente sont conservées.";

class ProjectIndex : public projects_testing::Workstation {
 protected:
  ProjectIndex() : project_(seed_project()) {}

  // The sheet id follows from the number, so two calls with the same number and different
  // revisions describe two revisions of one sheet. inputs and measurements start empty.
  documents::IteDocumentData sheet(const std::string& number, std::int64_t revision = 1) {
    documents::IteDocumentData data;
    data.sheet_id = "sheet-" + number;
    data.project_id = project_;
    data.revision = revision;
    data.document_number = number;
    data.created_at = "2026-12-01T08:00:00Z";
    return data;
  }
  // A published document of `data` with the stored text `data_json`.
  void publish_text(const std::string& id, const documents::IteDocumentData& data, const std::string& data_json,
                    const std::string& project = "") {
    // An empty project means the test's own, whatever data.project_id says. That lets a row and
    // its stored text disagree, which the tests of unusable documents need.
    state_->with_store("", [&](shell::Store& store) {
      // source_revision and revision both take ?4. sha256 is made from the id and the stored text,
      // a formula the digest checks below repeat. One byte is enough for the PDF, since the
      // passages come from data_json.
      store.connection.execute(
          "INSERT INTO document_artifacts(id,sheet_id,project_id,source_revision,revision,document_number,"
          "template_id,template_version,template_hash,locale,data_json,author_id,validator_id,created_at,sha256,pdf) "
          "VALUES(?1,?2,?3,?4,?4,?5,'ITE_MAINTENANCE','1.0.5','t','fr-FR',?6,'a','v',?7,?8,X'25')",
          id, data.sheet_id, project.empty() ? project_ : project, data.revision, data.document_number, data_json,
          data.created_at, common::sha256_hex(id + data_json));
    });
  }
  void publish(const std::string& id, const documents::IteDocumentData& data) {
    publish_text(id, data, documents::json(data), data.project_id);
  }
  // `count` documents named doc-00, doc-01, ... each with one input.
  void publish_many(int count) {
    for (int index = 0; index < count; ++index) {
      char number[16];
      // Two digits make text order agree with number order, doc-09 before doc-10, up to a hundred
      // documents.
      std::snprintf(number, sizeof number, "doc-%02d", index);
      documents::IteDocumentData data = sheet(number);
      // The document number and this one input give two passages per document, the figure behind
      // the index counts in the tests.
      data.inputs = {{"zone", "Relais R" + std::to_string(index)}};
      publish(number, data);
    }
  }

  projects_testing::Reply prepare() { return invoke("project_knowledge_prepare", {{"projectId", project_}}); }
  json prepared() {
    const projects_testing::Reply reply = prepare();
    // EXPECT and not ASSERT, which can only be used in functions returning void. The reply's value
    // is therefore returned even after a failure.
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  projects_testing::Reply search(const std::string& query) {
    return invoke("project_knowledge_search", {{"projectId", project_}, {"query", query}});
  }
  json found(const std::string& query) {
    const projects_testing::Reply reply = search(query);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  std::vector<std::string> locators(const json& answer) {
    std::vector<std::string> listed;
    // Keeps the order of the answer, so a test can check the ranking; sorted() drops it where it
    // means nothing.
    for (const json& item : answer["items"]) listed.push_back(item["artifactId"].get<std::string>() + " " +
                                                              item["locator"].get<std::string>());
    return listed;
  }
  // One document's passages come in identifier order, which is no reading order.
  static std::vector<std::string> sorted(std::vector<std::string> listed) {
    std::ranges::sort(listed);
    return listed;
  }
  // Rows of the index's three tables, as "sources passages fts".
  std::string index_rows() {
    // Each passage has one full-text row, so the last two numbers agree in a sound index and
    // differ when only one of the tables was written or cleared.
    return std::to_string(scalar("SELECT count(*) FROM project_knowledge_sources")) + " " +
           std::to_string(scalar("SELECT count(*) FROM project_knowledge_passages")) + " " +
           std::to_string(scalar("SELECT count(*) FROM project_knowledge_fts"));
  }

  std::string project_;
};

TEST_F(ProjectIndex, AProjectWithoutDocumentIsDoneAtOnce) {
  EXPECT_EQ(prepared(), json({{"done", true}, {"pipeline", "ite-archive-fields-1"}, {"prepared", 0}, {"remaining", 0}}));
}

TEST_F(ProjectIndex, TwentyFiveDocumentsNeedThreeCallsAndARunAfterwardsChangesNothing) {
  publish_many(25);
  // Ten documents per call: 25 leaves 15, then 5, then 0. done is already true in the third call,
  // and the fourth finds nothing to do.
  const std::pair<int, int> steps[] = {{10, 15}, {10, 5}, {5, 0}, {0, 0}};
  for (const auto& [count, remaining] : steps) {
    const json step = prepared();
    EXPECT_EQ(step["prepared"], count);
    EXPECT_EQ(step["remaining"], remaining);
    EXPECT_EQ(step["done"], remaining == 0);
  }
  EXPECT_EQ(index_rows(), "25 50 50");
  // The clock moves so that a second indexing would write a new indexed_at; that no row carries it
  // shows that the rows were left alone.
  clock_->set(now() + 100);
  EXPECT_EQ(prepared()["prepared"], 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM project_knowledge_sources WHERE indexed_at=" + std::to_string(now())), 0)
      << "nothing indexed twice";
}

TEST_F(ProjectIndex, PassagesAreStoredWithTheirDigestsAndIdentifiers) {
  documents::IteDocumentData data = sheet("ITE-7");
  data.inputs = {{"zone", "Relais R12"}, {"vide", "   "}};
  data.measurements = {{"U", {12.5, 11, 14, "V", "conforme"}}};
  publish("doc-1", data);
  prepared();
  const std::string data_json = documents::json(data);
  // The chain of digests is rebuilt by hand. The source digest covers id and text, the extraction
  // digest adds the pipeline name, and a passage id covers document, extraction and locator, so
  // another pipeline name or another text gives new passage ids.
  const std::string source_sha = common::sha256_hex("doc-1" + data_json);
  const std::string extraction = common::sha256_hex("ite-archive-fields-1:" + source_sha + ":" + data_json);
  EXPECT_EQ(scalar("SELECT count(*) FROM project_knowledge_sources WHERE artifact_id='doc-1' AND project_id='" +
                   project_ + "' AND source_sha='" + source_sha + "' AND extraction_sha='" + extraction +
                   "' AND pipeline='ite-archive-fields-1' AND indexed_at=" + std::to_string(now())),
            1);
  // The join asks for the same id, text and project in both tables, so a passage without its
  // full-text twin counts 0.
  for (const std::string locator : {"documentNumber", "inputs/zone", "measurements/U"})
    EXPECT_EQ(scalar("SELECT count(*) FROM project_knowledge_passages p JOIN project_knowledge_fts f ON f.id=p.id "
                     "AND f.text=p.text AND f.project_id=p.project_id WHERE p.locator='" + locator + "' AND p.id='" +
                     common::sha256_hex("doc-1:" + extraction + ":" + locator) + "'"),
              1)
        << locator;
  EXPECT_EQ(index_rows(), "1 3 3") << "the blank input gives no passage";
}

TEST_F(ProjectIndex, ADocumentIndexedUnderAnotherPipelineIsIndexedAgainInPlace) {
  publish_many(2);
  prepared();
  // Only doc-01 is marked with another pipeline, so one document is prepared again and the other
  // is left as it is.
  execute("UPDATE project_knowledge_sources SET pipeline='ite-archive-fields-0' WHERE artifact_id='doc-01'");
  const json step = prepared();
  EXPECT_EQ(step["prepared"], 1);
  EXPECT_EQ(index_rows(), "2 4 4") << "the earlier passages are replaced, not doubled";
  EXPECT_EQ(found("relais")["items"].size(), 2u);
}

TEST_F(ProjectIndex, AnUnusableDocumentAmongTheFirstTenFailsEveryCallAndKeepsNothing) {
  documents::IteDocumentData other_project = sheet("x");
  other_project.project_id = "autre-chantier";
  documents::IteDocumentData other_revision = sheet("x", 2);
  // Paired below with the text of other_revision: the row says 3 and the text says 2.
  documents::IteDocumentData stored_revision = sheet("x", 3);
  documents::IteDocumentData infinite = sheet("x");
  infinite.measurements = {{"U", {1, 0, 2, "V", "ok"}}};
  std::string overflowing = documents::json(infinite);
  // The nine characters "value":1 are swapped in the text because a double cannot hold 1e999, its
  // limit being about 1.8e308. Were they not found, replace() would throw rather than leave the
  // document unchanged.
  overflowing.replace(overflowing.find("\"value\":1"), 9, "\"value\":1e999");
  // name also becomes part of the document id. In the 1 MiB case the added spaces are still valid
  // JSON, so the document can fail for its size alone.
  const struct {
    const char* name;
    documents::IteDocumentData data;
    std::string data_json;
  } cases[] = {
      {"data of another project", other_project, documents::json(other_project)},
      {"data of another revision", stored_revision, documents::json(other_revision)},
      {"data that is no document", sheet("x"), "{\"projectId\":\"p\"}"},
      {"data over 1 MiB", sheet("x"), documents::json(sheet("x")) + std::string(1'048'576, ' ')},
      {"a value past the largest number", infinite, overflowing},
  };
  // doc-00 to doc-02 stay in place through the whole loop. A letter sorts after a digit, so the
  // bad document comes behind them and they are processed before the call fails.
  publish_many(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored for this project under an identifier sorted after the good ones.
    const std::string id = std::string("doc-bad-") + c.name;
    publish_text(id, c.data, c.data_json);
    EXPECT_EQ(prepare().refusal(), unusable);
    EXPECT_EQ(prepare().refusal(), unusable) << "the next call meets it again";
    EXPECT_EQ(index_rows(), "0 0 0") << "the good documents of the failed call are not kept";
    // A trigger forbids deleting published documents, so it is dropped, the bad row removed and
    // the trigger made again. Without the removal the next case would still fail on this document
    // and prove nothing.
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute_batch("DROP TRIGGER document_artifacts_no_delete");
      store.connection.execute("DELETE FROM document_artifacts WHERE id=?1", id);
      store.connection.execute_batch(
          "CREATE TRIGGER document_artifacts_no_delete BEFORE DELETE ON document_artifacts BEGIN SELECT "
          "RAISE(ABORT,'Immutable published document'); END;");
    });
  }
  // With the bad rows gone, the same three documents go through: a failed call leaves nothing that
  // blocks a later one.
  EXPECT_EQ(prepared()["remaining"], 0);
}

TEST_F(ProjectIndex, ADatabaseFailureKeepsNothingOfTheCall) {
  publish_many(2);
  const char* storage = "Storage: Impossible d’effectuer cette opération. Réessayez.";
  // The second document fails once the first one is fully written.
  execute("CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON project_knowledge_sources WHEN "
          "NEW.artifact_id='doc-01' BEGIN SELECT RAISE(ABORT,'refused'); END;");
  // doc-00 is complete when doc-01 is refused, and yet no row remains: the call is one
  // transaction.
  EXPECT_EQ(prepare().refusal(), storage);
  EXPECT_EQ(index_rows(), "0 0 0");
  execute("DROP TRIGGER refuse_second");
  EXPECT_EQ(prepared()["prepared"], 2);
  execute("DROP TABLE project_knowledge_fts");
  EXPECT_EQ(search("relais").refusal(), storage);
}

TEST_F(ProjectIndex, AnUnusableDocumentPastTheFirstTenLetsThemThroughFirst) {
  // Ten good documents fill the first call and zz-bad sorts behind them, so it is met by the
  // second call, whose failure leaves the committed first ten in place.
  publish_many(10);
  documents::IteDocumentData other_project = sheet("z");
  other_project.project_id = "autre-chantier";
  publish_text("zz-bad", other_project, documents::json(other_project));
  const json first = prepared();
  EXPECT_EQ(first["prepared"], 10);
  EXPECT_EQ(first["remaining"], 1);
  EXPECT_EQ(prepare().refusal(), unusable);
  EXPECT_EQ(index_rows(), "10 20 20");
}

TEST_F(ProjectIndex, SearchAnswersWholePassagesWithCoverageAndCaveats) {
  documents::IteDocumentData data = sheet("ITE-2026-0042", 1);
  data.inputs = {{"zone", "Relais R12 du poste"}, {"commentaire", "état du relais vérifié"}};
  data.measurements = {{"U", {12.5, 11, 14, "V", "conforme"}}};
  publish("doc-1", data);
  prepared();
  // R12 has to stand in the passage as written, which the commentaire input lacks although it
  // contains relais.
  const json answer = found("Relais R12 poste");
  const std::string data_json = documents::json(data);
  const std::string source_sha = common::sha256_hex("doc-1" + data_json);
  const std::string extraction = common::sha256_hex("ite-archive-fields-1:" + source_sha + ":" + data_json);
  // The whole answer is compared, so a field added, dropped or renamed fails the test. Key order
  // does not matter; the order inside the lists does.
  const json expected = {
      {"coverage", "local-archived-ite-fields"},
      {"indexedArchives", 1},
      {"items",
       {{{"artifactId", "doc-1"},
         {"createdAt", "2026-12-01T08:00:00Z"},
         {"documentNumber", "ITE-2026-0042"},
         {"extractionSha", extraction},
         {"id", common::sha256_hex("doc-1:" + extraction + ":inputs/zone")},
         {"locator", "inputs/zone"},
         {"revision", 1},
         {"sourceSha", source_sha},
         {"text", "zone : Relais R12 du poste"}}}},
      {"limit", 20},
      {"limitations",
       {"Fiches ITE archivées présentes sur ce poste uniquement ; autres rapports, plans et fichiers non indexés.",
        "Champs structurés archivés, sans localisation graphique : ouvrir le PDF pour vérifier la présentation.",
        "Dernière révision archivée par fiche ; son ancienneté ne prouve pas l’état actuel de l’installation."}},
      {"partial", false},
      {"pipeline", "ite-archive-fields-1"},
      {"projectId", project_},
      {"totalArchives", 1},
  };
  EXPECT_EQ(answer, expected) << "the passage without r12 is left out";
  // etat finds état in the comment and also in the measurement's passage, whose text therefore
  // holds the word too. Both belong to one document, so their order is dropped.
  EXPECT_EQ(sorted(locators(found("etat"))),
            (std::vector<std::string>{"doc-1 inputs/commentaire", "doc-1 measurements/U"}))
      << "accents are ignored by the index";
}

TEST_F(ProjectIndex, EveryLiteralCodeOfTheQueryMustBeInThePassage) {
  documents::IteDocumentData data = sheet("ITE-1");
  // C12+ is found only in b, where the plus follows directly; c has the same characters split by a
  // space. C12 is found in a and also in b, as the start of C12+.
  data.inputs = {{"a", "Signal C12 de sortie"}, {"b", "Signal C12+ de sortie"}, {"c", "Signal C1 2+"}};
  publish("doc-1", data);
  prepared();
  EXPECT_EQ(locators(found("signal C12+")), (std::vector<std::string>{"doc-1 inputs/b"}));
  EXPECT_EQ(sorted(locators(found("sortie C12"))), (std::vector<std::string>{"doc-1 inputs/a", "doc-1 inputs/b"}));
}

TEST_F(ProjectIndex, OnlyTheLatestRevisionOfASheetIsSearchedNewestDocumentFirst) {
  // Same number, so same sheet: revision 2 takes the place of revision 1 in the search. The dates
  // rise from a-1 to b-1, which puts b-1 first.
  documents::IteDocumentData first = sheet("ITE-A", 1);
  first.inputs = {{"zone", "relais ancien"}};
  documents::IteDocumentData second = sheet("ITE-A", 2);
  second.inputs = {{"zone", "relais nouveau"}};
  second.created_at = "2026-12-02T08:00:00Z";
  documents::IteDocumentData other = sheet("ITE-B", 1);
  other.inputs = {{"zone", "relais autre"}};
  other.created_at = "2026-12-03T08:00:00Z";
  publish("a-1", first);
  publish("a-2", second);
  publish("b-1", other);
  prepared();
  const json answer = found("relais");
  EXPECT_EQ(locators(answer), (std::vector<std::string>{"b-1 inputs/zone", "a-2 inputs/zone"}));
  // Three documents were published but two are counted: the totals take the latest revision of
  // each sheet.
  EXPECT_EQ(answer["totalArchives"], 2);
  EXPECT_EQ(answer["indexedArchives"], 2);
  EXPECT_EQ(answer["partial"], false);
}

TEST_F(ProjectIndex, PartialWhenDocumentsAreNotIndexedOrMoreThanTwentyPassagesMatch) {
  // Gives the document count inputs with the text relais, under keys k100, k101 and so on. Each id
  // makes a sheet of its own, so neither document replaces the other.
  const auto with_matches = [&](const std::string& id, int count) {
    documents::IteDocumentData data = sheet(id);
    for (int index = 0; index < count; ++index) data.inputs["k" + std::to_string(100 + index)] = "relais";
    publish(id, data);
  };
  with_matches("doc-20", 20);
  prepared();
  json answer = found("relais");
  EXPECT_EQ(answer["items"].size(), 20u);
  EXPECT_EQ(answer["partial"], false) << "exactly twenty fit";
  for (std::size_t index = 1; index < answer["items"].size(); ++index)
    EXPECT_LT(answer["items"][index - 1]["id"], answer["items"][index]["id"]) << "one document: by passage id";

  // Not prepared yet, the second document counts in totalArchives only, and partial is true
  // although the indexed matches still fit.
  with_matches("doc-21", 21);
  answer = found("relais");
  EXPECT_EQ(answer["totalArchives"], 2);
  EXPECT_EQ(answer["indexedArchives"], 1);
  EXPECT_EQ(answer["partial"], true) << "one document waits for its preparation";
  prepared();
  // Both documents are indexed now, so partial comes from the matches alone: 20 + 21 = 41, of
  // which 20 are shown.
  answer = found("relais");
  EXPECT_EQ(answer["indexedArchives"], 2);
  EXPECT_EQ(answer["items"].size(), 20u);
  EXPECT_EQ(answer["partial"], true) << "a twenty-first passage matched";
}

TEST_F(ProjectIndex, AnotherProjectsPassagesAreNeverAnswered) {
  const std::string other = seed_project("active", "P-2");
  documents::IteDocumentData theirs = sheet("ITE-O");
  theirs.project_id = other;
  theirs.inputs = {{"zone", "relais"}};
  publish("other-1", theirs);
  // The other project's document has to be indexed first; otherwise the empty answer below would
  // prove nothing.
  EXPECT_EQ(invoke("project_knowledge_prepare", {{"projectId", other}}).value["prepared"], 1);
  const json answer = found("relais");
  EXPECT_EQ(answer["items"], json::array());
  EXPECT_EQ(answer["totalArchives"], 0);
}

TEST_F(ProjectIndex, RefusedQueriesComeAfterTheAccessCheck) {
  // 201 bytes and a blank query get the same message. The query --- is short enough but holds no
  // word to search for, and gets the archive message instead.
  const struct {
    std::string query;
    const char* refusal;
  } cases[] = {
      {std::string(201, 'a'), "Validation: Recherche limitée à 200 octets"},
      {"   ", "Validation: Recherche limitée à 200 octets"},
      {"---", unusable},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query).refusal(), c.refusal) << c.query;
  // The same three queries are now refused for the project, so access is checked before the query
  // is judged.
  execute("INSERT INTO project_tombstones(project_id) VALUES('" + project_ + "')");
  for (const auto& c : cases) EXPECT_EQ(search(c.query).refusal(), refused_project) << c.query;
}

TEST_F(ProjectIndex, RightsAndProjectAccessAreCheckedByBothCommands) {
  publish_many(1);
  const struct {
    const char* name;
    // Run inside the loop and not when the table is built, since a setup changes rights or rows
    // that would spoil the other cases.
    std::function<void()> setup;
    const char* refusal;
  } cases[] = {
      {"technician without the references right", [&] { sign_in(technician_); },
       "Forbidden: Accès aux référentiels non autorisé : demandez-le à votre administrateur"},
      {"bound workstation without grant", [&] { bind(); }, refused_project},
      {"grant expired", [&] { bind(); grant(project_, true, "responsable", now() - 600, now() - 1); },
       refused_project},
      {"tombstoned project",
       [&] { execute("INSERT INTO project_tombstones(project_id) VALUES('" + project_ + "')"); }, refused_project},
  };
  for (const auto& c : cases) {
    c.setup();
    EXPECT_EQ(prepare().refusal(), c.refusal) << c.name;
    EXPECT_EQ(search("relais").refusal(), c.refusal) << c.name;
    EXPECT_EQ(index_rows(), "0 0 0") << c.name;
    // Takes away what the setups added and signs the administrator back in, so that the next case
    // is refused for its own reason alone.
    execute("DELETE FROM cloud_profile_binding; DELETE FROM project_access_grants; DELETE FROM project_tombstones");
    sign_in(admin_);
  }
  // The one document is still waiting, since the refused calls indexed nothing; a grant in force
  // is enough, without the role responsable.
  bind();
  grant(project_, true, "agent", now() - 10, now() + 600);
  EXPECT_EQ(prepared()["prepared"], 1) << "an agent of an allowed project indexes it";
}

}  // namespace project_index_test

namespace project_index_outside_test {

using nlohmann::json;

// The database file of outside/check_project_index.py, or memory when it does not run.
std::string outside_database() {
  const char* folder = std::getenv("CORVANTILE_PROJECT_INDEX_DIR");
  return folder == nullptr ? ":memory:" : (std::filesystem::path(folder) / "index.sqlite").string();
}

class ProjectIndexOutside : public projects_testing::Workstation {
 protected:
  ProjectIndexOutside() : Workstation(outside_database()) {}
};

// One sheet published in two revisions through the program's own commands,
// then indexed and searched; the file is left for sqlite3 and hashlib.
TEST_F(ProjectIndexOutside, PublishedRevisionsAreIndexedAndTheLatestIsFound) {
  const std::string project = seed_project();
  json zone = ite_testing::verified_zone();
  zone["projectId"] = project;
  // A null id and revision create the sheet. Each later save or publication passes the revision
  // that the latest save returned, which is why saved is overwritten by the second one.
  projects_testing::Reply saved =
      invoke("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", zone}, {"snapshot", false}});
  ASSERT_FALSE(saved.failed) << saved.refusal();
  const json sheet = saved.value["id"];
  ASSERT_FALSE(invoke("publish_ite_document", {{"sheetId", sheet}, {"revision", saved.value["revision"]}}).failed);
  zone["visaAgent"] = "P. Durand";
  saved = invoke("save_ite_sheet", {{"id", sheet}, {"revision", saved.value["revision"]}, {"inputs", zone},
                                    {"snapshot", false}});
  ASSERT_FALSE(saved.failed) << saved.refusal();
  const projects_testing::Reply second =
      invoke("publish_ite_document", {{"sheetId", sheet}, {"revision", saved.value["revision"]}});
  ASSERT_FALSE(second.failed) << second.refusal();

  const projects_testing::Reply prepared = invoke("project_knowledge_prepare", {{"projectId", project}});
  ASSERT_FALSE(prepared.failed) << prepared.refusal();
  EXPECT_EQ(prepared.value["prepared"], 2) << "a real publication is consistent with its row";
  // Martin is missing from the passage that is found, so plain words need not all match, unlike
  // codes such as C12+.
  const projects_testing::Reply found =
      invoke("project_knowledge_search", {{"projectId", project}, {"query", "visaAgent Martin Durand"}});
  ASSERT_FALSE(found.failed) << found.refusal();
  ASSERT_EQ(found.value["items"].size(), 1u) << found.value.dump();
  EXPECT_EQ(found.value["items"][0]["text"], "visaAgent : P. Durand");
  EXPECT_EQ(found.value["items"][0]["revision"], second.value["revision"]);
  EXPECT_EQ(found.value["totalArchives"], 1);
}

}  // namespace project_index_outside_test
