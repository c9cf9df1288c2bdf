#include "sqlite/sqlite.hpp"
#include "sqlite/blob_view.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sqlite_test {

TEST(Sqlite, BindsAndReadsEveryValueKind) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
  const sqlite::Blob empty;
  db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", std::int64_t{42}, 1.5, std::string("é\0x", 4), empty,
             std::optional<std::string>{});
  auto row = db.prepare("SELECT i, r, s, typeof(b), length(b), n FROM t");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.column_int(0), 42);
  EXPECT_DOUBLE_EQ(row.column_double(1), 1.5);
  EXPECT_EQ(row.column_text(2), std::string("é\0x", 4));
  EXPECT_EQ(row.column_text(3), "blob");
  EXPECT_EQ(row.column_int(4), 0);
  EXPECT_FALSE(row.column_optional_text(5).has_value());
  EXPECT_FALSE(row.step());
}

TEST(Sqlite, ErrorsCarryTheResultCode) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY)");
  db.execute("INSERT INTO t VALUES (1)");
  try {
    db.execute("INSERT INTO t VALUES (1)");
    FAIL() << "duplicate key accepted";
  } catch (const sqlite::Error& error) {
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
  }
  try {
    db.query_int("SELECT id FROM t WHERE id = 2");
    FAIL() << "missing row not reported";
  } catch (const sqlite::Error& error) {
    EXPECT_EQ(error.code(), sqlite::Error::no_row);
  }
}

TEST(Sqlite, SavepointRollsBackUnlessCommitted) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(id INTEGER)");
  {
    sqlite::Savepoint savepoint(db, "dropped");
    db.execute("INSERT INTO t VALUES (1)");
  }
  {
    sqlite::Savepoint savepoint(db, "kept");
    db.execute("INSERT INTO t VALUES (2)");
    savepoint.commit();
  }
  EXPECT_EQ(db.query_int("SELECT group_concat(id) IS '2' FROM t"), 1);
}

// A kept statement answers each call as a fresh one would: no binding left
// from the call before, no read left open, a second use of the same text
// while the first is lent, errors, and more texts than the cache keeps.
TEST(Sqlite, KeptStatementsAnswerAsFreshOnes) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
  constexpr std::string_view insert = "INSERT INTO t VALUES(?1,?2)";
  EXPECT_EQ(db.execute_cached(insert, 1, "un"), 1);
  db.execute_cached(insert, 2);  // ?2 unbound this time: NULL, not "un"
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t WHERE id=2 AND v IS NULL"), 1);

  // The same text lent twice at once: the inner use has a statement of its own.
  constexpr std::string_view ids = "SELECT id FROM t WHERE id>=?1 ORDER BY id";
  {
    sqlite::CachedStatement outer = db.cached(ids);
    outer->bind(1, 1);
    ASSERT_TRUE(outer->step());
    EXPECT_EQ(db.query_int_cached(ids, 2), 2);
    EXPECT_EQ(outer->column_int(0), 1);
    ASSERT_TRUE(outer->step());
    EXPECT_EQ(outer->column_int(0), 2);
  }
  EXPECT_EQ(db.query_int_cached(ids, 1), 1);

  // A failed run leaves the statement usable, with the error a fresh one gives.
  try {
    db.execute_cached(insert, 1, "doublon");
    FAIL() << "duplicate key accepted";
  } catch (const sqlite::Error& error) {
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_PRIMARYKEY);
  }
  EXPECT_EQ(db.execute_cached(insert, 3, "trois"), 1);
  EXPECT_EQ(db.query_optional_text_cached("SELECT v FROM t WHERE id=?1", 4), std::nullopt);

  // A statement lent while more texts than the cache keeps are run.
  {
    sqlite::CachedStatement held = db.cached(ids);
    held->bind(1, 3);
    for (int i = 0; i < 300; ++i)
      EXPECT_EQ(db.query_int_cached("SELECT " + std::to_string(i) + "+?1", 1), i + 1);
    ASSERT_TRUE(held->step());
    EXPECT_EQ(held->column_int(0), 3);
  }
  // After a change of the schema the kept statement reads the new table.
  db.execute_batch("DROP TABLE t; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES(9,'neuf')");
  EXPECT_EQ(db.query_int_cached(ids, 1), 9);
}

// The helpers read a text in place during the call only: what is stored is
// the text as it was, and no statement, kept or not, still points at its
// bytes once they are gone.
TEST(Sqlite, TextsReadInPlaceOnlyDuringTheCall) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
  constexpr std::string_view insert = "INSERT INTO t VALUES(?1,?2)";
  const std::string large(1 << 20, 'x');
  {
    std::string kept = large;
    std::string fresh = large;
    db.execute_cached(insert, 1, kept);
    db.execute(insert, 2, std::optional<std::string>(fresh));
    kept.assign(kept.size(), 'y');  // the caller's bytes change after the call
    fresh.clear();
    fresh.shrink_to_fit();
  }
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t WHERE v=?1", large), 2);
  {
    sqlite::CachedStatement statement = db.cached(insert);
    statement->bind(1, 3);
    statement->run();  // ?2 no longer names the freed text
  }
  EXPECT_EQ(db.query_int("SELECT v IS NULL FROM t WHERE id=3"), 1);
}

// Once a call returns, none of its kept statements holds a read open: another
// connection can write and the writer's own transaction commits.
TEST(Sqlite, KeptStatementsHoldNoReadOpen) {
  const auto file = std::filesystem::temp_directory_path() / ("kept-" + std::to_string(::getpid()) + ".sqlite");
  std::filesystem::remove(file);
  {
    auto db = sqlite::Connection::open(file.string());
    db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY)");
    db.execute("INSERT INTO t VALUES(1),(2)");
    EXPECT_EQ(db.query_int_cached("SELECT id FROM t ORDER BY id"), 1);  // one row of two read
    sqlite3_stmt* statement = nullptr;
    while ((statement = sqlite3_next_stmt(db.handle(), statement)) != nullptr)
      EXPECT_EQ(sqlite3_stmt_busy(statement), 0) << sqlite3_sql(statement);
    auto other = sqlite::Connection::open(file.string());
    other.execute("INSERT INTO t VALUES(3)");  // no SQLITE_BUSY: nothing holds a read
    sqlite::Transaction transaction(db);
    EXPECT_EQ(db.query_int_cached("SELECT count(*) FROM t"), 3);
    db.execute_cached("INSERT INTO t VALUES(4)");
    transaction.commit();
  }
  std::filesystem::remove(file);
}

// A value read without its terminator gives the bytes column_view gives,
// whatever its kind, on one page or over many.
TEST(Sqlite, UnterminatedReadsGiveTheTextsBytes) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
  const std::string large(300'001, 'z');
  db.execute("INSERT INTO t VALUES(1,?1),(2,'é'),(3,''),(4,42),(5,1.5),(6,NULL),(7,x'00ff')", large);
  const std::vector<std::string> expected{large, "é", "", "42", "1.5", "", std::string("\0\xff", 2)};
  auto rows = db.prepare("SELECT v FROM t ORDER BY id");
  for (const std::string& value : expected) {
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.column_unterminated(0), value);
  }
  rows.reset();
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.column_unterminated(0), large);
  EXPECT_EQ(rows.column_view(0), large);  // a text read unterminated first still reads terminated
}

TEST(Sqlite, WholeValuesReadByIncrementalInput) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
  sqlite::Blob large(300'001);  // over many overflow pages
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  db.execute("INSERT INTO t VALUES(1,?1),(2,?2),(3,'é'),(4,NULL)", large, sqlite::Blob{});
  EXPECT_EQ(db.read_blob("t", "v", 1), large);
  EXPECT_TRUE(db.read_blob("t", "v", 2).empty());
  EXPECT_EQ(db.read_blob("t", "v", 3), (sqlite::Blob{0xc3, 0xa9}));
  EXPECT_THROW(db.read_blob("t", "v", 4), sqlite::Error);  // no bytes to read
  EXPECT_THROW(db.read_blob("t", "v", 5), sqlite::Error);  // no row
}

// Rows held in memory come out of memory_rows in the order they were added,
// each cell with its storage class (an empty text stays a text, a missing
// optional is NULL), NULL past a row's cells; one INSERT … SELECT writes
// them with the row ids, upserts and refusals of one statement a row.
TEST(Sqlite, MemoryRowsReadInOrderWithTheirStorageClasses) {
  auto db = sqlite::Connection::open(":memory:");
  const std::string with_nul("a\0b", 3), empty;
  const std::optional<std::string> none, x{"x"};
  sqlite::Rows rows(3);
  rows.add(std::string_view{}, std::int64_t{-7}, none);
  rows.add(with_nul, 0, x);
  rows.add("é", std::int64_t{1} << 40, empty);
  auto read = db.prepare("SELECT typeof(c0),hex(c0),typeof(c1),c1,typeof(c2),c2,typeof(c3),typeof(c11) "
                         "FROM memory_rows(?1)");
  read.bind(1, rows);
  const std::vector<std::vector<std::string>> expected{
      {"text", "", "integer", "-7", "null", "", "null", "null"},
      {"text", "610062", "integer", "0", "text", "x", "null", "null"},
      {"text", "C3A9", "integer", "1099511627776", "text", "", "null", "null"},
  };
  for (const auto& row : expected) {
    ASSERT_TRUE(read.step());
    for (int column = 0; column < 8; ++column) EXPECT_EQ(read.column_text(column), row[column]) << column;
  }
  EXPECT_FALSE(read.step());

  db.execute_batch("CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER NOT NULL); INSERT INTO t VALUES('old',0)");
  sqlite::Rows writes(2);
  writes.add("b", 1);
  writes.add("a", 2);
  writes.add("b", 3);  // updates the row written just before
  writes.add("c", 4);
  db.execute("INSERT INTO t SELECT c0,c1 FROM memory_rows(?1) WHERE true ON CONFLICT(k) DO UPDATE SET v=excluded.v",
             writes);
  auto table = db.prepare("SELECT group_concat(rowid||k||v,' ') FROM (SELECT rowid,* FROM t ORDER BY rowid)");
  ASSERT_TRUE(table.step());
  EXPECT_EQ(table.column_text(0), "1old0 2b3 3a2 4c4");

  sqlite::Rows refused(2);
  refused.add("d", 5);
  refused.add("e", sqlite::Null{});
  EXPECT_THROW(db.execute("INSERT INTO t SELECT c0,c1 FROM memory_rows(?1)", refused), sqlite::Error);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t"), 4);  // the statement's first row went with it
}

// memory_rows reads only rows bound through Rows: another value gives no
// row, no argument no plan, and a view or trigger of the schema cannot use it.
TEST(Sqlite, MemoryRowsOnlyFromBoundRows) {
  auto db = sqlite::Connection::open(":memory:");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM memory_rows(?1)", std::string("0x1234")), 0);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM memory_rows(NULL)"), 0);
  EXPECT_THROW(db.query_int("SELECT count(*) FROM memory_rows"), sqlite::Error);
  db.execute_batch("CREATE VIEW v AS SELECT c0 FROM memory_rows(NULL)");
  EXPECT_THROW(db.query_int("SELECT count(*) FROM v"), sqlite::Error);
  EXPECT_THROW(sqlite::Rows(0), std::invalid_argument);
  sqlite::Rows two(2);
  EXPECT_THROW(two.add("only one"), std::invalid_argument);
}

// One handle moved from row to row reads each row's value, text or blob,
// after what the string held; a row that is not there is refused.
TEST(Sqlite, OneRowValueMovedFromRowToRow) {
  auto db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, v)");
  const std::string large(300'001, 'x');
  db.execute("INSERT INTO t VALUES(1,'é'),(2,?1),(3,X'00ff'),(4,'')", large);
  sqlite::RowValue value(db, "t", "v", 1);
  std::string read = "[";
  for (const std::int64_t row : {1, 2, 3, 4, 1}) {
    value.move_to(row);
    value.append_to(read);
    read += '|';
  }
  EXPECT_EQ(read, "[é|" + large + "|" + std::string("\0\xff|", 3) + "|é|");
  EXPECT_EQ(value.size(), 2U);
  EXPECT_THROW(value.move_to(5), sqlite::Error);
}

}  // namespace sqlite_test
