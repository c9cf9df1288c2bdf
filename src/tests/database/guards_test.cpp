// The guard triggers of the last schema version: what each refuses, with its
// message, and the narrow cases in which a retained row may go.
#include "tests/database/fixture.hpp"

#include <gtest/gtest.h>

namespace guards_test {

using database_testing::apply_versions;
using database_testing::failure_of;

class Guards : public testing::Test {
 protected:
  void SetUp() override {
    apply_versions(db_, 60);
    db_.execute_batch("PRAGMA foreign_keys=ON");
  }

  // The error text of `sql` run on the seeded database, whose changes are
  // then undone.
  std::string attempt(const std::string& sql) {
    db_.execute_batch("SAVEPOINT attempt");
    const std::string failure = failure_of(db_, sql);
    db_.execute_batch("ROLLBACK TO attempt; RELEASE attempt");
    return failure;
  }

  sqlite::Connection db_ = sqlite::Connection::open(":memory:");
};

struct Refusal {
  const char* sql;
  const char* message;
};

// One statement per guard, each run where the guard must fire.
constexpr Refusal refusals[] = {
    {"UPDATE audit_events SET action='x' WHERE id='a-1'", "Append-only audit"},
    {"DELETE FROM audit_events WHERE id='a-3'", "Append-only audit"},
    {"UPDATE reference_files SET notes='x' WHERE id='f-2'", "Immutable reference version"},
    {"DELETE FROM reference_files WHERE id='f-2'", "Referenced file"},
    {"UPDATE ite_versions SET version=9 WHERE id='v-2'", "Immutable ITE version"},
    {"DELETE FROM ite_versions WHERE id='v-1'", "Retained history"},
    {"UPDATE document_artifacts SET locale='en-GB' WHERE id='da-1'", "Immutable published document"},
    {"DELETE FROM document_artifacts WHERE id='da-1'", "Retained history"},
    {"UPDATE reference_history SET operation='x'", "Immutable history"},
    {"DELETE FROM reference_history", "Immutable history"},
    {"UPDATE reference_validations SET scope='x' WHERE id='rv-1'", "Immutable validation"},
    {"DELETE FROM reference_validations WHERE id='rv-1'", "Immutable validation"},
    {"UPDATE reference_published_usages SET snapshot_json='[]'", "Immutable usage"},
    {"DELETE FROM reference_published_usages", "Retained history"},
    {"UPDATE reference_version_usages SET snapshot_json='[]'", "Immutable version usage"},
    {"DELETE FROM reference_version_usages", "Retained history"},
    {"UPDATE reference_rule_usages SET paragraph='x'", "Immutable declared rule source"},
    {"DELETE FROM reference_rule_usages", "Immutable declared rule source"},
    {"UPDATE ns1_exports SET status='draft'", "Immutable export"},
    {"UPDATE ns1_request_revisions SET payload='{}'", "Immutable request revision"},
    {"DELETE FROM ns1_request_revisions", "Retained history"},
    {"UPDATE ns1_request_lines SET quantity=4", "Immutable request line"},
    {"DELETE FROM ns1_request_lines", "Retained history"},
    {"UPDATE ns1_rows SET designation='x' WHERE id='nr-1'", "Immutable published row"},
    {"DELETE FROM ns1_rows WHERE id='nr-1'", "Retained row"},
    {"UPDATE ns1_versions SET revision=revision WHERE id='nv-1'", "Immutable published catalog"},
    {"DELETE FROM ns1_versions WHERE id='nv-1'", "Retained published source"},
    {"UPDATE reference_editions SET label='2023' WHERE id='e-1'", "Edition used by NS1 is immutable"},
    {"UPDATE reference_editions SET metadata_json='{\"coverVersion\":\"2023\"}' WHERE id='e-1'",
     "Edition used by NS1 is immutable"},
    {"DELETE FROM reference_edition_files WHERE edition_id='e-1' AND file_id='f-4'", "NS1 source file retained"},
    {"UPDATE ns1_catalogs SET active_version='nv-2'", "Published catalogue required"},
    {"UPDATE ns1_catalogs SET active_version='nv-missing'", "Published catalogue required"},
    {"UPDATE sync_outbox SET request_json='{}' WHERE operation_id='op-1'", "Immutable sync operation"},
    {"UPDATE sync_outbox SET base_json=NULL WHERE operation_id='op-2'", "Immutable sync operation"},
    {"DELETE FROM sync_outbox WHERE operation_id='op-3'", "Retained history"},
    {"UPDATE sync_receipt_history SET receipt_json='{}'", "Immutable receipt history"},
    {"DELETE FROM sync_receipt_history", "Retained history"},
};

TEST_F(Guards, EveryGuardAbortsWithItsMessage) {
  for (const Refusal& refusal : refusals) EXPECT_EQ(attempt(refusal.sql), refusal.message) << refusal.sql;
  // Nothing of a refused statement is applied.
  EXPECT_EQ(db_.query_int("SELECT count(*) FROM audit_events"), 3);
}

// What the conditional guards still let through.
TEST_F(Guards, ConditionalGuardsAllowTheirExceptions) {
  const char* allowed[] = {
      "UPDATE reference_editions SET metadata_json=json_set(metadata_json,'$.searchIndexes',json('[1]')), "
      "revision=revision+1, updated_at='t' WHERE id='e-1'",
      "UPDATE reference_editions SET label='x' WHERE id='f-1'",  // no NS1 version uses it
      "INSERT INTO reference_files SELECT 'f-x',number,title,'Z',version_date,kind,category,pages,sha256,"
      "original_name,notes,status,created_by,created_at FROM reference_files WHERE id='f-1'; "
      "DELETE FROM reference_files WHERE id='f-x'",
      "UPDATE ns1_versions SET revision=2 WHERE id='nv-2'",
      "INSERT INTO ns1_rows VALUES ('nr-2','nv-2',NULL,'k2','d','n','1','c','f','s','{}'); "
      "UPDATE ns1_rows SET designation='x' WHERE id='nr-2'",
      "UPDATE ns1_catalogs SET active_version=NULL",
      "UPDATE ns1_catalogs SET active_version='official-nv-1'",
      "DELETE FROM ns1_exports",
      "UPDATE sync_outbox SET status='accepted', receipt_json='{}' WHERE operation_id='op-3'",
      "INSERT INTO reference_remote_purges VALUES ('official-d-9',3,'{}'); "
      "DELETE FROM reference_validations WHERE id='official-rv-9'",
  };
  for (const char* sql : allowed) EXPECT_EQ(attempt(sql), "") << sql;
  // A purge order frees official decisions only.
  EXPECT_EQ(attempt("INSERT INTO reference_remote_purges VALUES ('d-1',3,'{}'); "
                    "DELETE FROM reference_validations WHERE id='rv-1'"),
            "Immutable validation");
  // A draft version stays while rows name it.
  EXPECT_EQ(attempt("INSERT INTO ns1_rows VALUES ('nr-2','nv-2',NULL,'k2','d','n','1','c','f','s','{}'); "
                    "DELETE FROM ns1_import_tokens; DELETE FROM ns1_versions WHERE id='nv-2'"),
            "Retained published source");
  EXPECT_EQ(attempt("DELETE FROM ns1_import_tokens; DELETE FROM ns1_versions WHERE id='nv-2'"), "");
}

// The rows of a tombstoned project may go, in the order the purge uses.
TEST_F(Guards, TombstoneReleasesTheHistoryOfItsProject) {
  const std::string version =
      "INSERT INTO ite_versions VALUES ('v-3','s-2',2,'{}','{}','u-admin','t'); DELETE FROM ite_versions WHERE id='v-3'";
  EXPECT_EQ(attempt(version), "Retained history");
  const std::string purge_p1 =
      "DELETE FROM reference_version_usages WHERE version_id='v-2';"
      "DELETE FROM reference_published_usages WHERE artifact_id='da-1';"
      "DELETE FROM project_knowledge_passages; DELETE FROM project_knowledge_sources;"
      "DELETE FROM project_record_passages; DELETE FROM project_record_sources;"
      "DELETE FROM document_artifacts WHERE project_id='p-1';"
      "DELETE FROM ite_versions WHERE sheet_id='s-2';"
      "DELETE FROM ns1_exports; DELETE FROM ns1_request_lines; DELETE FROM ns1_request_revisions;"
      "DELETE FROM sync_receipt_history; DELETE FROM sync_conflicts; DELETE FROM sync_outbox WHERE project_id='p-1';";
  EXPECT_EQ(attempt(purge_p1), "Retained history");
  EXPECT_EQ(attempt("INSERT INTO project_tombstones VALUES ('p-1');" + version), "");
  EXPECT_EQ(attempt("INSERT INTO project_tombstones VALUES ('p-1');" + purge_p1), "");
  // A sheet without a project keeps its versions even then.
  EXPECT_EQ(attempt("INSERT INTO project_tombstones VALUES ('p-1'); DELETE FROM ite_versions WHERE id='v-1'"),
            "Retained history");
  // A request without a project keeps its revisions.
  EXPECT_EQ(attempt("INSERT INTO ns1_request_revisions VALUES ('rqv-2','rq-2',1,'{}','u-admin','t');"
                    "INSERT INTO project_tombstones VALUES ('p-1');"
                    "DELETE FROM ns1_request_revisions WHERE id='rqv-2'"),
            "Retained history");
}

// The eight cases in which an operation of the journal, and its receipts,
// may be deleted; each is checked on a fresh operation with one receipt.
TEST_F(Guards, OutboxOperationsGoOnlyUnderTheirExceptions) {
  struct Case {
    const char* what;
    const char* kind;
    const char* status;
    const char* entity;
    const char* request;
    const char* arrange;
    bool deletable;
  };
  const char* start = R"({"payload":{"data":{"event":{"action":{"type":"start"},"cahierId":"cv-1"}}}})";
  const char* note = R"({"payload":{"data":{"event":{"action":{"type":"note"},"cahierId":"cv-1"}}}})";
  const char* photo_of = R"({"payload":{"data":{"cahierId":"cv-purged"}}})";
  const char* act_of = R"({"payload":{"data":{"event":{"action":{"type":"note"},"cahierId":"cv-purged"}}}})";
  const Case cases[] = {
      {"tombstoned project", "project", "pending", "e", "{}", "INSERT INTO project_tombstones VALUES ('p-1')", true},
      {"no exception", "project", "accepted", "e", "{}", "", false},
      {"superseded start act", "cahier_vt_act", "superseded", "e", start, "", true},
      {"pending start act", "cahier_vt_act", "pending", "e", start, "", false},
      {"superseded other act", "cahier_vt_act", "superseded", "e", note, "", false},
      {"settled purged photo", "cahier_vt_photo", "accepted", "ph-x", "{}",
       "INSERT INTO cahier_vt_photo_purges VALUES ('ph-x','t')", true},
      {"pending purged photo", "cahier_vt_photo", "pending", "ph-x", "{}",
       "INSERT INTO cahier_vt_photo_purges VALUES ('ph-x','t')", false},
      {"settled unpurged photo", "cahier_vt_photo", "accepted", "ph-x", "{}", "", false},
      {"settled purged battery test", "battery_test", "rejected", "bt-x", "{}",
       "INSERT INTO battery_test_purges VALUES ('bt-x','p-1','t')", true},
      {"blocked purged battery test", "battery_test", "blocked", "bt-x", "{}",
       "INSERT INTO battery_test_purges VALUES ('bt-x','p-1','t')", false},
      {"settled purged maintenance sheet", "fiche_maintenance", "conflict", "ms-x", "{}",
       "INSERT INTO maintenance_sheet_purges VALUES ('ms-x','p-1','t')", true},
      {"pending purged maintenance sheet", "fiche_maintenance", "pending", "ms-x", "{}",
       "INSERT INTO maintenance_sheet_purges VALUES ('ms-x','p-1','t')", false},
      {"pending purged notebook", "cahier_vt", "pending", "cv-purged", "{}",
       "INSERT INTO cahier_vt_purges VALUES ('cv-purged','p-1','t')", true},
      {"pending photo of a purged notebook", "cahier_vt_photo", "pending", "ph-y", photo_of,
       "INSERT INTO cahier_vt_purges VALUES ('cv-purged','p-1','t')", true},
      {"pending act of a purged notebook", "cahier_vt_act", "pending", "act-y", act_of,
       "INSERT INTO cahier_vt_purges VALUES ('cv-purged','p-1','t')", true},
      {"act of another notebook", "cahier_vt_act", "pending", "act-y", note,
       "INSERT INTO cahier_vt_purges VALUES ('cv-purged','p-1','t')", false},
      {"pending purged anomaly sheet", "fiche_anomalie", "pending", "fa-x", "{}",
       "INSERT INTO fiche_anomalie_purges VALUES ('fa-x','p-1','t')", true},
      {"anomaly sheet listed as a purged notebook", "fiche_anomalie", "pending", "fa-x", "{}",
       "INSERT INTO cahier_vt_purges VALUES ('fa-x','p-1','t')", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    db_.execute_batch("SAVEPOINT arrange");
    db_.execute_batch(test.arrange);
    db_.execute("INSERT INTO sync_outbox (operation_id,entity_id,project_id,kind,request_json,status,created_at) "
                "VALUES ('op-x',?1,'p-1',?2,?3,?4,'t')",
                test.entity, test.kind, test.request, test.status);
    db_.execute("INSERT INTO sync_receipt_history (operation_id,receipt_json,received_at) VALUES ('op-x','{}','t')");
    const std::string expected = test.deletable ? "" : "Retained history";
    EXPECT_EQ(attempt("DELETE FROM sync_receipt_history WHERE operation_id='op-x'"), expected);
    EXPECT_EQ(attempt("DELETE FROM sync_receipt_history WHERE operation_id='op-x';"
                      "DELETE FROM sync_outbox WHERE operation_id='op-x'"),
              expected);
    db_.execute_batch("ROLLBACK TO arrange; RELEASE arrange");
  }
}

// A receipt whose operation is gone can no longer be deleted.
TEST_F(Guards, ReceiptWithoutItsOperationIsRetained) {
  db_.execute_batch("PRAGMA foreign_keys=OFF");
  db_.execute("INSERT INTO sync_receipt_history (operation_id,receipt_json,received_at) VALUES ('op-gone','{}','t')");
  db_.execute_batch("INSERT INTO project_tombstones VALUES ('p-1')");
  EXPECT_EQ(attempt("DELETE FROM sync_receipt_history WHERE operation_id='op-gone'"), "Retained history");
}

}  // namespace guards_test
