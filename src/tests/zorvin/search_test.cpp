// zorvin_search against the documentary service double: the request body,
// the answer passed through unchanged once every passage carries a valid
// library proof, the checks before anything leaves, each status and fault of
// the service, and a session that changes while the search runs.
#include "account/guard.hpp"
#include "knowledge/tests/knowledge_fixtures.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"

#include <common/record.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace search_test {

using nlohmann::json;

constexpr const char* path = "/zorvin/search";

json passage(const json& proof) { return {{"number", "IN 1234"}, {"version", "3"}, {"proof", proof}}; }
json library_proof(const char* id) { return common::to_value(knowledge_fixtures::library_proof(id)); }

// Every passage carries the same p1 proof, so a list differs from a valid one just where a test
// alters it. The extra members mode, coverage and version are there so that a field dropped on the
// way through would break the equality checks.
json found(std::size_t count) {
  json answer = {{"passages", json::array()}, {"mode", "hybrid"}, {"coverage", {{"partial", true}}}, {"version", 7}};
  for (std::size_t i = 0; i < count; ++i) answer["passages"].push_back(passage(library_proof("p1")));
  return answer;
}

class ZorvinSearch : public documentary_testing::DocumentaryDesk {
 protected:
  // The result is either the service's JSON or a refusal such as "Validation: Recherche invalide",
  // which is not JSON.
  std::string search(const json& arguments) { return answer_text("zorvin_search", arguments); }
  json sent() { return doubles_->requests(path); }
  // The members of answer are merged into a rule limited to one use, so each call scripts a single
  // request.
  void next_answers(const json& answer) {
    json rule = {{"op", "rule"}, {"path", path}, {"times", 1}};
    rule.update(answer);
    doubles_->control(rule);
  }
};

TEST_F(ZorvinSearch, TheAnswerIsReturnedUnchangedAndTheQuerySentAsTyped) {
  const std::string first = search({{"query", " Tension du CDV 14B "}});
  // The text is tested with accept first because parse would throw on a refusal; the assertion
  // prints that refusal instead.
  ASSERT_TRUE(json::accept(first)) << first;
  EXPECT_EQ(json::parse(first), json({{"passages", json::array()}, {"mode", "lexical"}}));
  // Twenty passages is the largest count accepted; the refusal test below sends 21.
  const json twenty = found(20);
  doubles_->control({{"op", "set"}, {"zorvin_search", twenty}});
  const json discussion = {{"turns", {{{"question", "Tension du CDV 14B ?"}, {"answer", "12 V."}}}},
                           {"documents", json::array()}};
  const std::string second = search({{"query", "Quelle tension pour le CDV 15 ?"}, {"discussion", discussion}});
  ASSERT_TRUE(json::accept(second)) << second;
  EXPECT_EQ(json::parse(second), twenty);
  const json seen = sent();
  ASSERT_EQ(seen.size(), 2u);
  // The exact text pins three things: the spaces around the query are kept, a search without
  // discussion still sends empty documents and turns, and the keys are sorted.
  EXPECT_EQ(seen[0]["body"], R"({"discussion":{"documents":[],"turns":[]},"query":" Tension du CDV 14B "})");
  EXPECT_EQ(json::parse(seen[1]["body"].get<std::string>())["query"], "Quelle tension pour le CDV 15 ?");
  EXPECT_EQ(json::parse(seen[1]["body"].get<std::string>())["discussion"]["turns"], discussion["turns"]);
  EXPECT_TRUE(seen[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(seen[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());
}

TEST_F(ZorvinSearch, TheQueryAndItsContextAreCheckedBeforeAnythingLeaves) {
  // 201 bytes is one over the limit, and a query of two spaces is refused with the same message
  // although it is short.
  for (const json& arguments : {json{{"query", std::string(201, 'a')}}, json{{"query", "  "}}})
    EXPECT_EQ(search(arguments), "Validation: Question limitée à 200 octets") << arguments;
  // This query is well within the length limit, but it leans on an earlier exchange and no
  // discussion is given.
  EXPECT_EQ(search({{"query", "Et le CDV 15 ?"}}), "Validation: Précisez le sujet : aucun échange récent utilisable.");
  EXPECT_TRUE(sent().empty());
}

TEST_F(ZorvinSearch, EachStatusFaultAndPassageOfTheServiceHasItsRefusal) {
  json project_proof = library_proof("p2");
  project_proof["scope"] = {{"kind", "project"}, {"organization", "o"}, {"project", "p"}};
  json short_sha = library_proof("p3");
  short_sha["sourceSha"] = "abc";
  // Two library passages followed by a project one: each proof is well formed, and it is the
  // mixture of scopes that is refused.
  json one_project = found(2);
  one_project["passages"].push_back(passage(project_proof));
  json twenty_one = found(21);
  json without_proof = found(1);
  without_proof["passages"][0].erase("proof");
  json bad_proof = found(1);
  // The faulty proof comes second, after a valid one, so checking the first passage alone would
  // not pass this case.
  bad_proof["passages"].push_back(passage(short_sha));
  struct Case {
    json rule;
    std::string expected;
  };
  // Bodies with status 200 go through successive checks: JSON syntax, the passages list and its
  // length, then each proof, then the scopes together. The stream case is 2 MiB plus one byte.
  const std::vector<Case> cases = {
      {{{"status", 403}}, "Forbidden: Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur"},
      {{{"status", 401}}, "Validation: Recherche centrale non accessible"},
      {{{"status", 500}}, "Validation: Recherche centrale non accessible"},
      {{{"status", 302}, {"body", "pas du JSON"}}, "Validation: Recherche invalide"},
      {{{"cut", true}}, "Validation: Recherche centrale indisponible"},
      {{{"broken", 400}}, "Validation: Recherche interrompue"},
      {{{"stream", 2'097'153}, {"body", found(1).dump()}}, "Validation: Résultats trop volumineux"},
      {{{"status", 200}, {"body", "{\"passages\": ["}}, "Validation: Recherche invalide"},
      {{{"status", 200}, {"body", "{}"}}, "Validation: Passages invalides"},
      {{{"status", 200}, {"body", twenty_one.dump()}}, "Validation: Passages invalides"},
      {{{"status", 200}, {"body", without_proof.dump()}}, "Validation: Preuve invalide"},
      {{{"status", 200}, {"body", bad_proof.dump()}}, "Validation: Preuve invalide"},
      {{{"status", 200}, {"body", one_project.dump()}}, "Validation: Périmètre incompatible"},
  };
  for (const Case& c : cases) {
    next_answers(c.rule);
    EXPECT_EQ(search({{"query", "Quelle tension ?"}}), c.expected) << c.rule.dump().substr(0, 80);
  }
  // Exactly 2 MiB is still accepted, which fixes the limit together with the 2'097'153 case above.
  next_answers({{"stream", 2'097'152}, {"body", found(1).dump()}});
  EXPECT_EQ(json::parse(search({{"query", "Quelle tension ?"}})), found(1));
}

TEST_F(ZorvinSearch, AnAnswerArrivingAfterTheSessionChangedIsDropped) {
  // The delay keeps the answer pending long enough for the other thread to change the epoch while
  // the search is waiting.
  next_answers({{"delay_ms", 1500}});
  std::thread bump([this] {
    // The epoch must move after the request has left, otherwise the search would simply start
    // under the new session. The wait is bounded at 400 × 10 ms, about 4 s, so the thread ends
    // even if no request arrives.
    for (int i = 0; i < 400 && sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    account::EPOCH.fetch_add(1);
  });
  const std::string answer = search({{"query", "Quelle tension ?"}});
  // A std::thread destroyed while still joinable terminates the process, so the join comes before
  // the check.
  bump.join();
  EXPECT_EQ(answer, "Validation: Session modifiée");
}

}  // namespace search_test
