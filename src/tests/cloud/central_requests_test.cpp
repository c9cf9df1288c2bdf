// push_register, push_start and project_knowledge_remote against the central
// service double: the argument refusals before anything is sent, the bodies
// as the service receives them, and the checks after the answer that drop
// it when the session, the project's access or the binding moved meanwhile.
#include "tests/cloud/central_pull_fixture.hpp"

#include "account/guard.hpp"
#include <future>

namespace central_requests_test {
namespace {

using namespace pull_test;

const std::string not_bound = "Storage: Impossible d’effectuer cette opération. Réessayez.";

class CentralRequests : public CentralPull {
 protected:
  /// The answer's JSON, or "Kind: message" of the refusal as a JSON text.
  json call(const std::string& name, const json& arguments) {
    auto answer = shell::testing::call(registry_, name, arguments.dump());
    if (!answer) return "no answer";
    const json got = json::parse(answer->answer.json);
    if (answer->answer.form != shell::Answer::Form::Failure) return got;
    return got["code"].get<std::string>() + ": " + got["message"].get<std::string>();
  }
  /// `name` answered while `meanwhile` runs once its request reached the
  /// double, which holds the answer 1.5 s.
  template <class Meanwhile>
  json call_while(const std::string& name, const json& arguments, const std::string& path, Meanwhile meanwhile) {
    doubles_->control({{"op", "clear"}});
    doubles_->control(rule(path, {{"delay_ms", 1500}}));
    auto answer = std::async(std::launch::async, [&] { return call(name, arguments); });
    while (doubles_->requests(path).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    meanwhile();
    return answer.get();
  }
  /// The raw bodies the service received on `path`.
  std::vector<std::string> raw_bodies(const std::string& path) {
    std::vector<std::string> out;
    for (const json& request : doubles_->requests(path)) out.push_back(request["body"]);
    return out;
  }
  json knowledge(const std::string& action, json optional = json::object()) {
    optional["projectId"] = project;
    optional["action"] = action;
    return call("project_knowledge_remote", optional);
  }
};

TEST_F(CentralRequests, PushRegisterRefusesBadArgumentsBeforeAnythingAndPostsTheRest) {
  struct Case {
    std::string platform;
    std::size_t token_bytes;
    bool posted;
  };
  const std::vector<Case> cases = {
      {"android", 15, false}, {"android", 4097, false}, {"Android", 100, false}, {"IOS", 100, false},
      {"windows", 100, false}, {"", 100, false},       {"android", 16, true},    {"ios", 4096, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform + " " + std::to_string(c.token_bytes));
    doubles_->control({{"op", "clear"}});
    const std::string token(c.token_bytes, 't');
    const json answer = call("push_register", {{"platform", c.platform}, {"token", token}});
    if (!c.posted) {
      EXPECT_EQ(answer, interrupted);
      EXPECT_TRUE(paths().empty());
      continue;
    }
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(raw_bodies("/v1/push/register"),
              std::vector<std::string>{R"({"organizationId":")" + organization + R"(","platform":")" + c.platform +
                                       R"(","token":")" + token + R"("})"});
  }
}

TEST_F(CentralRequests, PushRegisterNeedsABindingAndPassesTheServiceRefusalsOn) {
  const json arguments = {{"platform", "android"}, {"token", std::string(32, 'k')}};
  doubles_->control(rule("/v1/push/register", {{"status", 503}, {"body", "{}"}}));
  EXPECT_EQ(call("push_register", arguments), interrupted);
  doubles_->control(rule("/v1/push/register", {{"status", 403}, {"body", "{}"}}));
  EXPECT_EQ(call("push_register", arguments).get<std::string>().substr(0, 10), "Forbidden:");
  on_db([](sqlite::Connection& db) { db.execute("DELETE FROM cloud_profile_binding"); });
  doubles_->control({{"op", "clear"}});
  EXPECT_EQ(call("push_register", arguments), not_bound);
  EXPECT_TRUE(raw_bodies("/v1/push/register").empty());
}

TEST_F(CentralRequests, PushStartAnswersNullEvenWithTheCentralSessionLocked) {
  EXPECT_EQ(call("push_start", json::object()), nullptr);
  account::lock();
  EXPECT_EQ(call("push_start", json::object()), nullptr);
  EXPECT_TRUE(paths().empty());
}

TEST_F(CentralRequests, KnowledgeActionsPostTheirFormOfBodyAndAnswerTheDocumentUnchanged) {
  struct Case {
    std::string action;
    std::string path;
    json given;
    std::string body;  // after organizationId and projectId
    std::string member;  // of the double's fixed answer
  };
  const json all = {{"query", "carré"}, {"versionId", "v-2"}, {"planId", "p-3"}, {"expectedSha", "ab"}};
  const std::vector<Case> cases = {
      {"search", "/v1/business/knowledge/search", all, R"("query":"carré","versionId":"v-2"})", "items"},
      {"prepare", "/v1/business/knowledge/prepare", json::object(), R"("query":null,"versionId":null})", "remaining"},
      {"version", "/v1/business/knowledge/version", {{"versionId", "v-2"}, {"planId", nullptr}},
       R"("query":null,"versionId":"v-2"})", "sourceSha"},
      {"geo_search", "/v1/business/knowledge/geo/search", all, R"("query":"carré"})", "indexedArchives"},
      {"geo_plan", "/v1/business/knowledge/geo/plan", {{"planId", "p-3"}}, R"("query":null})", "objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    doubles_->control({{"op", "clear"}});
    const json answer = knowledge(c.action, c.given);
    ASSERT_TRUE(answer.is_object()) << answer;
    const json sent = bodies(c.path);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(answer.contains(c.member)) << answer;
    const bool geo = c.action.starts_with("geo_");
    const std::string head = geo ? R"({"expectedSha":)" + json(c.given.value("expectedSha", json())).dump() +
                                       R"(,"organizationId":")" + organization + R"(","planId":)" +
                                       json(c.given.value("planId", json())).dump() + R"(,"projectId":")" +
                                       project + R"(",)"
                                 : R"({"organizationId":")" + organization + R"(","projectId":")" + project + R"(",)";
    EXPECT_EQ(raw_bodies(c.path), std::vector<std::string>{head + c.body});
  }
}

TEST_F(CentralRequests, KnowledgeAnswerIsHandedOnAsTheServiceWroteIt) {
  const std::string document = R"({"zeta":[1.5,"é",null],"alpha":{"done":false},"items":[]})";
  doubles_->control(rule("/v1/business/knowledge/prepare", {{"status", 200}, {"body", document}}));
  EXPECT_EQ(knowledge("prepare"), json::parse(document));
}

TEST_F(CentralRequests, KnowledgeRefusalsBeforeTheRequestSendNothing) {
  EXPECT_EQ(knowledge("plan"), interrupted);
  EXPECT_EQ(knowledge("Search"), interrupted);
  on_db([](sqlite::Connection& db) { db.execute("DELETE FROM project_access_grants"); });
  EXPECT_EQ(knowledge("search").get<std::string>().substr(0, 10), "Forbidden:");
  on_db([](sqlite::Connection& db) { grant(db, project); });
  on_db([](sqlite::Connection& db) { db.execute("DELETE FROM cloud_profile_binding"); });
  EXPECT_EQ(knowledge("search"), not_bound);
  EXPECT_TRUE(paths().empty());
}

TEST_F(CentralRequests, KnowledgeServiceRefusalsAreTheInterruption) {
  for (const int status : {404, 500, 503}) {
    doubles_->control(rule("/v1/business/knowledge/geo/plan", {{"status", status}, {"body", "{}"}}));
    EXPECT_EQ(knowledge("geo_plan"), interrupted) << status;
  }
  doubles_->control(rule("/v1/business/knowledge/search", {{"status", 200}, {"body", "{\"items\":["}}));
  EXPECT_EQ(knowledge("search"), interrupted);
}

TEST_F(CentralRequests, AnAnswerIsDroppedWhenTheSessionAccessOrBindingMovedInFlight) {
  const std::string path = "/v1/business/knowledge/search";
  const json arguments = {{"projectId", project}, {"action", "search"}, {"query", "relais"}};
  EXPECT_EQ(call_while("project_knowledge_remote", arguments, path, [] { ++account::EPOCH; }), changed);
  EXPECT_EQ(call_while("project_knowledge_remote", arguments, path,
                       [&] {
                         on_db([](sqlite::Connection& db) {
                           db.execute("UPDATE cloud_profile_binding SET account_id='another-account'");
                         });
                       }),
            interrupted);
  EXPECT_EQ(call_while("project_knowledge_remote", arguments, path,
                       [&] { on_db([](sqlite::Connection& db) { db.execute("DELETE FROM project_access_grants"); }); })
                .get<std::string>()
                .substr(0, 10),
            "Forbidden:");
}

}  // namespace
}  // namespace central_requests_test
