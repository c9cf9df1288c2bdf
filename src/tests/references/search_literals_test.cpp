// corvantile_match_ids on a connection: the query's codes kept exact, each
// registration replacing the last, and a value that is no text refused.
#include "references/search_literals.hpp"

#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

namespace search_literals_test {

// A query's codes are registered on the connection, and an SQL function then tells which passages
// carry them. Each test registers first and selects afterwards, since the function answers for the
// latest registration.
class MatchIds : public testing::Test, protected references_testing::Library {
 protected:
  MatchIds() {
    db.execute("CREATE TEMP TABLE passages (text)");
    for (const char* text : {"Notice IN 1482 du signal C12+", "Notice IN 1483", "Notice sans code", "in 1482 C12"})
      db.execute("INSERT INTO passages VALUES (?1)", std::string(text));
  }
  std::string kept() {
    return db.query_optional_text("SELECT group_concat(text,'|') FROM (SELECT text FROM passages WHERE "
                                  "corvantile_match_ids(text) ORDER BY rowid)")
        .value_or("");
  }
};

TEST_F(MatchIds, KeepsThePassagesCarryingTheLatestQuerysCodes) {
  references::search_literals::register_query(db, "notice");  // no code: every hit stays
  EXPECT_EQ(kept(), "Notice IN 1482 du signal C12+|Notice IN 1483|Notice sans code|in 1482 C12");
  // Case is ignored but the plus sign counts: a plain C12 does not satisfy C12+.
  references::search_literals::register_query(db, "Signal c12+");
  EXPECT_EQ(kept(), "Notice IN 1482 du signal C12+");
  // The reverse does hold, so C12 also keeps the passage with C12+.
  references::search_literals::register_query(db, "C12");
  EXPECT_EQ(kept(), "Notice IN 1482 du signal C12+|in 1482 C12");
}

TEST_F(MatchIds, AValueThatIsNoUtf8TextFailsTheStatement) {
  references::search_literals::register_query(db, "C12");
  // Nulls, numbers and blobs fail by their type. The last value has the type text, but a byte ff
  // never occurs in UTF-8.
  for (const char* value : {"NULL", "12", "1.5", "x'433132'", "CAST(x'ff433132' AS TEXT)"})
    EXPECT_THROW(db.query_int(std::string("SELECT corvantile_match_ids(") + value + ")"), sqlite::Error) << value;
  EXPECT_EQ(db.query_int("SELECT corvantile_match_ids('c12')"), 1);
}

}  // namespace search_literals_test
