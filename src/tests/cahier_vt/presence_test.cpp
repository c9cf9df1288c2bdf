// The notebook presence against the documentary service double: the local
// refusals before any exchange, the body the service receives, each answer
// it may give, and the store left free while the exchange runs.
#include "cloud/access.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "tests/cahier_vt/fixture.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace presence_test {

using nlohmann::json;

using documentary_testing::organization;
using documentary_testing::project;
// The same path selects the rules given to the double and the requests read back from it.
constexpr const char* path = "/v1/cahier-vt/presence";
const json pointed = {{"fiche", "f1f1f1f1f1f1f1f1f1f1"}, {"installation", ""}, {"operation", "0a0a0a0a0a0a0a0a0a01"}};

// Each test seeds a notebook directly in the store, tells the double how to answer, then calls the
// command and looks at two sides: the text returned to the caller and the requests the double
// recorded. The store is reached through with_store, which the last test also uses as a probe.
class Presence : public documentary_testing::DocumentaryDesk {
 protected:
  Presence() {
    // The id is already set here, because member initialisers run before the constructor body.
    state().with_store("", [&](shell::Store& store) {
      store.connection.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                               id_, project, common::to_text(cahier_vt_testing::notebook(store.session->user.id)));
    });
    // An empty list is set for each test, so that people appear only where a test provides them.
    doubles_->control({{"op", "set"}, {"presence_people", json::array()}});
  }

  static json arguments(const std::string& id, const json& target, bool reserve) {
    return {{"id", id}, {"target", target}, {"reserve", reserve}};
  }
  /// The answer, or "<code>: <message>" of a refusal.
  std::string tell(const json& target = nullptr, bool reserve = false, const std::string& id = "") {
    // An empty id stands for the seeded notebook; an empty id itself therefore cannot be sent
    // through this helper.
    return answer_text("cahier_vt_presence", arguments(id.empty() ? id_ : id, target, reserve));
  }
  json requests() { return doubles_->requests(path); }

  std::string id_ = common::Uuid::v4().to_string();
};

TEST_F(Presence, TheServiceLearnsThePlaceAndThePeopleComeBackAsAnswered) {
  const json people = {{{"accountId", "acc-2"}, {"name", "Paul Durand"}, {"target", pointed}, {"reserved", true}},
                       {{"accountId", "acc-3"}, {"name", "Léa Roux"}, {"target", nullptr}, {"reserved", false}}};
  doubles_->control({{"op", "set"}, {"presence_people", people}});
  // People come back untouched, including the one whose target is null.
  EXPECT_EQ(json::parse(tell()), json({{"people", people}}));
  EXPECT_EQ(json::parse(tell(pointed, true)), json({{"people", people}}));

  const json seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  // Only the notebook's id, project and organisation leave, keys in byte order.
  EXPECT_EQ(seen[0]["body"], json({{"cahierId", id_},
                                   {"organizationId", organization},
                                   {"projectId", project},
                                   {"reserve", false},
                                   {"target", nullptr}})
                                 .dump());
  // The recorded body is text, so this comparison also fixes the key order, inside the target too.
  // The empty installation is sent and not dropped.
  EXPECT_EQ(seen[1]["body"].get<std::string>(),
            R"({"cahierId":")" + id_ + R"(","organizationId":")" + organization + R"(","projectId":")" + project +
                R"(","reserve":true,"target":{"fiche":"f1f1f1f1f1f1f1f1f1f1","installation":"","operation":"0a0a0a0a0a0a0a0a0a01"}})");
  const json& headers = seen[0]["headers"];
  EXPECT_TRUE(headers["authorization"].get<std::string>().starts_with("Bearer ")) << headers;
  EXPECT_FALSE(headers["x-corvantile-device-proof"].get<std::string>().empty());
  EXPECT_EQ(headers["user-agent"], "Corvantile-Studio-References/2");
  EXPECT_EQ(headers["accept-encoding"], "identity");
  EXPECT_FALSE(headers.contains("x-corvantile-reference-fields"));
}

TEST_F(Presence, LocalRefusalsComeBeforeAnyExchange) {
  // A well-formed id without a row, so the lookup refuses it and not the parsing.
  EXPECT_EQ(tell(nullptr, false, common::Uuid::v4().to_string()), "Validation: Cahier VT introuvable.");
  // From here each step takes away one more condition, and the order matters: what an earlier step
  // removed is restored where it would hide the next refusal.
  state().with_store("", [](shell::Store& store) { store.connection.execute("DELETE FROM project_access_grants"); });
  EXPECT_TRUE(tell().starts_with("Forbidden: ")) << tell();
  // The grant is put back, from ten seconds ago to an hour ahead, before the binding is removed;
  // otherwise the missing grant would still be what refuses.
  state().with_store("", [](shell::Store& store) {
    const std::int64_t now = project_access::now();
    store.connection.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'agent')", project, now - 10,
                             now + 3600);
    store.connection.execute("DELETE FROM cloud_profile_binding");
  });
  // A workstation working alone: the generic Storage refusal.
  EXPECT_EQ(tell(), "Storage: Impossible d’effectuer cette opération. Réessayez.");
  // The session is moved out of the store and kept, so that it can be put back two lines below.
  const auto session = state().with_store("", [](shell::Store& store) { return std::exchange(store.session, {}); });
  EXPECT_TRUE(tell().starts_with("Session: ")) << tell();
  state().with_store("", [&](shell::Store& store) { store.session = session; });
  // One count covers all the refusals above, since a single request from any of them would show
  // here.
  EXPECT_EQ(requests().size(), 0u);
}

TEST_F(Presence, EachAnswerOfTheServiceHasItsOutcome) {
  const std::string unavailable = "Validation: Présence indisponible";
  const std::string unreadable = "Validation: Présence illisible";
  const std::string too_large = "Validation: Réponse trop volumineuse.";
  // 262,142 letters and two quotes make 262,144 bytes, or 256 KiB, the largest answer accepted.
  // One trailing space makes 262,145 and is refused, although the JSON would still be valid.
  const std::string at_cap = "\"" + std::string(262142, 'x') + "\"";
  struct Case {
    json rule;
    std::string outcome;
  };
  // A status other than success decides before the body does: the 503 carries a readable list and
  // is still unavailable, and the 302 is not followed. A successful answer needs no particular
  // shape, but its keys come back sorted, so b, a becomes a, b. Nesting 100,000 deep must end as
  // unreadable, not as a crash.
  const std::vector<Case> cases = {
      {{{"status", 200}, {"body", R"({"other":[1,{"b":2,"a":1}]})"}}, R"({"other":[1,{"a":1,"b":2}]})"},
      {{{"status", 200}, {"body", at_cap}}, at_cap},
      {{{"status", 204}}, unreadable},
      {{{"status", 200}, {"type", "text/html"}, {"body", "<html>Portail</html>"}}, unreadable},
      {{{"status", 200}, {"body", std::string(100000, '[') + std::string(100000, ']')}}, unreadable},
      {{{"status", 200}, {"body", at_cap + " "}}, too_large},
      {{{"stream", 262145}}, too_large},
      {{{"status", 302}, {"headers", {{"Location", "https://elsewhere.test/"}}}}, unavailable},
      {{{"status", 401}}, unavailable},
      {{{"status", 503}, {"body", R"({"people":[]})"}}, unavailable},
      {{{"cut", true}}, unavailable},
      // The eight seconds cover the whole exchange.
      {{{"delay_ms", 8600}, {"status", 200}, {"body", R"({"people":[]})"}}, unavailable},
  };
  for (const Case& c : cases) {
    // The trace is cut to 80 characters because some bodies exceed 256 KB.
    SCOPED_TRACE(c.rule.dump().substr(0, 80));
    json rule = c.rule;
    rule["op"] = "rule";
    rule["path"] = path;
    // The rule serves one request only, so it cannot spill over into the next case.
    rule["times"] = 1;
    doubles_->control(rule);
    EXPECT_EQ(tell(), c.outcome);
  }
}

TEST_F(Presence, TheStoreIsFreeWhileTheServiceAnswers) {
  // A delay of 1.5 seconds leaves time to look at the store during the exchange, and stays well
  // under the eight seconds allowed.
  doubles_->control({{"op", "rule"}, {"path", path}, {"times", 1}, {"delay_ms", 1500}, {"status", 200},
                     {"body", R"({"people":[]})"}});
  // The promise is shared because a lambda owning one directly could not be copied. It also stays
  // alive for a late answer if an assertion ends the test early.
  auto promise = std::make_shared<std::promise<shell::testing::Outcome>>();
  std::future<shell::testing::Outcome> future = promise->get_future();
  // The registry is called directly here, since the usual helper returns only once the answer has
  // come.
  ASSERT_TRUE(registry_.invoke({"cahier_vt_presence", shell::JsonText{arguments(id_, nullptr, false).dump()},
                                shell::testing::main_window()},
                               [promise](shell::Answer answer) { promise->set_value({std::move(answer), {}}); }));
  // The pauses add up to two seconds at most (400 × 5 ms). The store must not be probed before the
  // request has arrived, or the exchange might not have begun.
  for (int i = 0; i < 400 && requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(requests().size(), 1u);
  // Had the exchange kept the store, this would wait for its answer.
  const bool answered_meanwhile = state().with_store("", [&](shell::Store&) {
    // Waiting zero seconds asks whether the answer is there without blocking.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  EXPECT_FALSE(answered_meanwhile);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(text_of(future.get()), R"({"people":[]})");
}

}  // namespace presence_test
