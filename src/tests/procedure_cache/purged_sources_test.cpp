// The purged-source list of a signed payload, and the secure erasure of the
// listed PDFs from the source cache.
#include "procedure_cache/purged_sources.hpp"

#include "startup/database.hpp"
#include "tests/file_contents.hpp"

#include <common/uuid.hpp>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace purged_sources_test {

namespace procedures = procedure_cache;
using nlohmann::json;

// Sixty-four lower-case hexadecimal digits, the written form of a SHA-256. The first letter is
// enough to tell the two apart in outcome(), and a sorts before b.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

// The default time is a readable one, so a case that alters the digest fails for the digest alone.
json entry(const std::string& sha256, const std::string& deleted_at = "2025-03-01T08:15:00Z") {
  return {{"sha256", sha256}, {"deletedAt", deleted_at}};
}

// Folds a result into one string: "set:" and the first character of each digest in iteration
// order, so entries b then a give "set:ab". Only the expected message becomes "refused"; another
// one is returned as it is and fails the case visibly.
std::string outcome(const json& payload) {
  try {
    std::string digests;
    for (const auto& digest : procedures::purged_sources(payload)) digests += digest.substr(0, 1);
    return "set:" + digests;
  } catch (const domain::AppError& error) {
    return error.message() == procedures::invalid_message ? "refused" : error.message();
  }
}

TEST(PurgedSources, ReadsTheDigestsInAscendingOrderOrRefusesThePayload) {
  struct Case {
    const char* name;
    json payload;
    std::string expected;
  };
  // An absent list means nothing was purged, while a null or an object in its place is refused. A
  // digest listed twice is refused even when the times differ, and one bad entry refuses the whole
  // payload, with no partial set for the good entries before it.
  const Case cases[] = {
      {"no member", json::object(), "set:"},
      {"empty list", {{"purgedSources", json::array()}}, "set:"},
      {"null list", {{"purgedSources", nullptr}}, "refused"},
      {"object list", {{"purgedSources", json::object()}}, "refused"},
      {"sorted", {{"purgedSources", {entry(digest_b), entry(digest_a)}}}, "set:ab"},
      {"other members ignored", {{"purgedSources", {{{"sha256", digest_a}, {"deletedAt", "2025-03-01T08:15:00Z"}, {"x", 1}}}}}, "set:a"},
      {"upper-case digest", {{"purgedSources", {entry(std::string(64, 'A'))}}}, "refused"},
      {"short digest", {{"purgedSources", {entry(std::string(63, 'a'))}}}, "refused"},
      {"digest not a string", {{"purgedSources", {{{"sha256", 1}, {"deletedAt", "2025-03-01T08:15:00Z"}}}}}, "refused"},
      {"repeated digest", {{"purgedSources", {entry(digest_a), entry(digest_a, "2025-03-02T08:15:00Z")}}}, "refused"},
      {"missing deletedAt", {{"purgedSources", {{{"sha256", digest_a}}}}}, "refused"},
      {"entry not an object", {{"purgedSources", {"x"}}}, "refused"},
      {"fault after a good entry", {{"purgedSources", {entry(digest_a), entry(digest_b, "2025-03-01")}}}, "refused"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.payload), c.expected) << c.name;
}

TEST(PurgedSources, AcceptsTenThousandEntriesAndRefusesOneMore) {
  json list = json::array();
  for (int i = 0; i < 10'000; ++i) {
    std::string digest = std::to_string(i);
    // Padding with zeros gives 64 valid digits and keeps the digests distinct: 42 becomes 62 zeros
    // followed by "42".
    digest.insert(0, 64 - digest.size(), '0');
    list.push_back(entry(digest));
  }
  EXPECT_EQ(procedures::purged_sources({{"purgedSources", list}}).size(), 10'000u);
  // This digest equals none of the earlier ones, so the refusal comes from the count of 10,001 and
  // not from a repetition.
  list.push_back(entry(std::string(64, 'f')));
  EXPECT_EQ(outcome({{"purgedSources", list}}), "refused");
}

TEST(PurgedSources, ReadsDeletionTimesInBothForms) {
  // The separator decides which offsets are readable. After a space, the hour alone (+01), +0100
  // and +01:00 all pass; after a T, +01 is refused. Both forms need an offset or Z, digits after a
  // decimal point, and a real date, so 30 February fails.
  const std::pair<const char*, bool> cases[] = {
      {"2025-03-01T08:15:00.5Z", true},
      {"2025-03-01T08:15:00+01:00", true},
      {"2025-03-01 08:15:00+01", true},
      {"2025-03-01 08:15:00+01:00", true},
      {"2025-03-01 08:15:00+0100", true},
      {"2025-03-01 08:15:00.123456-05", true},
      {"2025-03-01 08:15:00Z", true},
      {"2025-03-01", false},
      {"2025-03-01 08:15:00", false},
      {"2025-03-01T08:15:00+01", false},
      {"2025-03-01 08:15:00.+01", false},
      {"2025-03-01 08:15:00+1", false},
      {"2025-03-01 08:15:00+24", false},
      {"2025-02-30 08:15:00+01", false},
      {"", false},
  };
  for (const auto& [text, readable] : cases) EXPECT_EQ(procedures::readable_deleted_at(text), readable) << text;
}

class SourcePurge : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The digest serves as a key and is not computed from the bytes, which lets the tests use
  // digest_a and digest_b with contents of their choice.
  void cache(const std::string& sha256, const std::string& bytes) {
    db_.execute("INSERT INTO procedure_source_cache(sha256, bytes) VALUES (?1, ?2)", sha256,
                sqlite::Blob(bytes.begin(), bytes.end()));
  }
  std::vector<std::string> cached() {
    std::vector<std::string> digests;
    auto statement = db_.prepare("SELECT sha256 FROM procedure_source_cache ORDER BY sha256");
    while (statement.step()) digests.push_back(statement.column_text(0));
    return digests;
  }

  std::filesystem::path folder_ = std::filesystem::temp_directory_path() / ("purge-" + common::Uuid::v4().to_string());
  // Members are initialised in declaration order, and the comma expression creates the folder
  // before the path is formed. The database below can only be created once that folder exists, so
  // the order of these three members matters.
  std::filesystem::path file_ = (std::filesystem::create_directories(folder_), folder_ / "corvantile.sqlite");
  sqlite::Connection db_ = startup::open_database(file_.string());
};

TEST_F(SourcePurge, ErasesTheListedPdfsSoTheirBytesLeaveTheFile) {
  // With SQLite's default page of 4096 bytes, contents of this length do not fit in one page, so
  // the erasure has to cover overflow pages as well. The run of one letter makes the remains easy
  // to search for.
  const std::string erased = "%PDF-1.7 erased-" + std::string(6000, 'E');
  const std::string kept = "%PDF-1.7 kept-" + std::string(6000, 'K');
  cache(digest_a, erased);
  cache(digest_b, kept);
  // Starting from OFF proves that the purge turns the setting on itself; the check below then
  // expects 1 on the same connection.
  db_.execute_batch("PRAGMA secure_delete=OFF");  // some SQLite builds turn it on by default
  // The second digest has no row in the table: a listed PDF that was never cached is not an error.
  procedures::purge_cached_sources(db_, {digest_a, std::string(64, 'c')});
  EXPECT_EQ(cached(), std::vector<std::string>{digest_b});
  auto secure_delete = db_.prepare("PRAGMA secure_delete");
  ASSERT_TRUE(secure_delete.step());
  EXPECT_EQ(secure_delete.column_int(0), 1);

  db_ = startup::open_database(":memory:");  // closes the file, checkpointing its log
  const auto bytes = test_files::contents<std::string>(file_);
  // An empty read would make the absence check below succeed for no reason.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("erased-EEEE"), std::string::npos);
  // Finding the kept contents shows that stored bytes are legible in the file, which gives meaning
  // to not finding the erased ones.
  EXPECT_NE(bytes.find("kept-KKKK"), std::string::npos);
}

TEST_F(SourcePurge, AFailedDeletionErasesNothingOfTheSet) {
  cache(digest_a, "a");
  cache(digest_b, "b");
  // The trigger lets digest_a go and aborts on digest_b. Both rows must still be there afterwards,
  // so the set is deleted as a whole or not at all.
  db_.execute_batch("CREATE TEMP TRIGGER keep_b BEFORE DELETE ON procedure_source_cache WHEN old.sha256 = '" +
                    digest_b + "' BEGIN SELECT RAISE(ABORT, 'locked'); END");
  EXPECT_THROW(procedures::purge_cached_sources(db_, {digest_a, digest_b}), domain::AppError);
  // The failed call must not leave its transaction open, or later work on this connection would
  // run inside it.
  EXPECT_FALSE(db_.in_transaction());
  EXPECT_EQ(cached(), (std::vector<std::string>{digest_a, digest_b}));

  // An empty set deletes nothing and raises nothing.
  procedures::purge_cached_sources(db_, {});
  EXPECT_EQ(cached().size(), 2u);
}

}  // namespace purged_sources_test
