// The schema scripts applied by hand, as an older program did: what each
// version creates, rewrites and keeps.
#include "database/schema.hpp"
#include "tests/database/fixture.hpp"
#include "tests/database/history_functions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace schema_test {

using database_testing::apply_versions;
using database_testing::emptied_by_scripts;
using database_testing::failure_of;
using database_testing::rows_of;
using database_testing::snapshot;

TEST(SchemaVersions, AreContiguousFromOne) {
  const auto versions = database::schema_versions();
  // Fatal, because the loop below would say little about a list of the wrong length. The size must
  // equal the current version number.
  ASSERT_EQ(versions.size(), static_cast<std::size_t>(database::schema_version));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    // Index 0 holds version 1, so a gap, a repeat or a swapped pair shows up at the first index
    // where it occurs.
    EXPECT_EQ(versions[i].version, i + 1);
    EXPECT_FALSE(versions[i].script.empty());
  }
}

// From every earlier version, the remaining scripts keep every seeded row,
// column by column in the column order the earlier versions produced.
TEST(SchemaVersions, LaterScriptsKeepEveryRowOfEveryEarlierVersion) {
  const auto last = static_cast<std::uint64_t>(database::schema_version);
  // Stops one short of the last version, which has no scripts left to run.
  for (std::uint64_t from = 1; from < last; ++from) {
    SCOPED_TRACE("from version " + std::to_string(from));
    auto db = sqlite::Connection::open(":memory:");
    apply_versions(db, from);
    // Taken after seeding at the earlier version. It records the column names with the rows, so
    // columns added by later scripts do not disturb the comparison.
    const auto before = snapshot(db);
    // No seeding this time: new seed rows would appear in the tables and break the comparison with
    // the snapshot.
    apply_versions(db, last, false);
    EXPECT_EQ(db.query_int("SELECT count(*) FROM pragma_foreign_key_check"), 0);
    for (const auto& [table, rows] : before) {
      SCOPED_TRACE(table);
      // Some tables are cleared by a script on purpose. They must then be empty, so a table
      // wrongly listed as cleared fails here as well.
      if (emptied_by_scripts(table, from, last)) {
        EXPECT_TRUE(rows_of(db, table, rows.columns).empty());
        continue;
      }
      EXPECT_EQ(rows_of(db, table, rows.columns), rows.rows);
    }
  }
}

TEST(SchemaVersions, SeededDatabaseIsConsistentAtEveryVersion) {
  auto db = sqlite::Connection::open(":memory:");
  for (const auto& entry : database::schema_versions()) {
    // The same connection moves forward one version per round and is seeded at each, so rows from
    // older versions go through the later scripts together with newer ones.
    apply_versions(db, entry.version);
    ASSERT_EQ(db.query_int("SELECT count(*) FROM pragma_foreign_key_check"), 0) << "version " << entry.version;
  }
  EXPECT_EQ(db.query_optional_text("PRAGMA integrity_check"), "ok");
}

TEST(SchemaVersions, Version5TakesTheCreatorFromTheEarliestCompanySave) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 5);
  EXPECT_EQ(db.query_optional_text("SELECT created_by FROM companies WHERE id='c-1'"), "u-tech");
  // An SQL NULL reads as nullopt. The check above has already shown that the row exists, so this
  // is not a missing row.
  EXPECT_EQ(db.query_optional_text("SELECT deleted_at FROM companies WHERE id='c-1'"), std::nullopt);
}

TEST(SchemaVersions, Version8RegroupsImportedFilesIntoDocumentsAndEditions) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 7);
  // Seeding stops at version 7, so the rows found in the new tables come from the script alone.
  apply_versions(db, 8, false);
  // Files f-1 and f-2 become one document under the id f-1. File f-3 has the same number, IN 1234,
  // but another title, so it gets a document of its own.
  EXPECT_EQ(rows_of(db, "reference_documents", {"id", "number", "title", "created_by", "created_at", "updated_by", "updated_at"}),
            (std::vector<std::string>{
                "'f-1'|'IN 1234'|'Signalisation lumineuse'|'u-admin'|'2023-03-01T08:00:00+00:00'|'u-admin'|'2023-03-01T08:00:00+00:00'",
                "'f-3'|'IN 1234'|'Rectificatif'|'u-admin'|'2023-03-03T08:00:00+00:00'|'u-admin'|'2023-03-03T08:00:00+00:00'",
                "'f-4'|'IG 77'|'Voie'|'u-admin'|'2023-03-04T08:00:00+00:00'|'u-admin'|'2023-03-04T08:00:00+00:00'",
            }));
  // An edition takes the id of its file and keeps that file's creator: f-2 belongs to document f-1
  // yet stays with u-tech, while the document itself names u-admin.
  EXPECT_EQ(rows_of(db, "reference_editions", {"id", "document_id", "label", "created_by"}),
            (std::vector<std::string>{"'f-1'|'f-1'|'A'|'u-admin'", "'f-2'|'f-1'|'B'|'u-tech'",
                                      "'f-3'|'f-3'|'A'|'u-admin'", "'f-4'|'f-4'|'3'|'u-admin'"}));
  // Compared as text, so the order of the keys and the absence of spaces count too.
  EXPECT_EQ(db.query_optional_text("SELECT metadata_json FROM reference_editions WHERE id='f-1'"),
            R"({"coverVersion":"A","versionDate":"2020-05-01","nature":"document",)"
            R"("provenance":"Import local antérieur — métadonnées conservées","notes":"première"})");
  EXPECT_EQ(rows_of(db, "reference_edition_files", {"edition_id", "file_id"}),
            (std::vector<std::string>{"'f-1'|'f-1'", "'f-2'|'f-2'", "'f-3'|'f-3'", "'f-4'|'f-4'"}));
  // One category per distinct name, under the id of the first file that bears it. That is why
  // document f-3 is classified under f-1 below.
  EXPECT_EQ(rows_of(db, "reference_categories", {"id", "parent_id", "name", "kind", "revision"}),
            (std::vector<std::string>{"'f-1'|NULL|'Signalisation'|'tag'|1", "'f-4'|NULL|'Voie'|'tag'|1"}));
  EXPECT_EQ(rows_of(db, "reference_classification", {"document_id", "category_id"}),
            (std::vector<std::string>{"'f-1'|'f-1'", "'f-3'|'f-1'", "'f-4'|'f-4'"}));
  // Linked files are now protected by the conditional guard.
  EXPECT_EQ(failure_of(db, "DELETE FROM reference_files WHERE id='f-2'"), "Referenced file");
}

TEST(SchemaVersions, Version13AcceptsOfficialRowsAndKeepsLocalIdentityUnique) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 13);
  // An official row is recognised by its missing creator, and the seed rows of this version hold
  // one.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_files WHERE created_by IS NULL"), 1);
  // Two official files may share number, version, kind and digest; two local ones may not.
  const std::string official_copy =
      "INSERT INTO reference_files VALUES ('official-f-10','IN 9','Officiel','1','2022-01-01','document','',3,"
      "printf('%064d',9),'in9.pdf','','pending_review',NULL,'2023-08-01T08:00:00+00:00')";
  // failure_of answers with the error message, or with an empty text when the statement went
  // through.
  EXPECT_EQ(failure_of(db, official_copy), "");
  // The copy takes f-1's creator along with its number, version, kind and digest, so it counts as
  // a second local file and is refused.
  EXPECT_NE(failure_of(db, "INSERT INTO reference_files SELECT 'f-10',number,title,version,version_date,kind,"
                           "category,pages,sha256,original_name,notes,status,created_by,created_at "
                           "FROM reference_files WHERE id='f-1'"),
            "");
  EXPECT_EQ(failure_of(db, "UPDATE reference_files SET title='x' WHERE id='f-1'"), "Immutable reference version");
  // This trigger belongs to a later version: the test for version 18 expects exactly one of that
  // name.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE name='ns1_edition_frozen'"), 0);
  EXPECT_EQ(db.query_int("SELECT installed_version FROM reference_remote_state WHERE id=1"), 0);
}

TEST(SchemaVersions, Version16CopiesTheReceiptsHeldByTheOutbox) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 15);
  // Applied without seeding, so the history can hold only what the script copied out of the outbox
  // rows of version 15.
  apply_versions(db, 16, false);
  EXPECT_EQ(rows_of(db, "sync_receipt_history", {"operation_id", "receipt_json", "received_at"}),
            (std::vector<std::string>{"'op-1'|'{\"status\":\"accepted\"}'|'2023-09-01T08:00:00+00:00'",
                                      "'op-2'|'{\"status\":\"conflict\"}'|'2023-09-02T08:00:00+00:00'"}));
}

TEST(SchemaVersions, Version18SplitsExtractionUniquenessByOrigin) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 18);
  // The creator's placeholder has no quotes around it, because it must be able to become the bare
  // word NULL. A caller that passes a name brings the quotes itself.
  const std::string copy_of_nv1 =
      "INSERT INTO ns1_versions SELECT '{id}',catalog_id,edition_id,file_id,source_sha,source_snapshot,"
      "extraction_revision,'draft',revision,payload,policy,{creator},created_at FROM ns1_versions WHERE id='nv-1'";
  auto with = [&](std::string id, std::string creator) {
    // Works on a copy, so the template keeps its placeholders for the next call. The lengths 4 and
    // 9 are those of {id} and {creator}.
    std::string sql = copy_of_nv1;
    sql.replace(sql.find("{id}"), 4, id);
    sql.replace(sql.find("{creator}"), 9, creator);
    return sql;
  };
  EXPECT_EQ(failure_of(db, with("official-nv-2", "NULL")), "");  // the signed copy of a local extraction
  EXPECT_NE(failure_of(db, with("official-nv-3", "NULL")), "");  // a second signed one
  EXPECT_NE(failure_of(db, with("nv-3", "'u-tech'")), "");       // a second local one
  // SQLite drops a table's triggers with the table, so a script that rebuilds one has to create
  // them again. The count of one catches a trigger lost that way.
  for (const char* trigger : {"ns1_rows_immutable", "ns1_versions_immutable", "ns1_edition_frozen",
                              "ns1_file_link_frozen", "ns1_active_valid", "ns1_versions_retained"})
    EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name=?1", trigger), 1)
        << trigger;
}

// The objects of version 60, not counting schema_migrations, sqlite_sequence,
// the shadow tables of the full-text tables and automatic indexes.
TEST(SchemaVersions, NewDatabaseHoldsExactlyTheObjectsOfVersion60) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 60, false);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM pragma_table_list WHERE schema='main' AND type='table' "
                         "AND name NOT LIKE 'sqlite_%' AND name<>'schema_migrations'"),
            110);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM pragma_table_list WHERE schema='main' AND type='virtual'"), 4);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE type='view'"), 2);
  // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text, so this counts only
  // those created by a statement.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 40);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 39);
  // The count equals that of the virtual tables above, so each of them uses this tokenizer. The
  // doubled quotes stand for single ones inside the SQL literal.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE type='table' AND sql LIKE 'CREATE VIRTUAL TABLE%' "
                         "AND sql LIKE '%USING fts5(%tokenize=''unicode61 remove_diacritics 2'')'"),
            4);
}

TEST(SchemaVersions, FullTextTablesIgnoreCaseAndDiacritics) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 60, false);
  for (const char* table : {"reference_search_fts", "project_knowledge_fts", "project_record_fts", "project_document_fts"}) {
    SCOPED_TRACE(table);
    const std::string name(table);
    // The reference table takes four values and the other three take three, hence two forms of the
    // insert.
    const std::string insert = name == "reference_search_fts"
                                   ? "INSERT INTO reference_search_fts VALUES ('f','1','0','Contrôle de l’Électricité')"
                                   : "INSERT INTO " + name + " VALUES ('x','p','Contrôle de l’Électricité')";
    db.execute_batch(insert);
    // Two words side by side must both match. The tokenizer splits at the typographic apostrophe,
    // so Électricité is a word of its own and is found without its accent or capital.
    EXPECT_EQ(db.query_int("SELECT count(*) FROM " + name + " WHERE " + name + " MATCH 'controle electricite'"), 1);
    // Unindexed columns are not searched.
    EXPECT_EQ(db.query_int("SELECT count(*) FROM " + name + " WHERE " + name + " MATCH 'p OR f'"), 0);
  }
}

TEST(SchemaVersions, Version46LetsAProjectHoldTheSameBytesTwice) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 45);
  // The seed rows already hold this digest for project p-1, so version 45 refuses the second copy.
  EXPECT_NE(failure_of(db, "INSERT INTO geo_sources VALUES ('gs-x','p-1','b.pdf',printf('%064d',11),'pdf',X'00')"), "");
  apply_versions(db, 46, false);
  EXPECT_EQ(failure_of(db, "INSERT INTO geo_sources VALUES ('gs-x','p-1','b.pdf',printf('%064d',11),'pdf',X'00')"), "");
  // The seeded row and the one just inserted: the script lifted the restriction without dropping
  // the older copy.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM geo_sources WHERE project_id='p-1' AND sha256=printf('%064d',11)"), 2);
}

TEST(SchemaVersions, Version47SeedsTheCableTypes) {
  auto db = sqlite::Connection::open(":memory:");
  // Nothing is seeded here, so the 17 types come from the scripts. They are told apart by their
  // empty update stamp.
  apply_versions(db, 47, false);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM cable_types WHERE updated_at=''"), 17);
  // An absent section is NULL while an absent symbol is an empty text, so code that reads these
  // rows has to handle both.
  EXPECT_EQ(rows_of(db, "cable_types", {"id", "name", "kind", "count", "section_mm2", "symbol"}).front(),
            "'scg-12c'|'SCG 12C'|'conducteur'|12|NULL|''");
  EXPECT_EQ(db.query_optional_text("SELECT name FROM cable_types WHERE id='zpau-56p'"), "ZPAU 56P 1 mm\u00b2");
  EXPECT_EQ(db.query_optional_text("SELECT symbol FROM cable_types WHERE id='zpfu-2p'"), "0.843.6400");
}

// Version 53 packs the stored histories; the views read and write them under
// their old names.
TEST(SchemaVersions, Version53PacksHistoriesBehindViews) {
  auto db = sqlite::Connection::open(":memory:");
  apply_versions(db, 52);
  // Read from the plain table before the script and through the view of the same name after it, so
  // equal rows mean that packing loses nothing.
  const auto geo_before = rows_of(db, "geo_plan_history", {"operation_id", "document_json"});
  apply_versions(db, 53, false);
  EXPECT_EQ(rows_of(db, "geo_plan_history", {"operation_id", "document_json"}), geo_before);
  // Each stored value must equal the packed form of what the view shows and also differ from the
  // plain text. The second condition catches a script that left rows unpacked.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM geo_plan_history v JOIN geo_plan_history_packed p USING (operation_id) "
                         "WHERE p.document_json = history_pack(v.document_json) AND p.document_json IS NOT v.document_json"),
            2);
  // The envelope is compared with IS because one of the two is NULL: with an equals sign that row
  // would drop out and the count would be 1.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_sync_journal v JOIN reference_sync_journal_packed p USING (version) "
                         "WHERE p.payload = history_pack(v.payload) AND p.signed_envelope IS history_pack(v.signed_envelope)"),
            2);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_sync_journal WHERE signed_envelope IS NULL"), 1);

  // SQLite accepts a write to a view only through an INSTEAD OF trigger, so this insert and the
  // deletion below exercise those triggers.
  db.execute_batch("INSERT INTO geo_plan_history VALUES ('gop-9','gp-1',9,'u-tech','{\"nom\":\"Été\"}','2024-01-01T00:00:00+00:00')");
  EXPECT_EQ(db.query_optional_text("SELECT document_json FROM geo_plan_history WHERE operation_id='gop-9'"), "{\"nom\":\"Été\"}");
  EXPECT_EQ(db.query_int("SELECT typeof(document_json)='blob' AND document_json=history_pack('{\"nom\":\"Été\"}') "
                         "FROM geo_plan_history_packed WHERE operation_id='gop-9'"),
            1);
  // The view takes insertions and deletions, but a history entry cannot be changed once written.
  EXPECT_NE(failure_of(db, "UPDATE geo_plan_history SET revision=10 WHERE operation_id='gop-9'"), "");
  db.execute_batch("DELETE FROM geo_plan_history WHERE operation_id='gop-9'");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM geo_plan_history_packed WHERE operation_id='gop-9'"), 0);

  // An update that keeps a value keeps its stored bytes: with packing made to
  // fail, a change of state alone still succeeds, a new payload does not.
  const auto stored = rows_of(db, "reference_sync_journal_packed", {"payload", "signed_envelope"});
  // Registering the same name with the same number of arguments and encoding replaces the real
  // function on this connection. The length -1 makes SQLite measure the message up to its
  // terminating zero.
  sqlite3_create_function(db.handle(), "history_pack", 1, SQLITE_UTF8, nullptr,
                          [](sqlite3_context* context, int, sqlite3_value**) {
                            sqlite3_result_error(context, "packing refused", -1);
                          },
                          nullptr, nullptr);
  // Success proves that the update did not call the packing function for the payload or the
  // envelope, since any call would fail now.
  EXPECT_EQ(failure_of(db, "UPDATE reference_sync_journal SET state='installed', digest='d2' WHERE version=2"), "");
  EXPECT_EQ(rows_of(db, "reference_sync_journal_packed", {"payload", "signed_envelope"}), stored);
  EXPECT_EQ(db.query_optional_text("SELECT state||digest FROM reference_sync_journal WHERE version=2"), "installedd2");
  EXPECT_EQ(failure_of(db, "UPDATE reference_sync_journal SET payload=X'7b7d' WHERE version=2"), "packing refused");
  // Puts the real function back. Without this the writes below would fail with the same refusal.
  local_storage::register_history_functions(db.handle());
  // One statement changes both columns: the new payload is packed, and the envelope becomes a true
  // NULL instead of a packed empty value.
  db.execute_batch("UPDATE reference_sync_journal SET payload=X'7b7d', signed_envelope=NULL WHERE version=2");
  EXPECT_EQ(db.query_int("SELECT payload=history_pack(X'7b7d') AND signed_envelope IS NULL "
                         "FROM reference_sync_journal_packed WHERE version=2"),
            1);
  // The insertion has to keep a missing envelope as NULL too, by a path separate from the update
  // above.
  db.execute_batch("INSERT INTO reference_sync_journal VALUES (7,'d',X'00','authenticated','2024-01-01T00:00:00+00:00',NULL)");
  EXPECT_EQ(db.query_int("SELECT signed_envelope IS NULL FROM reference_sync_journal WHERE version=7"), 1);
  db.execute_batch("DELETE FROM reference_sync_journal WHERE version=7");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_sync_journal_packed WHERE version=7"), 0);
}

}  // namespace schema_test
