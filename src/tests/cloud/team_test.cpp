// The project team against the central service double: the view and its
// offline cache, the replies the workstation builds itself, and the three
// requests of a VT manager with their refusals and the bodies they post.
#include "tests/cloud/central_session_fixture.hpp"

#include "account/guard.hpp"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace team_test {

using nlohmann::json;
using central_session::organization;

// One id shared by the seeded rows, the double's team and the requests, so a test reaches another
// path by changing one of them.
constexpr const char* project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
const std::string interrupted = "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";
// Compared in full, prefix included: "Forbidden: " marks a refusal for lack of rights, where the
// other refusals here begin with "Session: ".
const std::string agent_refusal =
    "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, "
    "remplissez vos fiches et gérez les réserves.";

// Starts each test from a bound workstation whose project has a local grant, a sync base and a
// team on the double. The tests then remove or alter one of these to reach the offline, pending or
// refused answers.
class Team : public central_session::CentralSession {
 protected:
  Team() {
    // The clock is read once and the grant's two times are taken on either side of it, so the
    // grant does not depend on the day the tests run.
    const std::int64_t now = project_access::now();
    execute("INSERT INTO projects(id,name,number,status,details_json,revision,created_by,created_at,updated_at) "
            "VALUES('" + std::string(project) + "','Chantier','P-5','active','{}',3,'u','t','t')");
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", project,
                               now - 10, now + 3600);
    });
    // Without this row the view answers pendingSync by itself and never asks the double.
    execute("INSERT INTO sync_bases VALUES('project','" + std::string(project) + "','{}')");
    doubles_.control({{"op", "set"},
                      {"teams", {{project, {{"role", "responsable"},
                                            {"members", {{{"id", "m1"}, {"name", "Léa Roux"}, {"state", "active"}}}},
                                            {"pendingSync", false},
                                            {"requests", {{{"id", "r0"}, {"name", "Paul"}, {"status", "approved"}}}},
                                            {"site", "SEI 13"}}}}},
                      {"team_candidates", {{{"id", "acc-7"}, {"name", "Marc Dupont"}}}}});
  }

  // Runs as a batch, so one string may hold several statements separated by semicolons.
  void execute(const std::string& sql) {
    state_->with_store("", [&](shell::Store& store) { store.connection.execute_batch(sql); });
  }
  // Changes the local grant only. The double goes on answering "responsable", which lets a test
  // tell which side a role came from.
  void role(const std::string& grant_role) {
    execute("UPDATE project_access_grants SET role='" + grant_role + "'");
  }
  std::string team(json* reply) { return refusal("project_team", {{"projectId", project}}, reply); }
  // "none" is not valid JSON, so a test that parses the result fails at once when nothing was
  // cached.
  std::string cached() {
    return state_->with_store("", [](shell::Store& store) {
      return store.connection.query_optional_text("SELECT payload FROM project_team_cache").value_or("none");
    });
  }
  // The path is compared again in full because /v1/projects/team is also the beginning of the
  // candidates and request paths.
  std::size_t posted(const std::string& path) {
    std::size_t found = 0;
    for (const json& request : doubles_.requests(path))
      if (request["path"] == path) ++found;
    return found;
  }
  // Each match replaces the one before, so the latest body stays. With no match the result is
  // null, and a comparison on one of its keys fails.
  json last_body(const std::string& path) {
    json body;
    for (const json& request : doubles_.requests(path))
      if (request["path"] == path) body = json::parse(request["body"].get<std::string>());
    return body;
  }
};

TEST_F(Team, AFreshTeamIsCachedAndServedOfflineWithTheLocalRole) {
  json reply;
  ASSERT_EQ(team(&reply), "");
  EXPECT_EQ(reply["offline"], false);
  EXPECT_EQ(reply["site"], "SEI 13") << "unknown keys stay";
  EXPECT_EQ(reply["members"][0]["name"], "Léa Roux");
  EXPECT_EQ(last_body("/v1/projects/team"), (json{{"organizationId", organization}, {"projectId", project}}));
  const json stored = json::parse(cached());
  // The offline flag belongs to a reply and is not stored. The requests are stored, although an
  // offline reply shows none.
  EXPECT_FALSE(stored.contains("offline"));
  EXPECT_EQ(stored["requests"].size(), 1u);

  // Unavailable: the stored team, offline, no requests, the role as computed now.
  role("agent");
  // A cut connection, a server error, an array in place of an object and truncated JSON all count
  // as unavailable: status 200 alone does not make an answer usable.
  for (const json& fault : {json{{"cut", true}}, json{{"status", 500}, {"body", "{}"}},
                            json{{"status", 200}, {"body", "[1,2]"}}, json{{"status", 200}, {"body", "{\"a\":"}}}) {
    SCOPED_TRACE(fault.dump());
    json rule = fault;
    // The rule serves one request, so each pass meets its own fault.
    rule.update({{"op", "rule"}, {"path", "/v1/projects/team"}, {"times", 1}});
    doubles_.control(rule);
    json offline;
    ASSERT_EQ(team(&offline), "");
    EXPECT_EQ(offline["offline"], true);
    // The double answered "responsable" when the cache was filled, so "agent" can only come from
    // the grant changed above.
    EXPECT_EQ(offline["role"], "agent");
    EXPECT_EQ(offline["requests"], json::array());
    EXPECT_EQ(offline["members"], stored["members"]);
    EXPECT_EQ(json::parse(cached()), stored) << "the cache is left as it was";
  }

  // A 404 does not fall back to the cache.
  doubles_.answer("/v1/projects/team", 404, "{}");
  // A team is cached at this point, so the refusal shows that 404 is told apart from the 500
  // above.
  EXPECT_EQ(team(&reply),
            "Session: La plateforme n’est pas encore à jour pour la gestion d’équipe. Réessayez après sa mise à jour.");
}

TEST_F(Team, TheCacheIsKeyedByAccount) {
  json reply;
  ASSERT_EQ(team(&reply), "");
  // The team cached for the former account is still in the table, but the binding now names
  // another one.
  execute("UPDATE cloud_profile_binding SET account_id='acc-2'");
  doubles_.control({{"op", "rule"}, {"path", "/v1/projects/team"}, {"times", 1}, {"cut", true}});
  ASSERT_EQ(team(&reply), "");
  // The whole reply is compared: no member and no "site" of the other account's team may appear in
  // it.
  EXPECT_EQ(reply, (json{{"members", json::array()}, {"offline", true}, {"requests", json::array()},
                         {"role", "responsable"}}));
}

TEST_F(Team, RepliesBuiltOnTheWorkstationContactNobody) {
  execute("DELETE FROM sync_bases");
  json reply;
  ASSERT_EQ(team(&reply), "");
  EXPECT_EQ(reply, (json{{"members", json::array()}, {"pendingSync", true}, {"requests", json::array()},
                         {"role", "responsable"}}));
  // The sync base is still missing here, yet the reply turns from pendingSync to offline: a
  // missing binding takes precedence.
  execute("DELETE FROM cloud_profile_binding");
  ASSERT_EQ(team(&reply), "");
  EXPECT_EQ(reply, (json{{"members", json::array()}, {"offline", true}, {"requests", json::array()},
                         {"role", "responsable"}}));
  EXPECT_EQ(refusal("project_team_candidates", {{"projectId", project}, {"query", "Marc"}}),
            "Session: Reliez ce poste à la plateforme Corvantile Studio pour inviter des agents VT.");
  EXPECT_EQ(doubles_.requests("/v1/projects/team").size(), 0u);
}

TEST_F(Team, AgentsAndReadersMayViewButNotRequest) {
  role("agent");
  json reply;
  ASSERT_EQ(team(&reply), "");
  EXPECT_EQ(reply["role"], "responsable") << "the central service names the role of a fresh team";
  const json calls[] = {
      {{"name", "project_team_candidates"}, {"args", {{"projectId", project}, {"query", "Ma"}}}},
      {{"name", "project_team_request"}, {"args", {{"projectId", project}, {"accountId", "acc-7"}}}},
      {{"name", "project_team_cancel"}, {"args", {{"projectId", project}, {"id", "r0"}}}},
  };
  for (const json& call : calls) EXPECT_EQ(refusal(call["name"], call["args"]), agent_refusal) << call["name"];
  // The role is changed in the table and in the open session, so both agree. With the binding gone
  // as well, the search would otherwise ask to link the workstation; the reader refusal comes
  // first.
  execute("UPDATE users SET role='reader'; DELETE FROM cloud_profile_binding");
  state_->with_store("", [](shell::Store& store) { store.session->user.role = domain::Role::reader; });
  for (const json& call : calls)
    EXPECT_EQ(refusal(call["name"], call["args"]), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(team(&reply), "");
  EXPECT_EQ(posted("/v1/projects/team/candidates") + posted("/v1/projects/team/request"), 0u);
}

TEST_F(Team, TheSearchTextIsTrimmedAndCutByCharacters) {
  json reply;
  // Once trimmed, each of these has fewer than two characters and is answered with an empty list.
  // "é" is one character but two bytes in UTF-8, so a count of bytes would let it through.
  for (const char* query : {"M", "   ", " é ", ""}) {
    ASSERT_EQ(refusal("project_team_candidates", {{"projectId", project}, {"query", query}}, &reply), "");
    EXPECT_EQ(reply, (json{{"items", json::array()}}));
  }
  EXPECT_EQ(posted("/v1/projects/team/candidates"), 0u);

  ASSERT_EQ(refusal("project_team_candidates", {{"projectId", project}, {"query", " ma "}}, &reply), "");
  EXPECT_EQ(reply["items"], (json{{{"id", "acc-7"}, {"name", "Marc Dupont"}, {"pending", false}}}));
  EXPECT_EQ(last_body("/v1/projects/team/candidates")["query"], "ma");

  // 150 characters in 153 bytes, the train taking four. The first 100 characters are kept, the
  // train and 99 letters; a cut at 100 bytes would leave only 96 letters. The leading spaces do
  // not count.
  const std::string long_query = "\xF0\x9F\x9A\x86" + std::string(149, 'a');  // a train, then 149 letters
  ASSERT_EQ(refusal("project_team_candidates", {{"projectId", project}, {"query", "  " + long_query}}, &reply), "");
  EXPECT_EQ(last_body("/v1/projects/team/candidates")["query"], "\xF0\x9F\x9A\x86" + std::string(99, 'a'));
}

TEST_F(Team, ProposalsAndCancellations) {
  json answer;
  // Blank or null fields are not all treated alike: a blank email is sent as null, a null name or
  // note as an empty string, and the account id keeps its spaces.
  ASSERT_EQ(refusal("project_team_request",
                    {{"projectId", project}, {"accountId", " acc-7 "}, {"email", "   "}, {"displayName", nullptr},
                     {"note", nullptr}},
                    &answer),
            "");
  EXPECT_EQ(last_body("/v1/projects/team/request"),
            (json{{"accountId", " acc-7 "}, {"displayName", ""}, {"email", nullptr}, {"note", ""},
                  {"organizationId", organization}, {"projectId", project}}));
  EXPECT_EQ(answer["status"], "pending");

  ASSERT_EQ(refusal("project_team_request",
                    {{"projectId", project}, {"email", " l.roux@sei.fr "}, {"displayName", " Léa Roux "},
                     {"note", " dès lundi "}}),
            "");
  const json by_mail = last_body("/v1/projects/team/request");
  EXPECT_EQ(by_mail["email"], "l.roux@sei.fr");
  EXPECT_EQ(by_mail["displayName"], "Léa Roux");
  EXPECT_EQ(by_mail["note"], "dès lundi");
  // An argument left out is still posted, as null.
  EXPECT_EQ(by_mail["accountId"], nullptr);

  // The request made just above for this address is still waiting, so a second one is refused.
  EXPECT_EQ(refusal("project_team_request", {{"projectId", project}, {"email", "l.roux@sei.fr"}}),
            "Session: Une demande est déjà en attente pour cette personne.");
  EXPECT_EQ(refusal("project_team_request", {{"projectId", project}, {"email", "sans-arobase"}}),
            "Session: Demande incomplète : choisissez un technicien ou saisissez une adresse e-mail valide.");
  json candidates;
  ASSERT_EQ(refusal("project_team_candidates", {{"projectId", project}, {"query", "dup"}}, &candidates), "");
  // The same candidate is found with pending false when no request waits for it; the first
  // proposal of this test turns it to true.
  EXPECT_EQ(candidates["items"][0]["pending"], true);

  // Starts from a string so that a null written by the command differs from a reply left
  // untouched.
  json cancelled = "unset";
  ASSERT_EQ(refusal("project_team_cancel", {{"projectId", project}, {"id", answer["id"]}}, &cancelled), "");
  EXPECT_EQ(cancelled, nullptr);
  EXPECT_EQ(refusal("project_team_cancel", {{"projectId", project}, {"id", answer["id"]}}),
            "Session: Cette demande a déjà été traitée. Actualisez l’équipe.");

  // Only the request path answers 401, yet the view that follows is refused too: the lock outlasts
  // the refused call, which is why this step comes last.
  doubles_.answer("/v1/projects/team/request", 401, "{}");
  EXPECT_EQ(refusal("project_team_request", {{"projectId", project}, {"accountId", "acc-9"}}),
            "Session: Accès central refusé ; opérations conservées sur cet appareil.");
  json reply;
  EXPECT_EQ(team(&reply), "Session: " + std::string(account::locked_message)) << "no fallback once locked";
}

}  // namespace team_test
