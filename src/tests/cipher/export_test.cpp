// The sealed export, the plain backup and the logical digest that verifies copies.
#include "common/hash.hpp"
#include "local_storage/cipher/export.hpp"
#include "local_storage/cipher/keyed.hpp"
#include "local_storage/cipher/page_codec.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace export_test {

using namespace cipher_test;
namespace cipher = local_storage::cipher;

// Everything the copy must carry: a sequence table, a child table created
// (and so copied) before its parent, a table whose name holds a quote, a table
// without rowid, rowid gaps in a table without integer key, generated
// columns, statistics, a trigger, a view, partial and unique indexes, and an
// FTS5 table with its shadow tables.
constexpr const char* rich_schema = R"sql(
PRAGMA foreign_keys = ON;
BEGIN;
CREATE TABLE a_child(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER REFERENCES b_parent(id), note TEXT);
CREATE TABLE b_parent(id INTEGER PRIMARY KEY, name TEXT UNIQUE);
CREATE TABLE "odd ""name"""(k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID;
CREATE TABLE loose(v TEXT, w REAL);
CREATE TABLE calc(a INTEGER, doubled INTEGER GENERATED ALWAYS AS (a * 2) STORED, tripled GENERATED ALWAYS AS (a * 3));
CREATE TABLE audit(entry TEXT);
CREATE TRIGGER b_parent_logged AFTER INSERT ON b_parent BEGIN INSERT INTO audit VALUES ('parent ' || NEW.name); END;
CREATE VIEW named AS SELECT a_child.note, b_parent.name FROM a_child JOIN b_parent ON a_child.parent = b_parent.id;
CREATE INDEX loose_v ON loose(v) WHERE v IS NOT NULL;
CREATE UNIQUE INDEX calc_a ON calc(a);
CREATE VIRTUAL TABLE notes USING fts5(body, tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO b_parent(id, name) VALUES (1, 'Signal'), (2, 'Aiguille'), (3, 'Voie');
INSERT INTO a_child(parent, note) VALUES (1, 'n1'), (2, 'n2'), (3, 'n3'), (1, 'n4'), (2, 'n5');
DELETE FROM a_child WHERE id IN (4, 5);
INSERT INTO "odd ""name"""(k, v) VALUES ('x', x'00ff10'), ('y', NULL), ('z', zeroblob(0));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
  INSERT INTO loose(v, w) SELECT 'loose ' || i, i / 4.0 FROM n;
DELETE FROM loose WHERE rowid % 3 = 0;
INSERT INTO calc(a) VALUES (1), (2), (3);
INSERT INTO notes(body) VALUES ('Éclissage du rail confidentiel'), ('Contrôle des aiguilles'), ('Graissage');
ANALYZE;
PRAGMA user_version = 42;
PRAGMA application_id = 1234567;
COMMIT;
)sql";

// A missing value becomes a visible marker, so two results can be compared and printed as plain
// strings.
std::string text_of(sqlite::Connection& db, const std::string& sql) { return db.query_optional_text(sql).value_or("<null>"); }

bool is_attached(sqlite::Connection& db, const char* name) {
  return db.query_int("SELECT count(*) FROM pragma_database_list WHERE name = ?1", std::string(name)) != 0;
}

// The source connection as the export must leave it.
void expect_left_as_found(sqlite::Connection& source) {
  // A database left attached would keep the destination file open and could block a later export
  // under the same name.
  EXPECT_FALSE(is_attached(source, "sealed_backup"));
  EXPECT_FALSE(source.in_transaction());
  // Foreign keys are off by default on a SQLite connection, so callers must turn them on before
  // the export. Here 1 means the setting was put back, not that it was never touched.
  EXPECT_EQ(source.query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(source.query_int("PRAGMA writable_schema"), 0);
}

TEST(SealedExport, CopiesSchemaAndRowsIntoAVerifiedKeyedFile) {
  struct Source {
    const char* name;
    std::function<sqlite::Connection(const fs::path&)> open;
  };
  // The same checks run on a plain and on a sealed source, since the export has to read both and
  // produce the same kind of file.
  for (const Source& source_kind :
       {Source{"plain source", [](const fs::path& path) { return cipher::open_plain(path); }},
        Source{"sealed source", [](const fs::path& path) { return cipher::open_keyed(path, key); }}}) {
    SCOPED_TRACE(source_kind.name);
    ScratchDirectory dir;
    auto source = source_kind.open(dir / "source.sqlite");
    source.execute_batch(rich_schema);
    // The attached copy's name travels as a URI: its special characters must survive.
    const fs::path destination = dir / "copie scellée #1?%.sqlite";

    cipher::export_db(source, destination, key);
    expect_left_as_found(source);

    const std::vector<std::uint8_t> bytes = read_file(destination);
    // A plain database starts with SQLite's fixed header text. Its absence, and that of a word
    // stored in the notes table, shows that the pages were written encrypted.
    EXPECT_FALSE(std::equal(cipher::sqlite_magic.begin(), cipher::sqlite_magic.end(), bytes.begin()));
    EXPECT_FALSE(contains(bytes, "confidentiel"));
    // The wrong key must already fail on opening, before any query is run.
    EXPECT_THROW(cipher::open_keyed(destination, other_key), domain::AppError);

    auto copy = cipher::open_keyed(destination, key);
    // The digest leaves out the row ids of tables without an integer key, so the queries below
    // check those and other derived values separately.
    EXPECT_EQ(cipher::logical_digest(copy), cipher::logical_digest(source));
    EXPECT_EQ(copy.query_int("PRAGMA user_version"), 42);
    EXPECT_EQ(copy.query_int("PRAGMA application_id"), 1234567);
    // The sequence must stay at 5 although rows 4 and 5 were deleted, or the copy would hand out
    // used ids again. The audit table must hold 3 entries: if the trigger fired while b_parent was
    // being copied, there would be more.
    for (const char* query : {"SELECT group_concat(rowid) FROM loose", "SELECT seq FROM sqlite_sequence",
                              "SELECT count(*) FROM audit", "SELECT group_concat(doubled || '/' || tripled) FROM calc",
                              "SELECT group_concat(note || name) FROM named"}) {
      EXPECT_EQ(text_of(copy, query), text_of(source, query)) << query;
    }
    // The stored word is "Éclissage". Finding it without the accent and in lower case shows that
    // the tokenizer options and the full-text index both came across.
    EXPECT_EQ(copy.query_int("SELECT count(*) FROM notes WHERE notes MATCH 'eclissage'"), 1);
    copy.execute_batch("INSERT INTO b_parent(name) VALUES ('Passage')");
    // Three entries were copied and the insert just above adds the fourth through the trigger.
    EXPECT_EQ(copy.query_int("SELECT count(*) FROM audit"), 4) << "the copied trigger works";
    // The child table is copied before its parent, so this confirms that no reference was left
    // without its row. The check returns no row when all is well.
    EXPECT_EQ(copy.query_optional_text("PRAGMA foreign_key_check"), std::nullopt);
  }
}

// Whatever makes the export fail, the caller gets the same kind of error and a source whose
// settings and content are as before.
TEST(SealedExport, FailsWithTheSealedStorageErrorAndLeavesTheSourceAsFound) {
  struct Case {
    const char* name;
    std::string destination;
    const char* source_change;
  };
  const std::vector<Case> cases = {
      {"a destination that is not UTF-8", "copy-\xff.sqlite", nullptr},
      {"a destination in a missing folder", "missing/copy.sqlite", nullptr},
      // A schema text the copy cannot write into the target fails inside the savepoint.
      {"an uncopiable schema", "copy.sqlite",
       "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'create table loose(v, w)' WHERE name = 'loose';"
       "PRAGMA writable_schema = OFF;"},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    const fs::path source_path = dir / "source.sqlite";
    {
      // The schema is changed through a connection that closes at the end of this block, so the
      // source opened next reads the altered text from the file.
      auto db = cipher::open_plain(source_path);
      db.execute_batch(rich_schema);
      if (c.source_change != nullptr) db.execute_batch(c.source_change);
    }
    auto source = cipher::open_plain(source_path);
    // The setting belongs to the connection and is not stored in the file, so it has to be set
    // again for the check on the source to expect 1.
    source.execute_batch("PRAGMA foreign_keys = ON");
    const cipher::Digest before = cipher::logical_digest(source);
    try {
      cipher::export_db(source, dir / c.destination, key);
      // ADD_FAILURE records the failure and carries on, so the state of the source is still
      // checked; FAIL would leave the test here.
      ADD_FAILURE() << c.name << ": exported";
    } catch (const domain::AppError& error) {
      EXPECT_TRUE(is_sealed_storage_error(error)) << c.name << ": " << error.diagnostic();
    }
    expect_left_as_found(source);
    EXPECT_EQ(cipher::logical_digest(source), before) << c.name;
    // Only the two bad destinations must leave no file behind. The schema case fails later, when
    // the target is already in use, so nothing is asserted about its file.
    if (c.source_change == nullptr) {
      EXPECT_FALSE(fs::exists(dir / c.destination)) << c.name;
    }
  }
}

TEST(PlainBackup, CopiesInStepsIntoAPlainFile) {
  ScratchDirectory dir;
  auto source = cipher::open_keyed(dir / "source.sqlite", key);
  source.execute_batch(rich_schema);
  // 3000 values of 200 digits make 600,000 bytes, more than 146 pages of 4096 bytes, which passes
  // the 128 checked below.
  source.execute_batch(
      "CREATE TABLE bulk(v); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO bulk SELECT printf('%0200d', i) FROM n;");
  ASSERT_GT(source.query_int("PRAGMA page_count"), 128) << "the copy takes more than one step";
  const fs::path destination = dir / "inside" / "plain.sqlite";
  // The parent folder is created here because the backup does not do so itself, as the failing
  // call at the end of the test shows.
  fs::create_directories(destination.parent_path());

  cipher::plain_backup(source, destination);

  const std::vector<std::uint8_t> bytes = read_file(destination);
  // The source is encrypted, so a copy of its raw pages would not begin with this header. The
  // backup must write the decrypted content.
  EXPECT_TRUE(std::equal(cipher::sqlite_magic.begin(), cipher::sqlite_magic.end(), bytes.begin()));
  auto copy = cipher::open_plain(destination);
  EXPECT_EQ(copy.query_optional_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(cipher::logical_digest(copy), cipher::logical_digest(source));

  try {
    cipher::plain_backup(source, dir / "missing" / "plain.sqlite");
    FAIL() << "backed up into a missing folder";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error, domain::AppError::storage("Impossible d’effectuer cette opération. Réessayez."));
  }
}

// Each call builds its own database in memory, so two digests share nothing but what their SQL
// puts in.
cipher::Digest digest_of(const std::string& sql) {
  auto db = cipher::open_plain(":memory:");
  db.execute_batch(sql);
  return cipher::logical_digest(db);
}

// The digest covers the schema text and the type and value of each column, but not where or in
// what order the rows are stored.
TEST(LogicalDigest, CountsContentAndSchemaButNotOrderOrStorage) {
  const std::string base = "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, NULL);";
  struct Case {
    const char* name;
    std::string sql;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"rows inserted in another order", "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (3, NULL), (2, 'b'), (1, 'a');", true},
      {"one value changed", "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a'), (2, 'B'), (3, NULL);", false},
      {"schema text changed", "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, NULL);", false},
      {"an index added", base + "CREATE INDEX t_v ON t(v);", false},
      {"an empty table added", base + "CREATE TABLE e(x);", false},
      {"an integer become a real", "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 1);", false},
  };
  const cipher::Digest reference = digest_of(base);
  for (const Case& c : cases) EXPECT_EQ(digest_of(c.sql) == reference, c.equal) << c.name;

  struct Pair {
    const char* name;
    const char* first;
    const char* second;
    bool equal;
  };
  for (const Pair& p : {
           Pair{"row identifiers of a table without integer key", "CREATE TABLE u(v); INSERT INTO u VALUES ('x'), ('y');",
                "CREATE TABLE u(v); INSERT INTO u VALUES ('z'), ('y'), ('x'); DELETE FROM u WHERE v = 'z';", true},
           Pair{"1 and 1.0", "CREATE TABLE n(x); INSERT INTO n VALUES (1);", "CREATE TABLE n(x); INSERT INTO n VALUES (1.0);", false},
           Pair{"NULL and empty text", "CREATE TABLE n(x); INSERT INTO n VALUES (NULL);", "CREATE TABLE n(x); INSERT INTO n VALUES ('');", false},
           Pair{"a quote in a table name", R"(CREATE TABLE "q""t"(x); INSERT INTO "q""t" VALUES (1);)",
                R"(CREATE TABLE "q""t"(x); INSERT INTO "q""t" VALUES (2);)", false},
       }) {
    EXPECT_EQ(digest_of(p.first) == digest_of(p.second), p.equal) << p.name;
  }
}

TEST(LogicalDigest, IsTheSameForAnyPageSizeEncryptionOrVacuum) {
  ScratchDirectory dir;
  auto small_pages = cipher::open_plain(dir / "small.sqlite");
  // The page size only takes effect before the first table is written, so it is set ahead of the
  // schema.
  small_pages.execute_batch("PRAGMA page_size = 1024");
  small_pages.execute_batch(rich_schema);
  auto keyed = cipher::open_keyed(dir / "keyed.sqlite", key);
  keyed.execute_batch(rich_schema);
  // VACUUM rewrites the file and may renumber the rows of loose, whose deletions left gaps. It
  // cannot run inside a transaction, which the script has already committed.
  keyed.execute_batch("VACUUM");
  EXPECT_EQ(cipher::logical_digest(small_pages), cipher::logical_digest(keyed));
}

// The byte stream of a one-row database, written out by hand.
TEST(LogicalDigest, HashesTheDocumentedByteStream) {
  // Lengths take eight bytes, most significant first. Seven zeros and one byte are enough here,
  // but only for texts shorter than 256 bytes.
  const auto length_prefixed = [](std::string_view text) {
    std::string out(7, '\0');
    out += static_cast<char>(text.size());
    return out + std::string(text);
  };
  // An integer is the tag 1 followed by eight bytes, here 5. The zeros come from a counted string,
  // since a literal with embedded zeros would be cut at the first one.
  std::string row = "\x01" + std::string(7, '\0') + "\x05";
  // Text has the tag 3, and its length counts bytes, not characters: "é" is two bytes in UTF-8.
  // The whole row is thus 9 + 1 + 8 + 2 = 20 bytes.
  row += "\x03" + length_prefixed("é");
  const common::Sha256Digest row_digest = common::sha256(row);
  std::string stream;
  // The four texts are the type, name, table name and SQL of the schema entry. The SQL must match
  // the statement run below to the character, spaces included.
  for (const char* text : {"table", "t", "t", "CREATE TABLE t(x, y)"}) stream += length_prefixed(text);
  // The number of rows follows as eight bytes, then the 32-byte hash of the row rather than the
  // row itself. The stream is 59 + 8 + 32 = 99 bytes long.
  stream += std::string(7, '\0') + "\x01";
  stream.append(row_digest.begin(), row_digest.end());
  const common::Sha256Digest expected = common::sha256(stream);

  const cipher::Digest actual = digest_of("CREATE TABLE t(x, y); INSERT INTO t VALUES (5, 'é');");
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), actual.begin()));
}

}  // namespace export_test
