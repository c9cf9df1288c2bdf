// database::audit: the row it writes, and that nothing can change it.
#include "database/audit.hpp"

#include "startup/database.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "tests/database/fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace audit_test {

using database_testing::failure_of;
using domain::AppError;

// Writes audit events into a fresh in-memory database and reads the table back with plain SQL. The
// database is opened the way startup does it, and SetUp() adds the one account that events can
// name, since an event with an unknown user is refused. The tests then cover the stored columns,
// the refusal of later changes, the behaviour inside a transaction that is rolled back and the
// order of the time stamps. The last test needs no database and checks the time stamp text alone.
class Audit : public testing::Test {
 protected:
  void SetUp() override {
    db_.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
                "VALUES ('u-1','Anne','Martin','amartin','x','admin','2024-01-01T00:00:00+00:00')");
  }
  sqlite::Connection db_ = startup::open_database(":memory:");
};

TEST_F(Audit, WritesOneRowWithAFreshIdAndTheCurrentTime) {
  // The first event names a user and an entity, the second neither, to see that missing values are
  // stored as NULL and not as empty text.
  database::audit(db_, std::string("u-1"), "login", "user", std::string("u-1"));
  database::audit(db_, std::nullopt, "fiche_anomalie.save", "fiche_anomalie", std::nullopt);
  // Sorting by rowid gives the order of insertion; the ids are random and could not.
  auto rows = db_.prepare("SELECT id,user_id,action,entity_type,entity_id,old_value,new_value,created_at "
                          "FROM audit_events ORDER BY rowid");
  // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // The fraction is absent or has exactly 3, 6 or 9 digits, and the offset is written as +00:00,
  // not as Z.
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
  ASSERT_TRUE(rows.step());
  EXPECT_TRUE(std::regex_match(rows.column_text(0), uuid));
  EXPECT_EQ(rows.column_optional_text(1), "u-1");
  EXPECT_EQ(rows.column_text(2), "login");
  EXPECT_EQ(rows.column_text(3), "user");
  EXPECT_EQ(rows.column_optional_text(4), "u-1");
  EXPECT_TRUE(rows.is_null(5) && rows.is_null(6));
  EXPECT_TRUE(std::regex_match(rows.column_text(7), stamp)) << rows.column_text(7);
  // Copied before the next step(), which moves the statement to the second row.
  const std::string first_id = rows.column_text(0);
  ASSERT_TRUE(rows.step());
  EXPECT_NE(rows.column_text(0), first_id);
  EXPECT_TRUE(rows.is_null(1) && rows.is_null(4));
  EXPECT_EQ(rows.column_text(2), "fiche_anomalie.save");
}

TEST_F(Audit, EventsCannotBeChangedOrRemoved) {
  database::audit(db_, std::string("u-1"), "login", "user", std::string("u-1"));
  EXPECT_EQ(failure_of(db_, "UPDATE audit_events SET action='login_failed'"), "Append-only audit");
  // old_value is NULL already, so even an update that changes nothing is refused.
  EXPECT_EQ(failure_of(db_, "UPDATE audit_events SET old_value=NULL"), "Append-only audit");
  EXPECT_EQ(failure_of(db_, "DELETE FROM audit_events"), "Append-only audit");
  EXPECT_EQ(db_.query_int("SELECT count(*) FROM audit_events WHERE action='login'"), 1);
}

// An event naming no account fails, and the change it recorded goes with it.
TEST_F(Audit, UnknownUserFailsAndItsChangeIsRolledBack) {
  // The caller owns the transaction: audit() only throws, and the ROLLBACK below is what undoes
  // the change to the account.
  db_.execute_batch("BEGIN");
  db_.execute("UPDATE users SET failed_attempts=1 WHERE id='u-1'");
  try {
    database::audit(db_, std::string("u-missing"), "login_failed", "user", std::string("u-missing"));
    FAIL() << "an event of an unknown user was written";
  } catch (const AppError& error) {
    // The user sees a general message, without any detail from the database.
    EXPECT_EQ(error.message(), "Impossible d’effectuer cette opération. Réessayez.");
  }
  db_.execute_batch("ROLLBACK");
  EXPECT_EQ(db_.query_int("SELECT failed_attempts FROM users WHERE id='u-1'"), 0);
  EXPECT_EQ(db_.query_int("SELECT count(*) FROM audit_events"), 0);
}

// Events written one after the other, many within one second, keep distinct
// ids, and their time stamps sort as text in the order they were written.
TEST_F(Audit, SuccessiveEventsSortByTheirTimeStamps) {
  for (int i = 0; i < 150; ++i) database::audit(db_, std::nullopt, "login", "user", std::nullopt);
  auto written = db_.prepare("SELECT created_at FROM audit_events ORDER BY rowid");
  std::vector<std::string> stamps;
  while (written.step()) stamps.push_back(written.column_text(0));
  // Text order must hold although fractions differ in length. It does because "+" sorts before "."
  // and before the digits: "20+00:00" comes before "20.500+00:00", and ".500+" before ".500120+".
  EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
  EXPECT_EQ(db_.query_int("SELECT count(DISTINCT id) FROM audit_events"), 150);
}

TEST(Stamps, FractionHasTheFewestExactDigits) {
  using std::chrono::nanoseconds;
  using std::chrono::system_clock;
  struct Case {
    std::int64_t nanoseconds_since_epoch;
    const char* text;
  };
  // The fraction grows in groups of three digits until it is exact: 120,000 ns needs six digits, 7
  // ns needs nine. An instant before 1970 rounds down to the whole second, so -1 ns belongs to
  // 23:59:59 with a fraction of .999999999.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1'700'000'000'000'000'000, "2023-11-14T22:13:20+00:00"},
      {1'700'000'000'500'000'000, "2023-11-14T22:13:20.500+00:00"},
      {1'700'000'000'000'120'000, "2023-11-14T22:13:20.000120+00:00"},
      {1'700'000'000'000'000'007, "2023-11-14T22:13:20.000000007+00:00"},
      {-1, "1969-12-31T23:59:59.999999999+00:00"},
  };
  for (const Case& test : cases)
    EXPECT_EQ(database::rfc3339_utc(system_clock::time_point(nanoseconds(test.nanoseconds_since_epoch))), test.text);
}

}  // namespace audit_test
