// The file rows as the reading commands give them: the withdrawn status,
// the published flag against an installed catalogue, the two row sources
// of the list and its filter.
#include "references/reading.hpp"

#include "common/record.hpp"
#include "reference_protocol/catalog.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

namespace reading_test {

using domain::ErrorKind;
using references_testing::refusal_of;

// A SHA-256 digest in hex is 64 characters long. The catalogue built by install carries digest_a,
// so files seeded with digest_b never match it.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

class FileRows : public testing::Test, protected references_testing::Library {
 protected:
  // A catalogue publishing "official-f" under the edition labels given.
  void install(const std::vector<std::string>& labels, bool withdrawn = false) {
    reference_protocol::Catalog catalog;
    catalog.schema_version = 1;
    reference_protocol::Document document;
    document.id = "d";
    // Each label becomes its own edition holding the same file id and digest. The ids "d", "e1"
    // and "f" differ from the database rows' "official-d", "official-e1" and "official-f", so a
    // match cannot rest on ids; the digest and the edition label are what both sides share.
    for (const std::string& label : labels) {
      reference_protocol::Edition edition;
      edition.id = "e" + label;
      edition.label = label;
      reference_protocol::File file;
      file.id = "f";
      file.sha256 = digest_a;
      file.kind = "document";
      edition.files.push_back(file);
      document.editions.push_back(edition);
    }
    catalog.documents.push_back(document);
    // The withdrawn document keeps its editions and files in the catalogue, so only the withdrawal
    // entry can change the outcome.
    if (withdrawn) catalog.withdrawals.push_back({"d", "abrogé", "2024-01-01T00:00:00Z"});
    // The pointer and the size come from two separate to_text calls. Both temporaries last until
    // the end of the full expression, so the bytes stay valid while execute runs.
    db.execute("UPDATE reference_remote_state SET installed_version=1,installed_payload=?1 WHERE id=1",
               std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(common::to_text(catalog).data()),
                                             common::to_text(catalog).size()));
  }

  // Gives each row as "id@version" in list order, so comparing the result checks order and
  // repeated files as well as membership.
  std::vector<std::string> listed(std::string_view query = "") {
    std::vector<std::string> ids;
    for (const references::Reference& row : references::list(db, query)) ids.push_back(row.id + "@" + row.version);
    return ids;
  }
};

TEST_F(FileRows, GetTellsWithdrawnFilesWhateverMadeThemSo) {
  // Each key serves as the document id and as the suffix of its edition and file ids. The
  // "deleted" step is empty because that document is removed through the fixture after the loop.
  const std::vector<std::pair<std::string, std::function<void(sqlite::Connection&)>>> causes = {
      {"archived", [](sqlite::Connection& store) { store.execute("UPDATE reference_documents SET archived=1 WHERE id='archived'"); }},
      {"withdrawn", [](sqlite::Connection& store) {
         // The withdrawal is recorded in a separate table and leaves the document row itself
         // untouched.
         store.execute("INSERT INTO reference_remote_withdrawals (document_id,reason,withdrawn_at,library_version) "
                    "VALUES ('withdrawn','r','t',1)");
       }},
      {"deleted", [](sqlite::Connection&) {}},
  };
  for (const auto& [id, cause] : causes) {
    document(id, "N " + id);
    edition("e-" + id, id, "1");
    file("f-" + id, digest_a, "e-" + id, false, "N " + id);
    cause(db);
  }
  delete_document("deleted");
  for (const auto& [id, cause] : causes) {
    const references::Reference row = references::get(db, "f-" + id);
    EXPECT_EQ(row.status, "withdrawn") << id;
    EXPECT_FALSE(row.published) << id;
  }
  // A file given no edition has no document that could withdraw it, so it serves as the contrast
  // case.
  file("loose", digest_b);
  EXPECT_EQ(references::get(db, "loose").status, "pending_review");
  EXPECT_EQ(refusal_of([&] { references::get(db, "absent"); }),
            std::pair(ErrorKind::Validation, std::string("Référence historique introuvable.")));
  // The list still gives the archived file its stored status.
  for (const references::Reference& row : references::list(db, "N archived")) EXPECT_EQ(row.status, "pending_review");
}

TEST_F(FileRows, ListTakesLocalFilesOnlyWhileNoCatalogueIsInstalled) {
  file("loose", digest_b, {}, false, "B");
  document("gone", "C");
  edition("e-gone", "gone", "1");
  // This file's document is deleted next, so it must be missing from the list even before a
  // catalogue is installed.
  file("of-deleted", digest_b, "e-gone", false, "C", "2");
  delete_document("gone");
  document("official-d", "A", true);
  edition("official-e1", "official-d", "1", true, R"({"versionDate":"2023-05-01"})");
  edition("official-e2", "official-d", "2", true);
  file("official-f", digest_a, "official-e1", true);
  // Linking the file to a second edition makes the list give it twice, once per edition label:
  // "official-f@2" and "official-f@1".
  db.execute("INSERT INTO reference_edition_files VALUES ('official-e2','official-f')");

  EXPECT_EQ(listed(), (std::vector<std::string>{"official-f@2", "official-f@1", "loose@1"}));
  const std::vector<references::Reference> rows = references::list(db, "");
  EXPECT_EQ(rows[1].version_date, "2023-05-01");  // the edition's own date, when it has one
  EXPECT_EQ(rows[0].version_date, "2024-01-01");

  // Once a catalogue is installed, "loose" leaves the list, while both official rows stay,
  // including the one for label "2" that the catalogue lacks.
  install({"1"});
  EXPECT_EQ(listed(), (std::vector<std::string>{"official-f@2", "official-f@1"}));
  const std::vector<references::Reference> published = references::list(db, "");
  EXPECT_FALSE(published[0].published);  // listed by the catalogue under "1" only
  EXPECT_TRUE(published[1].published);
  // Reading by file id gives a single row, and here one published edition out of two is enough to
  // set the flag.
  EXPECT_TRUE(references::get(db, "official-f").published);
}

TEST_F(FileRows, ACatalogueThatWithdrawsTheDocumentPublishesNothingOfIt) {
  document("official-d", "A", true);
  edition("official-e1", "official-d", "1", true);
  file("official-f", digest_a, "official-e1", true);
  // Same label and digest as a file that would be published; the withdrawal alone makes the
  // difference.
  install({"1"}, true);
  EXPECT_FALSE(references::get(db, "official-f").published);
}

TEST_F(FileRows, AnInstalledPayloadThatNoLongerDecodesIsRefused) {
  file("loose", digest_b);
  // The file exists, so the refusal comes from reading the payload and not from a failed lookup.
  db.execute("UPDATE reference_remote_state SET installed_version=1,installed_payload=x'7b7d' WHERE id=1");
  EXPECT_EQ(refusal_of([&] { references::get(db, "loose"); }), std::pair(ErrorKind::Validation, std::string("Schéma JSON invalide")));
}

TEST_F(FileRows, ListFiltersOnTheTrimmedLowerCasedQuery) {
  // Written directly to give number, title, kind, category and notes distinct values, so that the
  // queries below can span several columns.
  db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
             "original_name,notes,created_by,created_at) VALUES "
             "('r','IG 33302','Signaux ÉLECTRIQUES','3','2024-01-01','rectificatif','Voie',2,?1,'r.pdf','note','admin','t')",
             digest_a);
  file("other", digest_b, {}, false, "MT 1");
  // A blank query trims to nothing and lists every row. "électriques" must find "ÉLECTRIQUES",
  // which needs lower-casing beyond ASCII; SQLite's built-in lower() handles ASCII only by
  // default.
  for (const auto& [query, expected] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"   ", {"r@3", "other@1"}},
           {"  ig 33302 SIGNAUX ", {"r@3"}},
           {"électriques", {"r@3"}},
           {"3 voie rectificatif note", {"r@3"}},
           {"introuvable", {}}})
    EXPECT_EQ(listed(query), expected) << query;
  // The limit is inclusive: 200 characters are searched and match nothing, 201 are refused.
  EXPECT_EQ(listed(std::string(200, 'x')), std::vector<std::string>{});
  EXPECT_EQ(refusal_of([&] { references::list(db, std::string(201, 'x')); }),
            std::pair(ErrorKind::Validation, std::string("La recherche est limitée à 200 caractères.")));
}

}  // namespace reading_test
