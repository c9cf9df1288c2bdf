// zorvin_explain against the documentary service double: the request body,
// the answer passed through with the workstation's timing record, the checks
// before anything leaves, the refusal of each status and fault, and a session
// that changes while the answer is generated.
#include "account/guard.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace explain_test {

using nlohmann::json;

constexpr const char* path = "/zorvin/explain";

// Each passage in these answers is this same object, so its own "citation" stays 1 even in second
// place. An answer citing 1 and 2 over two such passages is accepted: the range is judged by the
// number of passages, not by this member.
const json one_passage = {{"citation", 1}, {"number", "IN 1234"}, {"page", 2}, {"text", "Passage."}};

// Builds a well-formed answer whose two parameters can be set against each other: nine passages
// break the limit on sources, and one passage cited as 2 breaks the citation check.
// "clientTimings" is a plain string here so that a test can see it replaced by the workstation's
// record.
json service_answer(std::size_t passages, const json& citations) {
  json answer = {{"passages", json::array()},
                 {"answer", {{"text", "Réponse [1]."}, {"citations", citations}, {"status", "answered"}}},
                 {"coverage", {{"partial", false}}},
                 {"clientTimings", "du service"}};
  for (std::size_t i = 0; i < passages; ++i) answer["passages"].push_back(one_passage);
  return answer;
}

class Explain : public documentary_testing::DocumentaryDesk {
 protected:
  std::string explain(const json& arguments) { return answer_text("zorvin_explain", arguments); }
  json sent() { return doubles_->requests(path); }
  // Sets the standing answer of the service, which holds for later requests too, unlike the rule
  // below, which serves a single request.
  void answer_with(const json& answer) { doubles_->control({{"op", "set"}, {"zorvin_explain", answer}}); }
  // The members given are merged into the rule with update, so they add to "op", "path" and
  // "times" and would replace one of the same name.
  void next_answers(const json& answer) {
    json rule = {{"op", "rule"}, {"path", path}, {"times", 1}};
    rule.update(answer);
    doubles_->control(rule);
  }
};

TEST_F(Explain, TheAnswerComesBackAsSentWithTheWorkstationsTimings) {
  json sent_answer = service_answer(2, {1, 2});
  // A server time of zero makes the subtraction visible without knowing the real duration: the
  // gateway time must then equal the transport time, whatever the clock measured.
  sent_answer["elapsedMs"] = 0;
  answer_with(sent_answer);
  // A refusal comes back as plain text, not JSON, so json::parse would throw and end the test at
  // this line.
  const json answer = json::parse(explain({{"query", "  Quelle est la tension du CDV 14B ?"}}));
  // This has to stop the test: reading a missing key of a const json through operator[] is
  // undefined, and the timings are read that way below.
  ASSERT_TRUE(answer.contains("clientTimings")) << answer;
  for (const char* member : {"passages", "answer", "coverage", "elapsedMs"})
    EXPECT_EQ(answer[member], sent_answer[member]) << member;
  const json& timings = answer["clientTimings"];
  EXPECT_EQ(timings["event"], "zorvin_client");
  EXPECT_EQ(timings["outcome"], "http_success");
  EXPECT_EQ(timings["answerStatus"], "answered");
  EXPECT_EQ(timings["request"], "e3b0c44298fc1c14");
  EXPECT_EQ(timings["serverMs"], 0);
  EXPECT_EQ(timings["transportAndGatewayMs"], timings["transportMs"]);
  // Real durations vary from run to run, so only their order is fixed: the total includes the
  // transport.
  EXPECT_GE(timings["totalMs"].get<std::int64_t>(), timings["transportMs"].get<std::int64_t>());

  const json seen = sent();
  ASSERT_EQ(seen.size(), 1u);
  // The body is compared as raw text and not parsed, so that the key order, the explicit null and
  // the leading blanks of the question all count.
  EXPECT_EQ(seen[0]["body"],
            R"({"discussion":{"documents":[],"turns":[]},"query":"  Quelle est la tension du CDV 14B ?","requestId":null,)"
            R"("sourcesOnly":false})");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  EXPECT_TRUE(seen[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(seen[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());

  // The identifier and the choice of sources travel as given.
  const json again = json::parse(explain({{"query", "Tension ?"}, {"requestId", "q-7"}, {"sourcesOnly", true}}));
  EXPECT_NE(again["clientTimings"]["request"], "e3b0c44298fc1c14");
  // The requests add up in the double, so the second call is found at index 1.
  EXPECT_EQ(json::parse(sent()[1]["body"].get<std::string>())["requestId"], "q-7");
  EXPECT_EQ(json::parse(sent()[1]["body"].get<std::string>())["sourcesOnly"], true);
}

TEST_F(Explain, TheQuestionAndItsContextAreCheckedBeforeAnythingLeaves) {
  // Signed out: the question's own refusals still come first.
  state().with_store("", [](shell::Store& store) { store.session.reset(); });
  const json long_discussion = {{"turns", json::array()}, {"documents", json::array()}};
  json seven_turns = long_discussion;
  for (int i = 0; i < 7; ++i) seven_turns["turns"].push_back({{"question", "Q ?"}, {"answer", "R."}});
  struct Case {
    json arguments;
    std::string expected;
  };
  // A question of 201 bytes is one over the limit, and a blank one gets the same message. The
  // third question is valid by itself and is refused for its seven turns. Only the last case gets
  // as far as the session, which shows that the first three were stopped earlier.
  const std::vector<Case> cases = {
      {{{"query", std::string(201, 'a')}}, "Validation: Question limitée à 200 octets"},
      {{{"query", "   "}}, "Validation: Question limitée à 200 octets"},
      {{{"query", "Quelle tension ?"}, {"discussion", seven_turns}}, "Validation: Contexte ou sélection trop étendus"},
      {{{"query", "Quelle tension ?"}}, "Session: Session verrouillée. Connectez-vous pour continuer."},
  };
  for (const Case& c : cases) EXPECT_EQ(explain(c.arguments), c.expected) << c.arguments;
  EXPECT_TRUE(sent().empty());
}

TEST_F(Explain, EachStatusAndFaultOfTheServiceHasItsRefusal) {
  // The common refusal for statuses without a message of their own: 400, 500 and a 302, whose
  // target must not be fetched in its place.
  const std::string fallback =
      "Zorvin n’a pas pu préparer une réponse sourcée. Consultez les référentiels ou précisez la recherche.";
  const std::string not_yet = "Zorvin central n’est pas encore disponible. Consultez les sources locales en attendant.";
  const std::string too_slow = "La génération a dépassé le délai prévu. Les sources restent consultables.";
  struct Case {
    json rule;
    std::string expected;
  };
  // The faults follow the stages of reading an answer: status, connection, size, JSON, sources,
  // citations. The streamed case is one byte over 2 × 1,048,576. Nine passages and a missing
  // "passages" member share one refusal, while a single passage cited as 2 passes the sources
  // check and fails on the citation.
  const std::vector<Case> cases = {
      {{{"status", 401}}, "Connexion Zorvin refusée : reconnectez-vous à votre compte central."},
      {{{"status", 403}}, "Accès à Z.O.R.V.I.N non autorisé : demandez-le à votre administrateur"},
      {{{"status", 404}}, not_yet},
      {{{"status", 503}}, not_yet},
      {{{"status", 408}}, too_slow},
      {{{"status", 504}}, too_slow},
      {{{"status", 409}}, "Le document sélectionné est indisponible ou son édition a changé. Vérifiez le périmètre choisi."},
      {{{"status", 422}},
       "Aucun passage correspondant dans les référentiels actuellement indexés. Précisez la question ou complétez "
       "l’index documentaire."},
      {{{"status", 429}}, "Zorvin est occupé. Réessayez dans quelques instants."},
      {{{"status", 502}}, "Le moteur de génération est indisponible. Réessayez plus tard ou consultez les sources."},
      {{{"status", 400}}, fallback},
      {{{"status", 500}}, fallback},
      {{{"status", 302}, {"headers", {{"Location", "https://example.test/"}}}}, fallback},
      {{{"cut", true}}, "Zorvin central indisponible ou délai dépassé. Les documents locaux restent consultables."},
      {{{"broken", 400}}, "Réponse Zorvin interrompue."},
      {{{"stream", 2'097'153}, {"body", service_answer(1, {1}).dump()}}, "Réponse Zorvin trop volumineuse."},
      {{{"status", 200}, {"body", "{\"passages\": ["}}, "Réponse Zorvin invalide."},
      {{{"status", 200}, {"body", service_answer(9, {1}).dump()}}, "Sources Zorvin invalides."},
      {{{"status", 200}, {"body", R"({"answer":{"text":"R [1].","citations":[1]}})"}}, "Sources Zorvin invalides."},
      {{{"status", 200}, {"body", service_answer(1, {2}).dump()}}, "Citation inconnue : réponse Zorvin refusée."},
  };
  // Each rule serves one request, so each pass must send exactly one; a case refused before
  // sending would leave its rule to the next one.
  for (const Case& c : cases) {
    next_answers(c.rule);
    EXPECT_EQ(explain({{"query", "Quelle tension ?"}}), "Validation: " + c.expected) << c.rule.dump().substr(0, 80);
  }
  // Exactly the cap is read whole: the answer followed by spaces.
  next_answers({{"stream", 2'097'152}, {"body", service_answer(1, {1}).dump()}});
  // The limit is inclusive: 2,097,152 bytes pass, and one more is refused in the table above. The
  // padding does no harm because JSON allows white space after the value.
  EXPECT_EQ(json::parse(explain({{"query", "Quelle tension ?"}}))["passages"].size(), 1u);
}

TEST_F(Explain, AnAnswerArrivingAfterTheSessionChangedIsDropped) {
  // The delay keeps the answer back long enough for the other thread to act while the call is
  // still waiting.
  next_answers({{"delay_ms", 1500}});
  std::thread bump([this] {
    // Waits until the double has seen the request, so that the change falls after the sending and
    // not before it. The wait ends after 400 × 10 ms, about four seconds, so a request that never
    // arrives fails the test instead of blocking it.
    for (int i = 0; i < 400 && sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    account::EPOCH.fetch_add(1);
  });
  const std::string answer = explain({{"query", "Quelle tension ?"}});
  // The thread must be joined before it goes out of scope: destroying a joinable std::thread ends
  // the whole program.
  bump.join();
  EXPECT_EQ(answer, "Validation: Session modifiée : réponse abandonnée.");
}

}  // namespace explain_test
