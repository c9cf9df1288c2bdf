#include "sqlite/sqlite.hpp"

#include <gtest/gtest.h>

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

}  // namespace sqlite_test
