// The history of impact analyses: its count and size budgets, its order, and
// the rows kept before their provenance was recorded.
#include "knowledge_service/history.hpp"
#include "tests/knowledge_service/release_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace history_test {

using nlohmann::json;

class History : public testing::Test {
 protected:
  // An analysis whose request is `bytes` long once written with its result "{}".
  void stored(const std::string& id, std::int64_t created_at, std::size_t bytes = 10) {
    // The two quotes and the result "{}" take four bytes, so bytes = 10 leaves six letters: 8 + 2
    // = 10. bytes must be at least 4, since the unsigned subtraction would otherwise wrap to a
    // huge length.
    const std::string request = "\"" + std::string(bytes - 4, 'r') + "\"";
    // The values go by column position. Model, revision 2, bundle version 4 and fingerprint 'f'
    // are fixed, so rows differ only in id, size and date.
    db_.execute("INSERT INTO knowledge_scenario_history VALUES(?1,'m1',2,?2,'{}',?3,4,'f')", id, request, created_at);
  }
  std::vector<std::string> ids(const json& answer) {
    std::vector<std::string> listed;
    for (const json& entry : answer["entries"]) listed.push_back(entry["id"]);
    return listed;
  }

  sqlite::Connection db_ = release_testing::release_database();
};

TEST_F(History, FiftyNewestAreListedAndAFiftyFirstMakesItPartial) {
  for (int i = 0; i < 50; ++i) stored("s" + std::to_string(100 + i), 1000 + i);
  json answer = knowledge_service::history(db_);
  EXPECT_EQ(answer["entries"].size(), 50u);
  EXPECT_EQ(answer["partial"], false);
  EXPECT_EQ(answer["historical"], true);
  EXPECT_EQ(answer["entries"][0]["id"], "s149");

  // With 51 rows, s200 takes the first place and s100 drops out, which leaves s101 at index 49.
  stored("s200", 2000);
  answer = knowledge_service::history(db_);
  EXPECT_EQ(answer["entries"].size(), 50u);
  EXPECT_EQ(answer["partial"], true);
  EXPECT_EQ(answer["entries"][0]["id"], "s200");
  EXPECT_EQ(answer["entries"][49]["id"], "s101") << "the oldest is left out";
}

TEST_F(History, EqualDatesComeOutByDescendingId) {
  for (const char* id : {"b", "c", "a"}) stored(id, 1000);
  EXPECT_EQ(ids(knowledge_service::history(db_)), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(History, AnAnalysisPastTheRemainingBudgetEndsTheAnswer) {
  const std::size_t budget = knowledge::history::bytes_cap;
  stored("newest", 3000, budget / 2);
  // For an even cap, the two rows together are one byte too many. The small row would still fit,
  // but the answer stops at the first one that does not.
  stored("too-large", 2000, budget / 2 + 1);
  stored("small", 1000);
  json answer = knowledge_service::history(db_);
  EXPECT_EQ(ids(answer), (std::vector<std::string>{"newest"})) << "the older, smaller one is not reached";
  EXPECT_EQ(answer["partial"], true);

  sqlite::Connection exact = release_testing::release_database();
  db_ = std::move(exact);
  stored("half", 3000, budget / 2);
  // Subtracting rather than halving again makes the sum exactly the cap, even when the cap is odd.
  stored("rest", 2000, budget - budget / 2);
  answer = knowledge_service::history(db_);
  EXPECT_EQ(ids(answer), (std::vector<std::string>{"half", "rest"}));
  EXPECT_EQ(answer["partial"], false);
}

TEST_F(History, EntriesCarryTheirProvenanceAndLegacyRowsShowNone) {
  db_.execute(
      "INSERT INTO knowledge_scenario_history(id,model_id,model_revision,request,result,created_at) "
      "VALUES('ancien','m0',1,'{\"h\":[]}','{\"o\":1}',500)");
  stored("recent", 900);
  const json answer = knowledge_service::history(db_);
  ASSERT_EQ(answer["entries"].size(), 2u);
  // dump() writes object keys in alphabetical order, so the whole text can be compared. The two
  // columns left out of the insert come back as 0 and an empty string, and request and result as
  // nested JSON, not as quoted text.
  EXPECT_EQ(answer["entries"][1].dump(),
            R"({"bundleVersion":0,"createdAt":500,"id":"ancien","model":"m0","modelFingerprint":"",)"
            R"("request":{"h":[]},"result":{"o":1},"revision":1})");
  EXPECT_EQ(answer["entries"][0]["bundleVersion"], 4);
  EXPECT_EQ(answer["entries"][0]["modelFingerprint"], "f");
}

}  // namespace history_test
