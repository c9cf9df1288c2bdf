// Deleting a project of a bound workstation against the central service
// double: the request it receives, the erasure on its confirmation only, and
// each way it can refuse or fail to answer, after which nothing is erased.
#include "cloud/cloud.hpp"
#include "cloud/guard.hpp"
#include "cloud/guard_state.hpp"
#include "cloud/vault.hpp"
#include "commands/all.hpp"
#include "database/open.hpp"
#include "platform/keychain.hpp"
#include "project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "tests/database/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace deletion_central_test {

using nlohmann::json;

constexpr const char* project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* organization = "0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01";

class CentralDeletion : public testing::Test {
 protected:
  CentralDeletion() : app_(1, 1), registry_(app_) {
    platform::keychain::install(keychain_);
    cloud::set_up_guard(false);
    const cloud::Config config{doubles_.api(), doubles_.issuer(), false, doubles_.permit_key(), doubles_.authority()};
    cloud_ = cloud::init(folder_.path(), false, {.identifier = "com.corvantile.studio", .config = config});
    app_.states().manage(cloud_);
    const auto profile = folder_.path() / "profile";
    std::filesystem::create_directories(profile);
    const std::string identity = cloud::vault_id(config, "sub-1");
    cloud::Vault vault;
    vault.tokens.access_token = "access-abc";
    vault.subject = "sub-1";
    vault.device = "device-1";
    vault.device_proof = std::string(64, 'd');
    vault.organization = organization;
    cloud::save_vault(identity, vault);
    const std::int64_t now = project_access::now();
    cloud::open_session({profile, identity, now + 86400, now}, cloud::session_epoch());

    state_ = std::make_shared<shell::AppState>(database::open(":memory:"));
    app_.states().manage(state_);
    commands::register_all(registry_);
    state_->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute_batch(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','Anne','Martin','amartin','cloud-login-disabled','technician','t')");
      db.execute(
          "INSERT INTO cloud_profile_binding VALUES(1,'production','issuer','sub-1','acc-1',?1,'device-1')",
          organization);
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,revision,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-5','active','{}',3,'u','t','t')",
          project);
      db.execute("INSERT INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", project, now - 10,
                 now + 3600);
      db.execute("INSERT INTO sync_bases VALUES('project',?1,?2)", project,
                 json{{"projectId", project}, {"revision", 7}}.dump());
      domain::User user;
      user.id = "u";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
  }
  ~CentralDeletion() override {
    platform::keychain::install(nullptr);
    cloud::set_up_guard(false);
  }

  std::string erase() {
    auto outcome = shell::testing::call(
        registry_, "delete_project", json{{"id", project}, {"revision", 3}, {"confirmation", "P-5"}}.dump());
    if (!outcome) return "no answer";
    if (outcome->answer.form != shell::Answer::Form::Failure) return "";
    const json refusal = json::parse(outcome->answer.json);
    return refusal["code"].get<std::string>() + ": " + refusal["message"].get<std::string>();
  }
  std::int64_t projects() {
    return state_->with_store("", [](shell::Store& s) { return s.connection.query_int("SELECT count(*) FROM projects"); });
  }

  doubles::CentralDoubles doubles_;
  database_testing::TempFolder folder_;
  std::shared_ptr<platform::keychain::MemoryBackend> keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
  shell::App app_;
  shell::Registry registry_;
  std::shared_ptr<cloud::Cloud> cloud_;
  std::shared_ptr<shell::AppState> state_;
};

TEST_F(CentralDeletion, RefusalsAndSilenceEraseNothing) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json rule = c.rule;
    rule["op"] = "rule";
    rule["path"] = "/v1/projects/delete";
    rule["times"] = 1;
    doubles_.control(rule);
    EXPECT_EQ(erase(), c.refusal);
    EXPECT_EQ(projects(), 1);
  }
  // 401 locks the central session: from then on every write is refused.
  doubles_.answer("/v1/projects/delete", 401, "{}");
  EXPECT_EQ(erase(), "Session: Accès central refusé ; opérations conservées sur cet appareil.");
  EXPECT_EQ(projects(), 1);
  EXPECT_EQ(erase(), "Session: " + std::string(cloud::locked_message));
}

TEST_F(CentralDeletion, TheConfirmationErasesTheProject) {
  doubles_.answer("/v1/projects/delete", 200, json{{"deleted", true}, {"projectId", project}, {"extra", 1}}.dump());
  EXPECT_EQ(erase(), "");
  EXPECT_EQ(projects(), 0);
  const json seen = doubles_.requests("/v1/projects/delete");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["body"],
            json({{"confirmation", "P-5"}, {"organizationId", organization}, {"projectId", project}, {"revision", 7}})
                .dump());
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer access-abc");
  EXPECT_EQ(seen[0]["headers"]["x-corvantile-device-proof"], std::string(64, 'd'));
}

}  // namespace deletion_central_test
