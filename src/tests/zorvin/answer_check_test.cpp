// The answer check of the document assistant: each refusal in its order,
// the fixed texts of each status, the citation numbers, and the timing record
// of an explanation.
#include "zorvin/answers.hpp"
#include "tests/projects/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace answer_check_test {

using nlohmann::json;
using projects_testing::error_of;

// The expected texts are written out in full, so a comparison is exact to the byte, typographic
// apostrophes and accents included. A change of wording in the checked code fails here until both
// agree.
const std::string incomplete = "Réponse Zorvin incomplète : consultez les sources.";
const std::string abstains = "Réponse sans citation : Zorvin s’abstient.";
const std::string unknown = "Citation inconnue : réponse Zorvin refusée.";
// From here on come the fixed texts that pass without any citation. This one is accepted under the
// status of the same name, while the next two are both accepted under "documentary_results".
const std::string synthesis_unavailable =
    "La synthèse est indisponible, mais la recherche a trouvé les passages ci-dessous. Vous pouvez ouvrir leurs pages.";
const std::string nothing_found =
    "Aucun passage trouvé dans les pages actuellement indexées. Essayez un autre terme ou un périmètre plus large.";
const std::string documentary_results =
    "Voici les passages trouvés pour votre recherche. Ouvrez les pages pour consulter leur contexte.";
// This text and the next one are abstentions: the cases below accept them with the status
// "insufficient_evidence" or with no status at all, so they are not tied to one status as the
// three above are.
const std::string no_answer =
    "Les passages disponibles ne permettent pas de répondre à cette question. Précisez votre recherche ou consultez les "
    "référentiels.";
const std::string failed_checks =
    "La synthèse automatique n’a pas passé les contrôles de justification phrase par phrase et de réserves. Consultez "
    "les passages sources pour cette question.";

// Folds both outcomes into one string, so that a table needs a single expected column: the message
// of the error thrown by the check, or "ok" when it throws nothing.
std::string verdict(const json& answer, std::size_t passages) {
  const auto error = error_of([&] { zorvin::validated_answer(answer, passages); });
  return error ? error->message() : "ok";
}

// Builds an answer whose status is left out, not set to null, when none is given. The extra member
// "other" is there in every accepted case, so an unknown member must not cause a refusal.
json answer(const json& text, const json& citations, const json& status = nullptr) {
  json made = {{"text", text}, {"citations", citations}, {"other", "kept"}};
  if (!status.is_null()) made["status"] = status;
  return made;
}

TEST(AnswerCheck, EachAnswerIsAcceptedOrRefusedForItsFirstFault) {
  struct Case {
    const char* name;
    json answer;
    std::size_t passages;
    std::string expected;
  };
  // The cases fix the order of the checks. Unusable text comes first, then a citation outside 1 to
  // the number of passages, then free text without citations: a fixed text citing 3 of 2 passages
  // is refused for the citation. Numbers must be JSON integers, so 1.0 and 1e0 fail although they
  // equal 1. Nine citations are refused even when each is in range. A braced {1} becomes the array
  // [1], whereas a bare 1 stays a number and gives the "not a list" case. The blank text ends with
  // a no-break space, which ASCII trimming would leave in place.
  const std::vector<Case> cases = {
      {"cited passages", answer("Réponse [1][2].", {1, 2}), 2, "ok"},
      {"a citation past the passages", answer("Réponse [1][2].", {1, 2}), 1, unknown},
      {"citation 0", answer("Réponse.", {0}), 2, unknown},
      {"citation -1", answer("Réponse.", {-1}), 2, unknown},
      {"citation 1.0", answer("Réponse.", json::parse("[1.0]")), 2, unknown},
      {"citation 1e0", answer("Réponse.", json::parse("[1e0]")), 2, unknown},
      {"citation \"1\"", answer("Réponse.", {"1"}), 2, unknown},
      {"no passage at all", answer("Réponse.", {1}), 0, unknown},
      {"nine citations in range", answer("Réponse.", {1, 1, 2, 2, 3, 3, 4, 4, 5}), 8, abstains},
      {"citations not a list", answer("Réponse.", 1), 2, abstains},
      {"citations missing", json{{"text", "Réponse."}}, 2, abstains},
      {"results text of its status", answer(nothing_found, json::array(), "documentary_results"), 0, "ok"},
      {"results text", answer(documentary_results, json::array(), "documentary_results"), 0, "ok"},
      {"the other status's text", answer(documentary_results, json::array(), "synthesis_unavailable"), 0, abstains},
      {"unavailable synthesis", answer(synthesis_unavailable, json::array(), "synthesis_unavailable"), 3, "ok"},
      {"status text with an unknown citation", answer(documentary_results, {3}, "documentary_results"), 2, unknown},
      {"abstention under any status", answer(no_answer, json::array(), "insufficient_evidence"), 0, "ok"},
      {"abstention without status", answer(failed_checks, json::array()), 0, "ok"},
      {"abstention text and a space", answer(no_answer + " ", json::array(), "insufficient_evidence"), 0, abstains},
      {"uncited free text", answer("Réponse libre.", json::array()), 2, abstains},
      {"8000 bytes", answer(std::string(8000, 'a'), {1}), 1, "ok"},
      {"8001 bytes", answer(std::string(8001, 'a'), {1}), 1, incomplete},
      {"white space only", answer(" \n\t\u00a0", {1}), 1, incomplete},
      {"text not a string", answer(12, {1}), 1, incomplete},
      {"null answer", nullptr, 1, incomplete},
      {"not an object", json::array({"text"}), 1, incomplete},
  };
  // EXPECT_EQ lets the loop go on after a failure, and the name printed with it tells which case
  // broke.
  for (const Case& c : cases) EXPECT_EQ(verdict(c.answer, c.passages), c.expected) << c.name;
}

TEST(ExplainBody, TheBodyHoldsItsFourMembersInKeyOrder) {
  knowledge::discussion::Discussion empty;
  // Comparing the whole string fixes the key order, the absence of added spaces and the null that
  // replaces a missing identifier. The blanks around the question must survive: nothing is trimmed
  // when the body is built.
  EXPECT_EQ(zorvin::explain_body("  Quelle tension ? ", std::nullopt, empty, false),
            R"({"discussion":{"documents":[],"turns":[]},"query":"  Quelle tension ? ","requestId":null,"sourcesOnly":false})");
  EXPECT_EQ(zorvin::explain_body("Q", "r-1", empty, true),
            R"({"discussion":{"documents":[],"turns":[]},"query":"Q","requestId":"r-1","sourcesOnly":true})");
}

TEST(ExplainTimings, TheGatewayTimeIsTheTransportLessTheServersOwn) {
  const zorvin::Timings timings{.authorization_ms = 4, .transport_ms = 3000, .total_ms = 3010};
  struct Case {
    // A null here means that the answer carries no "elapsedMs" at all; the loop then leaves the
    // member out.
    json elapsed;
    json server;
    std::int64_t gateway;
  };
  // With a transport of 3000 ms, a server time of 1200 leaves 1800 for the gateway. A server time
  // of 5000 would give -2000, so the result is held at 0. A fraction, a negative number or a
  // string is still recorded as received in "serverMs" but is not subtracted, which leaves the
  // full 3000.
  const std::vector<Case> cases = {
      {5000, 5000, 0},       {1200, 1200, 1800},     {2.5, 2.5, 3000},
      {-5, -5, 3000},        {"12", "12", 3000},     {nullptr, nullptr, 3000},
  };
  for (const Case& c : cases) {
    json answer = {{"answer", {{"status", "answered"}}}};
    if (!c.elapsed.is_null()) answer["elapsedMs"] = c.elapsed;
    const json record = zorvin::success_timings("abc", timings, answer);
    EXPECT_EQ(record["answerStatus"], "answered");
    EXPECT_EQ(record["serverMs"], c.server) << c.elapsed;
    EXPECT_EQ(record["transportAndGatewayMs"], c.gateway) << c.elapsed;
  }
  // An empty answer still gives a complete record: the two values read from the answer become null
  // instead of disappearing, and the whole transport time counts as gateway time.
  const json record = zorvin::success_timings("abc", timings, json::object());
  EXPECT_EQ(record.dump(),
            R"({"answerStatus":null,"authorizationMs":4,"event":"zorvin_client","outcome":"http_success","request":"abc",)"
            R"("serverMs":null,"totalMs":3010,"transportAndGatewayMs":3000,"transportMs":3000})");
  // The log never sees the identifier itself, and no identifier is the empty text's hash.
  EXPECT_EQ(zorvin::request_mark(std::nullopt), "e3b0c44298fc1c14");
  EXPECT_EQ(zorvin::request_mark(""), "e3b0c44298fc1c14");
}

}  // namespace answer_check_test
