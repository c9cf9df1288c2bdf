// Archiving a request's PDF and reading it back: a revision and its lines
// frozen once, one export row per archive, the audit event, the refusals
// that leave every table as it was, and the digest check on read-back.
#include "ns1/archive.hpp"
#include "tests/ns1/library.hpp"

#include "common/hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ns1_archive_test {

using namespace ns1_testing;
using nlohmann::json;

// Archives a saved request directly through ns1::archive_request and reads the stored PDF back
// through ns1::archived_export. The constructor publishes a catalogue of three rows and saves a
// request with one line per row, and the tests start from that state. Successful exports are
// checked by querying the revision, line, export and audit tables. Refused ones go through
// refused_archive, which compares a dump of the database taken before and after the call.
class Archive : public Library {
 protected:
  Archive() {
    published(3);
    // The row ids come from the published catalogue, so they are looked up by marker; rows_[0]
    // holds the id of marker "1", and a missing row would fail at the dereference.
    for (const char* marker : {"1", "2", "3"})
      rows_.push_back(*db.query_optional_text("SELECT id FROM ns1_rows WHERE marker=?1", std::string(marker)));
    ns1::Request made = request(3);
    made.revision = 0;
    // The lines must name rows that exist in the published version, otherwise the strict check of
    // a final export could not pass.
    for (std::size_t i = 0; i < 3; ++i) made.lines[i].row_id = rows_[i];
    request_ = change(technician, "save_request", value_of(made))["id"];
  }
  // Returns the kind and message of the refusal, after checking that the failed call left the dump
  // unchanged. The dump is taken just before the call, so a test may alter tables between two
  // refusals.
  std::pair<domain::ErrorKind, std::string> refused_archive(const domain::User& user, const std::string& id,
                                                            bool draft) {
    const auto before = dump(db);
    const auto refusal = test_refusals::refusal_of([&] {
      try {
        // This call does not go through change, so a storage failure arrives as a raw
        // sqlite::Error. Converting it to AppError lets the unknown request id be compared with
        // `storage` like the other refusals.
        ns1::archive_request(db, user, id, draft);
      } catch (const sqlite::Error& error) {
        throw domain::AppError::from(error);
      }
    });
    EXPECT_TRUE(dump(db) == before) << refusal.second;
    return refusal;
  }

  std::vector<std::string> rows_;
  std::string request_;
};

TEST_F(Archive, ARevisionIsFrozenOnceAndEachExportKept) {
  // The technician exports first and the admin second, on the same request revision. The single
  // frozen revision must therefore keep u-tech as its actor, while the two exports get different
  // ids.
  const ns1::Archived draft = ns1::archive_request(db, technician, request_, true);
  EXPECT_TRUE(draft.pdf.starts_with("%PDF-"));
  const ns1::Archived final_copy = ns1::archive_request(db, admin, request_, false);
  EXPECT_NE(draft.id, final_copy.id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_request_revisions"), 1);
  EXPECT_EQ(db.query_optional_text("SELECT actor FROM ns1_request_revisions"), "u-tech");
  EXPECT_EQ(db.query_optional_text("SELECT payload FROM ns1_request_revisions"),
            db.query_optional_text("SELECT payload FROM ns1_requests"));
  sqlite::Statement lines =
      db.prepare("SELECT position,row_id,quantity,snapshot FROM ns1_request_lines ORDER BY position");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(lines.step());
    EXPECT_EQ(lines.column_int(0), i);
    EXPECT_EQ(lines.column_text(1), rows_[i]);
    EXPECT_EQ(lines.column_int(2), i + 1);
    const json snapshot = json::parse(lines.column_text(3));
    EXPECT_EQ(snapshot["row"]["cells"][2], std::to_string(i + 1));
    EXPECT_EQ(snapshot["sha"], source_sha);
  }
  EXPECT_FALSE(lines.step());
  sqlite::Statement exports =
      db.prepare("SELECT id,pdf,sha256,template,status FROM ns1_exports ORDER BY status");
  // "draft" sorts before "final", so ORDER BY status yields the exports in the order of this list,
  // whatever their ids are.
  for (const auto& [archived, status] : {std::pair(&draft, "draft"), {&final_copy, "final"}}) {
    ASSERT_TRUE(exports.step());
    EXPECT_EQ(exports.column_text(0), archived->id);
    const sqlite::Blob pdf = exports.column_blob(1);
    EXPECT_EQ(std::string(pdf.begin(), pdf.end()), archived->pdf);
    EXPECT_EQ(exports.column_text(2), common::sha256_hex(archived->pdf));
    EXPECT_EQ(exports.column_text(3), "ns1-a4-6");
    EXPECT_EQ(exports.column_text(4), status);
  }
  // The audit counts exports, not frozen revisions: two events stand beside one revision row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_events WHERE action='ns1_export_archived' AND entity_id='" + request_ +
                  "'"),
            2);

  // A new save raises the revision: the next export freezes it.
  json saved = json::parse(*db.query_optional_text("SELECT payload FROM ns1_requests"));
  saved["comment"] = "Deuxième envoi";
  change(technician, "save_request", saved);
  ns1::archive_request(db, technician, request_, true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_request_revisions"), 2);
  // The three lines of the first revision stay and the new revision adds its own three, hence 6.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_request_lines"), 6);
  change(technician, "delete_request", {{"id", request_}});
  EXPECT_NO_THROW(ns1::archive_request(db, technician, request_, true)) << "a deleted request may still be exported";
}

TEST_F(Archive, RefusalsWriteNothing) {
  json empty = json::parse(*db.query_optional_text("SELECT payload FROM ns1_requests"));
  // A blank id with revision 0 makes the save create a second request, leaving request_ intact.
  // Saving accepts an empty list of lines; archiving is what refuses it.
  empty["id"] = "";
  empty["revision"] = 0;
  empty["lines"] = json::array();
  const std::string without_lines = change(technician, "save_request", empty)["id"];

  EXPECT_EQ(refused_archive(technician, without_lines, true), validation("Ajoutez au moins une ligne"));
  EXPECT_EQ(refused_archive(reader, request_, true), forbidden("Consultation seule"));
  EXPECT_EQ(refused_archive(other_technician, request_, true), forbidden("Demande d’un autre utilisateur"));
  EXPECT_EQ(refused_archive(technician, "q-none", true), storage);
  // Copies the published version under a new id and makes it active without copying its rows. The
  // request's lines still name rows of the earlier version, which a final export refuses and a
  // draft accepts.
  db.execute("INSERT INTO ns1_versions SELECT 'v-next',catalog_id,edition_id,file_id,source_sha,source_snapshot,"
             "extraction_revision+10,'published',revision,payload,policy,created_by,created_at FROM ns1_versions");
  db.execute("UPDATE ns1_catalogs SET active_version='v-next'");
  EXPECT_EQ(refused_archive(technician, request_, false),
            validation("Catalogue modifié : migration explicite de la demande requise"))
      << "a final export checks its lines strictly";
  EXPECT_NO_THROW(ns1::archive_request(db, technician, request_, true)) << "a draft does not";
  // '[]' is valid JSON but no request object, so the refusal comes from decoding the payload
  // rather than from its syntax.
  db.execute("UPDATE ns1_requests SET payload='[]' WHERE id=?1", without_lines);
  EXPECT_EQ(refused_archive(technician, without_lines, true), validation("Données enregistrées illisibles"));
}

TEST_F(Archive, ReadBackToTheOwnerOrAnAdminWithItsDigest) {
  const ns1::Archived archived = ns1::archive_request(db, technician, request_, true);
  EXPECT_EQ(ns1::archived_export(db, technician, archived.id), archived.pdf);
  EXPECT_EQ(ns1::archived_export(db, other_admin, archived.id), archived.pdf);
  EXPECT_EQ(test_refusals::refusal_of([&] { ns1::archived_export(db, other_technician, archived.id); }),
            forbidden("Export privé"));
  // Called directly, the read-back lets the storage error through unconverted, so the raw type is
  // expected here.
  EXPECT_THROW(ns1::archived_export(db, technician, "e-none"), sqlite::Error);
  db.execute("CREATE TEMP TABLE altered AS SELECT * FROM ns1_exports");
  // Appending a character changes the PDF while its sha256 column is copied as it was. The id and
  // the owner stay the same too, so the technician passes the access check and the refusal comes
  // from the digest. The cast turns the concatenated text back into a blob.
  db.execute("UPDATE altered SET pdf=CAST(pdf||'x' AS BLOB)");
  db.execute("DELETE FROM ns1_exports");
  db.execute("INSERT INTO ns1_exports SELECT * FROM altered");
  EXPECT_EQ(test_refusals::refusal_of([&] { ns1::archived_export(db, technician, archived.id); }),
            validation("Empreinte de l’archive PDF invalide"));
}

}  // namespace ns1_archive_test
