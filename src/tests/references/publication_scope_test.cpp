// The catalogue a publication proposes, built from local rows over the
// installed signed catalogue, and the review summary against it.
#include "common/date.hpp"
#include "common/hash.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "references/object_store.hpp"
#include "references/remote/scope.hpp"
#include "references/remote/summary.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/references/pdf_fixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>

namespace publication_scope_test {

using namespace references_testing;
using reference_protocol::Catalog;
using json = nlohmann::json;
namespace store = references::remote::store;
using Ids = std::optional<std::vector<std::string>>;

// A view, not a copy: the string has to outlive its use. A temporary passed within a single call
// is fine, because it lives until the end of that full expression.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// installable(version) without the edition metadata the catalogue rules refuse.
Catalog published(std::uint64_t version) {
  Catalog catalog = installable(version);
  for (auto& document : catalog.documents)
    for (auto& edition : document.editions) edition.metadata.clear();
  return catalog;
}

// Each test writes raw rows and an installed payload, then exports. Identifiers tie the two
// together: "draft-d-1" and "official-d-1" both stand for the catalogue's d-1, while a purely
// local "loc-new" is exported as "document-loc-new".
class PublicationScope : public testing::Test {
 protected:
  // The members are already built at this point, so reset replaces the database that the member
  // initialiser opened.
  PublicationScope() { reset(); }
  /// A new database with the user "u" and no object.
  void reset() {
    // Each ":memory:" connection is a separate empty database, so assigning a new one drops all
    // earlier rows.
    db = startup::open_database(":memory:");
    // An altered object left by an earlier case would make the next store of the same PDF fail.
    std::filesystem::remove_all(objects);
    // The tests insert references to "official-" rows that exist only inside the installed
    // payload, and enforced foreign keys would reject them.
    db.execute("PRAGMA foreign_keys=OFF");
    db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES "
               "('u','Anne','Martin','amartin','x','admin','t')");
  }
  // Writes the version and the payload of the remote state, nothing else. No local row is made for
  // the official documents, so the export has to find them in the payload.
  void install(const Catalog& catalog) {
    db.execute("UPDATE reference_remote_state SET installed_version=?1, installed_payload=?2 WHERE id=1",
               static_cast<std::int64_t>(catalog.library_version), bytes_of(payload_of(catalog)));
  }
  // The title always differs from the installed one, so a draft that reaches the catalogue is
  // visible there. The user "u" as last editor becomes the exported author "editor-u".
  void document(const std::string& id, const std::string& number, bool archived = false) {
    db.execute("INSERT INTO reference_documents(id,number,title,revision,archived,created_by,created_at,updated_by,"
               "updated_at) VALUES(?1,?2,'Titre local',3,?3,'u','t','u','2024-05-01T08:00:00Z')",
               id, number, static_cast<std::int64_t>(archived));
  }
  /// An edition of `document` carrying one stored PDF file `file_id`.
  void edition(const std::string& document, const std::string& id, const std::string& file_id, const std::string& pdf) {
    db.execute("INSERT INTO reference_editions(id,document_id,label,revision,created_by,created_at,updated_by,"
               "updated_at) VALUES(?1,?2,'A',1,'u','t','u','2024-05-01T08:00:00Z')",
               id, document);
    // The object is stored under the same digest that the file row records below; the export reads
    // it back and refuses if the two disagree.
    references::store_object(objects, common::sha256_hex(pdf), bytes_of(pdf));
    db.execute("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
               "original_name,notes,created_by,created_at) VALUES(?1,'N','T','A','','document','',1,?2,'n.pdf','',"
               "'u','t')",
               file_id, common::sha256_hex(pdf));
    db.execute("INSERT INTO reference_edition_files VALUES(?1,?2)", id, file_id);
  }
  // Returns "passes" when nothing is thrown, so a missing refusal shows up as a readable mismatch.
  // Exceptions of other types are not caught and fail the test by themselves.
  std::string refusal(const Ids& ids) {
    try {
      store::export_scope(db, objects, ids);
      return "passes";
    } catch (const domain::AppError& error) {
      return error.message();
    }
  }
  /// The scope's catalogue; a refusal fails the test with its message.
  Catalog build(const Ids& ids = std::nullopt) {
    try {
      return store::export_scope(db, objects, ids);
    } catch (const domain::AppError& error) {
      // The failure is recorded without ending the test, which then goes on with an empty
      // catalogue.
      ADD_FAILURE() << error.message();
      return {};
    }
  }
  // The result refers into the catalogue passed in, so that catalogue must be a named object that
  // outlives it.
  static const reference_protocol::Document& in(const Catalog& catalog, const std::string& id) {
    const auto found = std::ranges::find(catalog.documents, id, &reference_protocol::Document::id);
    EXPECT_NE(found, catalog.documents.end()) << id;
    return *found;
  }

  sqlite::Connection db = startup::open_database(":memory:");
  // Must precede objects, whose initialiser takes its path from this folder.
  storage_test::ScratchDir folder;
  std::filesystem::path objects = folder.path() / "reference-objects";
  // The padding alone is 5000 bytes and the PDF structure adds more, so the tests compare with
  // pdf_.size() rather than a fixed number.
  std::string pdf_ = pdf(1, 5000);
};

TEST_F(PublicationScope, NothingInstalledGivesAFreshCatalogueAndRefusesAnySelection) {
  const Catalog built = build();
  EXPECT_EQ(built.schema_version, 2u);
  // The next version is the installed one plus one: 1 when nothing is installed, 8 over version 7
  // in the tests below.
  EXPECT_EQ(built.library_version, 1u);
  EXPECT_EQ(built.library_id, "com.corvantile.studio.references");
  EXPECT_TRUE(built.documents.empty() && built.categories.empty() && built.relations.empty() &&
              built.withdrawals.empty() && built.purges.empty() && !built.ns1 && !built.restores_version);
  const common::Timestamp published = *common::parse_rfc3339(built.published_at);
  const common::Timestamp expires = *common::parse_rfc3339(built.expires_at);
  // 2,592,000 seconds are 30 days of 86,400 seconds.
  EXPECT_EQ(expires.seconds - published.seconds, std::chrono::seconds(2'592'000));
  EXPECT_EQ(expires.nanoseconds, published.nanoseconds);
  // An empty selection is not the same as no selection: without an installed catalogue it is
  // refused too, and with this message rather than the one about an empty selection.
  for (const Ids& ids : {Ids(std::vector<std::string>{}), Ids(std::vector<std::string>{"loc-1"})})
    EXPECT_EQ(refusal(ids), "Actualisez le catalogue signé avant de sélectionner une publication.");
}

TEST_F(PublicationScope, ALocalDraftReplacesItsOfficialNoticeAndKeepsWhatItLacks) {
  install(published(7));
  // The "draft-" prefix makes this row an amendment of the installed d-1 instead of a new
  // document.
  document("draft-d-1", "MT 2438");
  // Likewise amends e-1. The file has no official counterpart, so it is exported under a new
  // identifier, "file-fi-9".
  edition("draft-d-1", "draft-e-1", "fi-9", pdf_);
  document("draft-d-2", "IN 1235");  // live again: its withdrawal goes
  const Catalog built = build();
  EXPECT_EQ(built.library_version, 8u);
  const auto& amended = in(built, "d-1");
  EXPECT_EQ(amended.title, "Titre local");
  EXPECT_EQ(amended.author.id, "editor-u");
  ASSERT_EQ(amended.editions.size(), 2u) << "e-2, which the draft lacks, stays";
  EXPECT_EQ(amended.editions[0].id, "e-1");
  std::vector<std::string> files, validations;
  for (const auto& file : amended.editions[0].files) files.push_back(file.id);
  for (const auto& validation : amended.editions[0].validations) validations.push_back(validation.id);
  EXPECT_EQ(files, (std::vector<std::string>{"file-fi-9", "f-1"})) << "the published file after the local one";
  // The draft has no validation rows, so both come from the installed edition.
  EXPECT_EQ(validations, (std::vector<std::string>{"v-1", "v-2"}));
  EXPECT_EQ(amended.editions[0].files[0].size, pdf_.size());
  EXPECT_TRUE(built.withdrawals.empty()) << "d-2 is live locally: even the service's withdrawal goes";

  const json summary = store::summary(db, built);
  // Both drafts amend installed documents, so they count as changed metadata and not as additions.
  EXPECT_EQ(summary["metadata"], (json{"MT 2438", "IN 1235"})) << summary.dump();
  // Edition e-1 was installed already, so replacing its content does not list it as new.
  EXPECT_EQ(summary["editions"], json::array());
  // Only the local PDF adds to the size; the files kept from the installed catalogue are not
  // counted again.
  EXPECT_EQ(summary["bytes"], pdf_.size());
  EXPECT_EQ(summary["baseVersion"], 7);
}

TEST_F(PublicationScope, RemovedDocumentsAreWithdrawnOnceOrLeftOut) {
  Catalog installed = published(7);
  // With the fixture's own withdrawal removed, the one found below can only come from this export.
  installed.withdrawals.clear();
  install(installed);
  document("draft-d-1", "MT 2438", true);
  document("loc-gone", "XX 1", true);  // archived before it was ever published
  document("loc-deleted", "XX 2");
  // This row is not archived; its deletion shows only in the history entry, which the export has
  // to consult.
  db.execute("INSERT INTO reference_history VALUES('h-1','loc-deleted','u','deleteDocument','{}','{}','t')");
  db.execute("INSERT INTO reference_relations VALUES('rel-1','loc-gone','draft-d-1',NULL,NULL,'associated','p','q',"
             "'','u','t')");
  const Catalog built = build();
  ASSERT_EQ(built.withdrawals.size(), 1u);
  EXPECT_EQ(built.withdrawals[0].document_id, "d-1");
  EXPECT_EQ(built.withdrawals[0].reason, "Retrait explicite depuis les brouillons administrateur");
  EXPECT_EQ(built.withdrawals[0].withdrawn_at, built.published_at);
  // The two installed documents remain, d-1 included: a withdrawal is recorded beside the document
  // and does not remove it.
  EXPECT_EQ(built.documents.size(), 2u) << "neither unpublished removed document is exported";
  EXPECT_EQ(built.relations, installed.relations) << "a relation to a document left out is dropped silently";

  // Once the withdrawal is published, the next preparation adds none.
  install(built);
  // The comparison covers withdrawn_at as well, so the existing withdrawal must keep its first
  // date instead of being dated again.
  EXPECT_EQ(build().withdrawals, built.withdrawals);
}

TEST_F(PublicationScope, LocalRelationsReplaceTheirOwnAndLinkToOfficialDocuments) {
  install(published(7));
  document("loc-new", "XX 9");
  edition("loc-new", "loc-ed", "loc-file", pdf_);
  // Joins a local source to an official target and one of its editions. Neither target has a local
  // row, so both must resolve through the installed payload.
  db.execute("INSERT INTO reference_relations VALUES('rel-1','loc-new','official-d-1',NULL,'official-e-1','amends',"
             "'Note','q','§ 2','u','2024-05-01T08:00:00Z')");
  const Catalog built = build();
  ASSERT_EQ(built.relations.size(), 2u);
  EXPECT_EQ(built.relations[0].id, "r-1") << "the official relation stays";
  EXPECT_EQ(built.relations[1].id, "relation-rel-1");
  EXPECT_EQ(built.relations[1].source_id, "document-loc-new");
  // The "official-" prefix is removed for installed targets, whereas the local source above
  // received a "document-" prefix.
  EXPECT_EQ(built.relations[1].target_id, "d-1");
  EXPECT_EQ(built.relations[1].target_edition_id, "e-1");
  // The display name is put together from the user row that reset inserts.
  EXPECT_EQ(built.relations[1].author.display_name, "Anne Martin");
}

TEST_F(PublicationScope, ASelectionChangesOnlyTheChosenDocuments) {
  install(published(7));
  // Changes the title of d-1 without being selected, so any leak of this draft would break the
  // equality checked below.
  document("draft-d-1", "MT 2438");
  document("loc-new", "XX 9");
  edition("loc-new", "loc-ed", "loc-file", pdf_);
  // The parent exists only in the installed catalogue. The new category is not selected itself; it
  // follows because the chosen document is classified under it.
  db.execute("INSERT INTO reference_categories(id,parent_id,name,kind) VALUES('loc-cat','official-c-root','Local',"
             "'family')");
  db.execute("INSERT INTO reference_classification VALUES('loc-new','loc-cat')");
  const Catalog chosen = build(std::vector<std::string>{"loc-new"});
  const Catalog installed = published(7);
  EXPECT_EQ(chosen.library_version, 8u);
  // Two installed documents plus the chosen one.
  ASSERT_EQ(chosen.documents.size(), 3u);
  EXPECT_EQ(in(chosen, "d-1"), in(installed, "d-1")) << "the draft of d-1 was not chosen";
  EXPECT_EQ(chosen.categories.back().id, "category-loc-cat");
  EXPECT_EQ(chosen.categories.size(), installed.categories.size() + 1) << "its parent was installed already";

  // Choosing an official document leaves it as installed.
  const Catalog official = build(std::vector<std::string>{"official-d-2"});
  EXPECT_EQ(official.documents, installed.documents);
}

TEST_F(PublicationScope, EveryRefusalEndsThePreparation) {
  struct Case {
    const char* name;
    const char* sql;  // run on the fixture before the export
    bool purge;       // the installed catalogue purges d-1
    Ids ids;
    const char* refusal;
  };
  std::vector<std::string> many;
  // The identifiers are distinct and no row holds them, yet the expected message is about the
  // selection and not about an absent document: its size is checked first.
  for (int i = 0; i < 101; ++i) many.push_back("loc-" + std::to_string(i));
  // Each case spoils one thing in an export that would otherwise be accepted. "One document twice"
  // uses two different identifiers that both mean d-1, so duplicates must be found after the
  // prefixes are resolved. The shared category case selects a document whose draft category
  // renames the installed c-root, which other documents may use.
  const Case cases[] = {
      {"no author", "UPDATE reference_documents SET updated_by=NULL", false, std::nullopt,
       "Provenance éditoriale absente"},
      {"no validation actor",
       "INSERT INTO reference_validations VALUES('val-1','draft-e-1',1,1,'approved','Tout',NULL,'t')", false,
       std::nullopt, "Provenance éditoriale absente"},
      {"purged identifier", "", true, std::nullopt,
       "La notice MT 2438 correspond à un référentiel supprimé définitivement du catalogue. Son ancien identifiant "
       "ne peut pas être republié. Le PDF local est conservé."},
      {"unreadable aliases", "UPDATE reference_documents SET aliases_json='[1'", false, std::nullopt,
       "Stockage documentaire indisponible : vérifiez l’espace disque et les permissions."},
      {"one document twice", "", false, std::vector<std::string>{"official-d-1", "draft-d-1"},
       "Sélection documentaire vide, dupliquée ou trop grande."},
      {"101 documents", "", false, many, "Sélection documentaire vide, dupliquée ou trop grande."},
      {"empty selection", "", false, std::vector<std::string>{}, "Sélection documentaire vide, dupliquée ou trop grande."},
      {"absent document", "", false, std::vector<std::string>{"loc-absent"}, "Document sélectionné absent du différentiel."},
      {"shared category renamed",
       "INSERT INTO reference_categories(id,parent_id,name,kind) VALUES('draft-c-root',NULL,'Autre nom','domain');"
       "INSERT INTO reference_classification VALUES('draft-d-1','draft-c-root')",
       false, std::vector<std::string>{"draft-d-1"},
       "La sélection modifierait une catégorie partagée. Revoyez sa publication séparément."},
      {"altered object", "", false, std::nullopt, "Intégrité du document non vérifiée. Ouverture refusée."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a new database and an empty object folder, so one case's damage cannot cause
    // the next refusal.
    reset();
    Catalog installed = published(7);
    if (c.purge) {
      // Moves d-1 from the documents to the purges, while the draft inserted below still amends
      // it.
      installed.documents.erase(installed.documents.begin());
      installed.relations.clear();
      installed.categories.erase(installed.categories.begin());
      installed.purges = {{"d-1", {{"f-1", std::string(64, 'a')}, {"f-2", std::string(64, 'b')}}, "2024-03-01T00:00:00Z"}};
    }
    install(installed);
    document("draft-d-1", "MT 2438");
    edition("draft-d-1", "draft-e-1", "fi-9", pdf_);
    if (std::string(c.name) == "altered object") {
      // The path follows the store's naming, the digest of the content followed by ".pdf".
      const std::filesystem::path object = objects / (common::sha256_hex(pdf_) + ".pdf");
      // Write permission is added first, so the append also works on an object that is stored
      // read-only.
      std::filesystem::permissions(object, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      // One extra byte is enough to change the digest while the name stays. The temporary stream
      // closes at the end of the statement, so the byte is on disk before the export reads it.
      std::ofstream(object, std::ios::binary | std::ios::app) << "x";
    }
    if (*c.sql != '\0') {
      // Runs after the document and edition rows exist, because the statements update or refer to
      // them. sqlite3_exec runs all statements in the string, and the category case has two.
      sqlite3_exec(db.handle(), c.sql, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(refusal(c.ids), c.refusal);
  }
}

TEST(PublicationSummary, ComparesNoticesEditionsBytesAndNs1WithTheInstalledCatalogue) {
  const Catalog installed = published(3);
  Catalog built = installed;
  built.library_version = 4;
  built.documents[0].editions.push_back(built.documents[0].editions[0]);
  // Taken after push_back, which may move the editions and would invalidate an earlier reference.
  auto& added_edition = built.documents[0].editions.back();
  added_edition.id = "e-9";
  added_edition.label = "C";
  // The first file has a new digest and counts for 700 bytes. The second repeats an installed
  // digest under another identifier and name, so it adds nothing: content decides, not the
  // identifier.
  added_edition.files = {{"f-9", std::string(64, 'd'), 700, 1, "c.pdf", "document"},
                         {"f-8", std::string(64, 'c'), 3000, 5, "Autre.pdf", "document"}};  // installed under d-2
  built.documents[1].title = "Nouveau titre";
  // Copied after the title change, then given its own identifiers and number so that it counts as
  // a new document.
  reference_protocol::Document fresh = built.documents[1];
  fresh.id = "d-3";
  fresh.number = "XX 3";
  fresh.editions[0].id = "e-31";
  // Counted by digest, the PDF shared with f-9 adds 700 bytes once, not 1400.
  fresh.editions[0].files = {{"f-31", std::string(64, 'd'), 700, 1, "c.pdf", "document"}};  // the same PDF as f-9
  built.documents.push_back(fresh);
  // The active version names none of the versions listed, so the summary reports a change but 0
  // rows.
  built.ns1 = reference_protocol::Ns1Library{"ns1-missing", {ns1_version("ns1-v1")}};

  const json summary = store::summary(installed, built);
  // The objects of this JSON type keep their keys sorted, so comparing the dumps does not depend
  // on the order in which members were set.
  EXPECT_EQ(summary.dump(),
            json({{"added", {"XX 3"}}, {"baseVersion", 3}, {"bytes", 700},
                  {"editions", {"MT 2438 \u00b7 C"}}, {"metadata", {"MT 2438", "IN 1235"}}, {"ns1Changed", true},
                  {"ns1Rows", 0}, {"withdrawals", {{{"documentId", "d-2"}, {"reason", "Remplacé"},
                                                    {"withdrawnAt", "2024-02-03T00:00:00Z"}}}}})
                .dump());

  // Against nothing installed every document is new and every distinct PDF counted.
  const json fresh_summary = store::summary(std::nullopt, built);
  EXPECT_EQ(fresh_summary["added"], (json{"MT 2438", "IN 1235", "XX 3"}));
  // The total is 6700: the 700 bytes shared by f-9 and f-31 count once, and so do the 3000 bytes
  // shared by f-8 and the file of d-2.
  EXPECT_EQ(fresh_summary["bytes"], 1000 + 2000 + 700 + 3000);
  // A metadata change needs an installed counterpart to compare with, and here there is none.
  EXPECT_EQ(fresh_summary["metadata"], json::array());

  // The active NS1 version named: its rows; the same library installed: no change.
  Catalog with_ns1 = installed;
  with_ns1.ns1 = reference_protocol::Ns1Library{"ns1-v1", {ns1_version("ns1-v1")}};
  // An exact copy, so the rows are reported for the active version even though nothing changed.
  Catalog rebuilt = with_ns1;
  EXPECT_EQ(store::summary(with_ns1, rebuilt)["ns1Rows"], 3);
  EXPECT_EQ(store::summary(with_ns1, rebuilt)["ns1Changed"], false);
  rebuilt.ns1->active_version.reset();
  EXPECT_EQ(store::summary(with_ns1, rebuilt)["ns1Changed"], true) << "same versions, another active one";
}

}  // namespace publication_scope_test
