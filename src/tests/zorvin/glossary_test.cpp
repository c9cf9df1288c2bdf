// The shared glossary against the documentary service double: reads and
// changes passed through unchanged, the refusal of every status, the retry of
// a change refused for authorisation with the publication token, the bounded
// answer, and a session that changes while the exchange runs.
#include "cloud/activation.hpp"
#include "account/guard.hpp"
#include "account/guard_state.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace glossary_test {

using nlohmann::json;

constexpr const char* path = "/glossary";
// The revision is a string, not a number, and has to reach the service in that form.
const json change = {{"action", "save"},
                     {"baseRevision", "3"},
                     {"entry", {{"definition", "Block automatique lumineux"}, {"id", "bal"}, {"term", "BAL"}}}};

class Glossary : public documentary_testing::DocumentaryDesk {
 protected:
  // The signed-in user made an administrator holding references.publish,
  // with a recent strong authentication for a publication token.
  void become_editor() {
    // The same principal is given to the service double and merged into the local vault, so that
    // both sides agree on the new rights.
    const json principal = {{"role", "PLATFORM_ADMIN"}, {"permissions", {"references.publish"}}};
    doubles_->control({{"op", "set"},
                       {"principal", principal},
                       {"access_claims", json{{"acr", "2"}, {"amr", {"pwd", "otp"}}, {"auth_time", account::wall_now()}}}});
    // Works on a copy of the vault, then activates it with the current epoch, so the account is
    // switched through the normal activation and not by writing each part of the state.
    cloud::Vault vault = *in_memory();
    vault.principal.update(principal);
    cloud::activate(app(), config(), vault, account::EPOCH.load(), true);
    std::lock_guard lock(cloud_->vault().mutex);
    // Written under the vault's mutex, after the activation, which leaves the access token thirty
    // seconds before its expiry.
    cloud_->vault().vault->access_expires = account::wall_now() + 30;
  }
  // A null value asks for a read and an object for a change; the outcome is the answer as JSON
  // text or the refusal as "Kind: message".
  std::string request(const json& value) { return answer_text("glossary_request", {{"change", value}}); }
  json sent() { return doubles_->requests(path); }
  // The count matters for the retry: one refusal lets the second attempt through to the standing
  // answer, two refuse both attempts.
  void next_answers(const json& answer, int times = 1) {
    json rule = {{"op", "rule"}, {"path", path}, {"times", times}};
    rule.update(answer);
    doubles_->control(rule);
  }
};

TEST_F(Glossary, AReadAndAChangeArePassedThroughUnchanged) {
  // Whatever its shape: the screen checks it.
  const json held = {{"revision", "3"}, {"entries", json::array()}, {"schema", 2}, {"extra", {1, 2}}};
  // Two standing answers: "glossary" is what a read gets, "glossary_after" what an accepted change
  // gets. The second one is still used after the "clear" operations below.
  doubles_->control({{"op", "set"}, {"glossary", held}, {"glossary_after", {{"revision", "4"}}}});
  EXPECT_EQ(json::parse(request(nullptr)), held);
  // A call without the "change" member is a read as well, just like an explicit null.
  EXPECT_EQ(json::parse(answer_text("glossary_request", json::object())), held);
  json seen = sent();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["length"], 0);
  EXPECT_TRUE(seen[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_FALSE(seen[0]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());

  // A change needs the central permission: refused before anything leaves.
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(request(change),
            "Forbidden: Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé.");
  EXPECT_TRUE(sent().empty());

  become_editor();
  doubles_->control({{"op", "clear"}});
  // The service's reply to the change is returned as it is, here a lone revision with no entries.
  EXPECT_EQ(json::parse(request(change)), json({{"revision", "4"}}));
  seen = sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  // Members in ascending key order at every depth.
  EXPECT_EQ(seen[0]["body"],
            R"({"action":"save","baseRevision":"3","entry":{"definition":"Block automatique lumineux","id":"bal","term":"BAL"}})");
}

TEST_F(Glossary, EachRefusingStatusHasItsMessage) {
  // Without these rights a change is refused on the workstation, and none of the statuses below
  // would ever be met.
  become_editor();
  const std::vector<std::pair<int, std::string>> statuses = {
      {400, "Entrée invalide ou définition déjà présente."},
      {422, "Entrée invalide ou définition déjà présente."},
      {409, "Le glossaire a changé. Actualisez puis reprenez votre modification."},
      {302, "Le glossaire central est indisponible."},
      {404, "Le glossaire central est indisponible."},
      {500, "Le glossaire central est indisponible."},
  };
  for (const auto& [status, message] : statuses) {
    doubles_->control({{"op", "clear"}});
    // The target of the redirect is offered with each status, and the count of one request below
    // shows that neither a redirect nor another of these refusals leads to a second sending.
    next_answers({{"status", status}, {"body", "{}"}, {"headers", {{"Location", "https://example.test/"}}}});
    EXPECT_EQ(request(change), "Validation: " + message) << status;
    EXPECT_EQ(sent().size(), 1u) << status;
  }
  // A read refused for authorisation gets its message at once.
  for (const auto& [status, message] :
       {std::pair{401, "La session centrale n’est plus valide. Reconnectez-vous ; votre saisie est conservée."},
        std::pair{403, "Accès au glossaire non autorisé : demandez-le à votre administrateur"}}) {
    doubles_->control({{"op", "clear"}});
    next_answers({{"status", status}});
    EXPECT_EQ(request(nullptr), std::string("Validation: ") + message) << status;
    EXPECT_EQ(sent().size(), 1u) << "a read is never retried: " << status;
  }
}

TEST_F(Glossary, AChangeRefusedForAuthorisationIsSentOnceMoreWithThePublicationToken) {
  become_editor();
  // Both attempts are refused. A third would find no rule left and would succeed, so a surplus
  // retry shows in the message as well as in the count.
  next_answers({{"status", 403}}, 2);
  EXPECT_EQ(request(change), "Validation: Accès au glossaire non autorisé : demandez-le à votre administrateur");
  json seen = sent();
  ASSERT_EQ(seen.size(), 2u) << "no third attempt";
  // The retry must repeat the change byte for byte, with the same base revision; only the
  // authorisation is renewed.
  EXPECT_EQ(seen[1]["body"], seen[0]["body"]);
  EXPECT_FALSE(seen[1]["headers"]["x-corvantile-device-proof"].get<std::string>().empty());

  doubles_->control({{"op", "clear"}});
  doubles_->control({{"op", "set"}, {"glossary_after", {{"revision", "5"}}}});
  // A single 401 this time: the first attempt uses up the rule, the second gets revision 5, and
  // the caller sees a plain success with no trace of the refusal.
  next_answers({{"status", 401}});
  EXPECT_EQ(json::parse(request(change)), json({{"revision", "5"}}));
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(Glossary, TheAnswerIsBoundedAndParsed) {
  const std::string small = R"({"entries":[],"revision":"9"})";
  struct Case {
    json rule;
    std::string outcome;
  };
  // The first body is valid JSON and is refused for its size alone: 4 × 1,048,576 bytes plus one.
  // A connection cut before any answer and one broken during the body have separate messages,
  // since only the second had begun to answer.
  const std::vector<Case> cases = {
      {{{"status", 200}, {"body", small}, {"stream", 4'194'305}}, "Validation: Glossaire trop volumineux"},
      {{{"status", 200}, {"body", "{\"entries\": ["}}, "Validation: Glossaire invalide"},
      {{{"status", 200}, {"body", small}, {"broken", 400}}, "Validation: Réponse interrompue"},
      {{{"cut", true}}, "Validation: Glossaire central indisponible. Réessayez avec une connexion."},
  };
  // These are reads, so the ordinary signed-in user is enough and no editor is needed.
  for (const Case& one : cases) {
    next_answers(one.rule);
    EXPECT_EQ(request(nullptr), one.outcome) << one.rule;
  }
  // Exactly 4,194,304 bytes are still accepted, so the limit is inclusive.
  next_answers({{"status", 200}, {"body", small}, {"stream", 4'194'304}});
  EXPECT_EQ(json::parse(request(nullptr)), json::parse(small));
}

TEST_F(Glossary, ASessionChangeDuringTheExchangeComesBeforeAnInvalidAnswer) {
  // Two faults are prepared at once, a body that is not JSON and a session that changes. The
  // message tells which check runs first: with the parsing first, it would be "Glossaire
  // invalide".
  next_answers({{"status", 200}, {"body", "pas du JSON"}, {"delay_ms", 1500}});
  std::thread bump([this] {
    // The epoch may only move once the request has arrived; the wait is limited to about four
    // seconds so that the join below always returns.
    for (int i = 0; i < 400 && sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    account::EPOCH.fetch_add(1);
  });
  const std::string answer = request(nullptr);
  bump.join();
  EXPECT_EQ(answer, "Validation: Session modifiée");
}

}  // namespace glossary_test
