// Deleting a project of a bound workstation against the central service
// double: the request it receives, the erasure on its confirmation only, and
// each way it can refuse or fail to answer, after which nothing is erased.
#include "tests/cloud/central_session_fixture.hpp"

#include "account/guard.hpp"
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace deletion_central_test {

using nlohmann::json;
using central_session::organization;

constexpr const char* project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Adds to the central session one project that the user may delete, so each refusal in the tests
// comes from the service's answer. The project has two revisions, 3 in its local row and 7 in its
// sync base, and the two must not be confused.
class CentralDeletion : public central_session::CentralSession {
 protected:
  CentralDeletion() {
    const std::int64_t now = project_access::now();
    state_->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,revision,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-5','active','{}',3,'u','t','t')",
          project);
      // The grant was issued ten seconds ago and lasts an hour. Without an open window the
      // deletion could be refused locally, before any request is sent.
      db.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", project, now - 10,
                 now + 3600);
      // This revision 7 is the one expected in the request to the service.
      db.execute("INSERT INTO sync_bases VALUES('project',?1,?2)", project,
                 json{{"projectId", project}, {"revision", 7}}.dump());
    });
  }

  // Sends the local revision 3 and the project's number as confirmation. The result is "" when the
  // project was deleted, otherwise "code: message".
  std::string erase() {
    return refusal("delete_project", json{{"id", project}, {"revision", 3}, {"confirmation", "P-5"}});
  }
  std::int64_t projects() { return count("SELECT count(*) FROM projects"); }
};

TEST_F(CentralDeletion, RefusalsAndSilenceEraseNothing) {
  // The organization's id serves here as the id of some other project: a confirmation counts only
  // when it names the project that was asked for.
  const std::string confirmed_elsewhere = json{{"deleted", true}, {"projectId", organization}}.dump();
  struct Case {
    std::string what;
    json rule;
    std::string refusal;
  };
  const std::string interrupted = "Session: Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";
  const std::vector<Case> cases = {
      {"answer without deleted", {{"status", 200}, {"body", "{}"}}, interrupted},
      {"deleted false", {{"status", 200}, {"body", json{{"deleted", false}, {"projectId", project}}.dump()}},
       interrupted},
      {"another project", {{"status", 200}, {"body", confirmed_elsewhere}}, interrupted},
      {"403", {{"status", 403}, {"body", "{}"}},
       "Forbidden: Droits insuffisants ou authentification à renouveler. Reconnectez-vous ; seuls le responsable VT "
       "du chantier et un administrateur habilité peuvent le supprimer."},
      {"409", {{"status", 409}, {"body", "{}"}},
       "Session: Le chantier a été modifié entre-temps. Synchronisez puis rouvrez la fenêtre de suppression."},
      {"503", {{"status", 503}, {"body", "{}"}},
       "Session: Le serveur ne peut pas confirmer la suppression actuellement. Les données locales sont conservées. "
       "Réessayez plus tard."},
      {"no answer", {{"cut", true}},
       "Session: Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas "
       "confirmée ; les données locales sont conservées."},
  };
  // The cases share one project that is never seeded again, so each relies on the previous one
  // having erased nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json rule = c.rule;
    rule["op"] = "rule";
    rule["path"] = "/v1/projects/delete";
    // The rule is meant for a single request, so that it does not linger into the next case.
    rule["times"] = 1;
    doubles_.control(rule);
    EXPECT_EQ(erase(), c.refusal);
    EXPECT_EQ(projects(), 1);
  }
  // 401 locks the central session: from then on every write is refused.
  doubles_.answer("/v1/projects/delete", 401, "{}");
  // This has to come after the table: once the session is locked, a further case would get the
  // locked message instead of its own.
  EXPECT_EQ(erase(), "Session: Accès central refusé ; opérations conservées sur cet appareil.");
  EXPECT_EQ(projects(), 1);
  EXPECT_EQ(erase(), "Session: " + std::string(account::locked_message));
}

TEST_F(CentralDeletion, TheConfirmationErasesTheProject) {
  // The extra field shows that unknown members in a confirmation are tolerated.
  doubles_.answer("/v1/projects/delete", 200, json{{"deleted", true}, {"projectId", project}, {"extra", 1}}.dump());
  EXPECT_EQ(erase(), "");
  EXPECT_EQ(projects(), 0);
  const json seen = doubles_.requests("/v1/projects/delete");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  // The body is compared as text. nlohmann::json sorts object keys and dump() adds no spaces, so
  // the request must be written in that same form. Its revision is the 7 of the sync base,
  // although the command was given 3.
  EXPECT_EQ(seen[0]["body"],
            json({{"confirmation", "P-5"}, {"organizationId", organization}, {"projectId", project}, {"revision", 7}})
                .dump());
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + cloud_->vault().vault->tokens.access_token);
  EXPECT_EQ(seen[0]["headers"]["x-corvantile-device-proof"], std::string(64, 'd'));
}

}  // namespace deletion_central_test
