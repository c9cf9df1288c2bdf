// The database that the sqlite3 outside check inspects: seeded rows in every
// table of the schema, left by an older program and opened by this one. The
// check names the folder in CORVANTILE_DATABASE_FIXTURE_DIR; without it the
// database is written to a temporary folder and only opened.
#include "startup/database.hpp"
#include "tests/database/fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace outside_fixture_test {

TEST(OutsideCheckFixture, SeededDatabaseOpensAtTheLastVersion) {
  database_testing::TempFolder temporary;
  const char* requested = std::getenv("CORVANTILE_DATABASE_FIXTURE_DIR");
  const std::filesystem::path folder = requested ? std::filesystem::path(requested) : temporary.path();
  const std::string path = database_testing::database_at(folder, 59);
  auto db = startup::open_database(path);
  EXPECT_EQ(db.query_int("SELECT max(version) FROM schema_migrations"), 60);
}

}  // namespace outside_fixture_test
