// Attaching a chosen PDF to a local edition, and the adoption of unlinked
// local file rows into documents and editions.
#include "references/attach.hpp"

#include "references/object_store.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"
#include "tests/references/pdf_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace attach_test {

namespace fs = std::filesystem;
using domain::ErrorKind;
using nlohmann::json;
using references_testing::refusal_of;
using Refusal = std::pair<ErrorKind, std::string>;

class Attach : public testing::Test, protected references_testing::Library {
 protected:
  Attach() : objects_(scratch_.path() / "reference-objects") {
    user("tech", "Paul", "Durand", "technician");
    document("doc", "IN 1");
    edition("ed", "doc", "2", false, R"({"versionDate":"2024-05-02"})");
    document("doc2", "IN 2");
    edition("ed2", "doc2", "1");
    edition("official-ed", "doc", "9", true);
  }

  fs::path chosen(const std::string& name, const std::string& bytes) {
    const fs::path path = scratch_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  json attach(const std::string& edition, std::int64_t revision, const fs::path& path, bool reuse = true,
              const domain::User* by = nullptr) {
    return references::catalog::attach(db, objects_, by ? *by : admin_, edition, revision, path, reuse);
  }
  std::int64_t count(const std::string& sql) { return db.query_int(sql); }
  std::size_t objects() {
    std::error_code error;
    if (!fs::exists(objects_, error)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(objects_), fs::directory_iterator()));
  }

  const domain::User admin_{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  const domain::User tech_{"tech", "Paul", "Durand", "tech", domain::Role::technician, std::nullopt};
  storage_test::ScratchDir scratch_;
  fs::path objects_;
};

TEST_F(Attach, RecordsTheFileLinkRevisionApprovalAndJournal) {
  const std::string pdf = references_testing::pdf(3, 10);
  const json answer = attach("ed", 1, chosen("IN 1 v2.pdf", pdf));
  const std::string digest = references::checksum(storage_test::bytes_of(pdf));
  EXPECT_EQ(answer["sha256"], digest);
  const std::string file = answer["id"];
  EXPECT_EQ(db.query_optional_text("SELECT number||'|'||title||'|'||version||'|'||version_date||'|'||kind||'|'||"
                                   "category||'|'||pages||'|'||original_name||'|'||notes||'|'||created_by "
                                   "FROM reference_files WHERE id=?1",
                                   file),
            "IN 1|Titre|2|2024-05-02|document||3|IN 1 v2.pdf||admin");
  EXPECT_EQ(count("SELECT count(*) FROM reference_edition_files WHERE edition_id='ed'"), 1);
  EXPECT_EQ(count("SELECT revision FROM reference_editions WHERE id='ed'"), 2);
  EXPECT_EQ(db.query_optional_text("SELECT edition_revision||'|'||document_revision||'|'||decision||'|'||scope||'|'||"
                                   "actor_id FROM reference_validations"),
            "2|1|approved|Import administrateur|admin");
  EXPECT_EQ(db.query_optional_text("SELECT operation||'|'||document_id||'|'||before_json FROM reference_history"),
            "file_attached|doc|null");
  EXPECT_EQ(json::parse(*db.query_optional_text("SELECT after_json FROM reference_history")),
            (json{{"edition", "ed"}, {"file", file}, {"originalName", "IN 1 v2.pdf"}, {"sha256", digest}}));
  EXPECT_TRUE(fs::is_regular_file(objects_ / (digest + ".pdf")));

  // The screen read revision 1 before: the edition has moved on since.
  EXPECT_EQ(refusal_of([&] { attach("ed", 1, chosen("autre.pdf", references_testing::pdf(1, 5))); }),
            Refusal(ErrorKind::Validation,
                    "Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer."));
}

TEST_F(Attach, TheSameContentIsStoredOnceAndReusedOnlyWhenConfirmed) {
  const fs::path pdf = chosen("commun.pdf", references_testing::pdf(2, 10));
  const std::string file = attach("ed", 1, pdf)["id"];
  EXPECT_EQ(refusal_of([&] { attach("ed2", 1, pdf, false); }),
            Refusal(ErrorKind::Validation,
                    "Ce contenu est déjà conservé. Cochez Réutiliser le fichier identique pour confirmer."));
  EXPECT_EQ(attach("ed2", 1, pdf)["id"], file);
  EXPECT_EQ(count("SELECT count(*) FROM reference_files"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM reference_edition_files"), 2);
  EXPECT_EQ(objects(), 1u);
  // Another content under a stored name is refused, confirmed or not.
  const fs::path other = chosen("commun.pdf", references_testing::pdf(2, 11));
  for (const bool reuse : {true, false})
    EXPECT_EQ(refusal_of([&] { attach("ed2", 2, other, reuse); }),
              Refusal(ErrorKind::Validation,
                      "Même nom, contenu différent : renommez explicitement le nouveau fichier. Aucun écrasement."));
}

TEST_F(Attach, RefusalsComeBeforeAnythingIsWritten) {
  const fs::path pdf = chosen("notice.pdf", references_testing::pdf(1, 1));
  const fs::path missing = scratch_.path() / "absent.pdf";
  const fs::path nameless = chosen("\xff\xfe.pdf", references_testing::pdf(1, 1));
  const struct {
    std::string edition;
    std::int64_t revision;
    fs::path path;
    const domain::User* by;
    Refusal refusal;
  } cases[] = {
      {"ed", 1, pdf, &tech_, {ErrorKind::Forbidden, "Gestion documentaire réservée aux administrateurs."}},
      // Official editions are refused before the file is read (it is missing here).
      {"official-ed", 1, missing, &admin_, {ErrorKind::Validation, "Édition officielle en lecture seule."}},
      {"absent", 1, pdf, &admin_, {ErrorKind::Validation, "Notice ou édition introuvable."}},
      {"ed", 0, pdf, &admin_,
       {ErrorKind::Validation, "Cette notice a été modifiée entre-temps. Rechargez-la avant d’enregistrer."}},
      {"ed", 1, missing, &admin_,
       {ErrorKind::Storage, "Impossible de lire ou conserver le fichier local. Vérifiez son accès."}},
      {"ed", 1, chosen("faux.pdf", "%PDF-1.4 pas un PDF"), &admin_, {ErrorKind::Validation, "any"}},
      {"ed", 1, nameless, &admin_, {ErrorKind::Validation, "Nom de fichier invalide."}},
  };
  for (const auto& c : cases) {
    const Refusal refusal = refusal_of([&] { attach(c.edition, c.revision, c.path, true, c.by); });
    EXPECT_EQ(refusal.first, c.refusal.first) << c.edition << " " << c.path;
    EXPECT_NE(refusal.second, "none") << c.path;
    if (c.refusal.second != "any") {
      EXPECT_EQ(refusal.second, c.refusal.second) << c.path;
    }
  }
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM reference_files)+(SELECT count(*) FROM reference_history)+"
                  "(SELECT count(*) FROM reference_validations)+(SELECT sum(revision) FROM reference_editions)"),
            3);
  EXPECT_EQ(objects(), 0u);
}

TEST_F(Attach, AFailedTransactionLeavesNoRowAndNoObject) {
  db.execute("CREATE TEMP TRIGGER refuse_journal BEFORE INSERT ON reference_history BEGIN "
             "SELECT RAISE(ABORT,'refused'); END");
  fs::create_directories(objects_);
  std::ofstream(objects_ / "0123.tmp") << "left over";
  EXPECT_EQ(refusal_of([&] { attach("ed", 1, chosen("notice.pdf", references_testing::pdf(1, 3))); }),
            Refusal(ErrorKind::Storage, "Impossible d’effectuer cette opération. Réessayez."));
  EXPECT_EQ(count("SELECT count(*) FROM reference_files"), 0);
  EXPECT_EQ(count("SELECT revision FROM reference_editions WHERE id='ed'"), 1);
  EXPECT_EQ(objects(), 0u);  // the object and the leftover temporary file both went
}

class Adopt : public testing::Test, protected references_testing::Library {
 protected:
  void orphan(const std::string& id, const std::string& number, const std::string& version,
              const std::string& category) {
    db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
               "original_name,notes,created_by,created_at) VALUES (?1,?2,'Titre',?3,'2024-03-01','document',?4,2,?5,"
               "?1,'vue','admin','2024-06-01T10:00:00Z')",
               id, number, version, category, std::string(63, 'a') + id.back());
  }
  std::int64_t count(const std::string& sql) { return db.query_int(sql); }
  std::int64_t rows() {
    return count("SELECT (SELECT count(*) FROM reference_documents)+(SELECT count(*) FROM reference_editions)+"
                 "(SELECT count(*) FROM reference_edition_files)+(SELECT count(*) FROM reference_categories)+"
                 "(SELECT count(*) FROM reference_classification)");
  }
};

TEST_F(Adopt, FilesOrphansIntoOneDocumentAndEditionWithTheFirstCategory) {
  document("doc", "IN 1");
  edition("ed", "doc", "1");
  file("linked", std::string(64, 'b'), "ed", false, "IN 1");
  file("official-loose", std::string(64, 'c'), std::nullopt, true, "IN 2");
  const std::int64_t before = rows();
  references::catalog::adopt(db);
  EXPECT_EQ(rows(), before) << "no local orphan, nothing written";

  orphan("f1", "IN 9", "3", "Signaux");
  orphan("f2", "IN 9", "3", "Voie");
  references::catalog::adopt(db);
  EXPECT_EQ(db.query_optional_text("SELECT group_concat(id||':'||number||':'||created_by||':'||created_at) "
                                   "FROM reference_documents WHERE id NOT IN ('doc')"),
            "f1:IN 9:admin:2024-06-01T10:00:00Z");
  EXPECT_EQ(db.query_optional_text("SELECT group_concat(edition_id||'>'||file_id) FROM "
                                   "(SELECT * FROM reference_edition_files WHERE edition_id<>'ed' ORDER BY file_id)"),
            "f1>f1,f1>f2");
  EXPECT_EQ(db.query_optional_text("SELECT metadata_json FROM reference_editions WHERE id='f1'"),
            R"({"coverVersion":"3","nature":"document","notes":"vue","provenance":"Catalogue local importé",)"
            R"("versionDate":"2024-03-01"})");
  // The second file's category is not filed: its document already existed.
  EXPECT_EQ(db.query_optional_text("SELECT group_concat(c.name||':'||c.kind||':'||x.document_id) FROM "
                                   "reference_categories c JOIN reference_classification x ON x.category_id=c.id"),
            "Signaux:tag:f1");
  EXPECT_EQ(count("SELECT count(*) FROM reference_categories"), 1);
}

TEST_F(Adopt, JoinsTheLiveDocumentOfItsNumberAndKindAndItsEditionOfItsVersion) {
  document("gone", "IN 5");
  edition("gone-ed", "gone", "1");
  file("gone-file", std::string(64, 'd'), "gone-ed", false, "IN 5");
  delete_document("gone");
  document("live", "IN 6");
  edition("live-ed", "live", "2");
  file("live-file", std::string(64, 'e'), "live-ed", false, "IN 6");
  db.execute("INSERT INTO reference_categories (id,name,kind) VALUES ('tag-1','Signaux','tag')");
  orphan("f5", "IN 5", "1", "Signaux");
  orphan("f6", "IN 6", "2", "Signaux");
  references::catalog::adopt(db);
  EXPECT_EQ(db.query_optional_text("SELECT document_id FROM reference_editions e JOIN reference_edition_files x ON "
                                   "x.edition_id=e.id WHERE x.file_id='f5'"),
            "f5");  // never the deleted document
  EXPECT_EQ(db.query_optional_text("SELECT edition_id FROM reference_edition_files WHERE file_id='f6'"), "live-ed");
  EXPECT_EQ(db.query_optional_text("SELECT group_concat(document_id||'>'||category_id) FROM reference_classification"),
            "f5>tag-1");  // the existing tag, for the new document only
}

}  // namespace attach_test
