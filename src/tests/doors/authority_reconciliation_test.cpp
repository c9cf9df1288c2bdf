// The reconciliation of project access after a change of authority, against
// the central service double: a vault that does not speak for the bound
// account and organisation locks the central session before any request,
// and a page that does not carry the authorisation revision the principal
// announced stores nothing and asks for no permit.
#include "tests/cloud/central_pull_fixture.hpp"

#include <cstdint>
#include <functional>
#include <limits>

namespace authority_reconciliation_test {

using pull_test::CentralPull;
using nlohmann::json;

class AuthorityReconciliation : public CentralPull {
 protected:
  std::size_t asked(const std::string& path) { return doubles_->requests(path).size(); }
  /// "" once reconciled, "Kind: message" for its refusal.
  std::string reconcile(cloud::Vault& vault) {
    try {
      cloud::business::reconcile_authority(app(), config(), vault);
    } catch (const domain::AppError& error) {
      return std::string(domain::kind_name(error.kind())) + ": " + error.message();
    }
    return "";
  }
  std::string grants() {
    return on_db([](sqlite::Connection& db) {
      return *db.query_optional_text(
          "SELECT group_concat(project_id||':'||authorization_revision||':'||issued_at) FROM "
          "(SELECT * FROM project_access_grants ORDER BY project_id)");
    });
  }
};

TEST_F(AuthorityReconciliation, AVaultOfAnotherAccountOrOrganisationLocksBeforeAnyRequest) {
  const std::string identity = "Session: L’identité du profil a changé. Rouvrez le compte concerné.";
  struct Case {
    const char* name;
    std::function<void(cloud::Vault&)> change;
    std::string refusal;  // "" for the control
  };
  const Case cases[] = {
      {"the bound vault", [](cloud::Vault&) {}, ""},
      {"another organisation", [](cloud::Vault& v) { v.organization = "0f1e2d3c-4b5a-4968-8776-655443322110"; },
       identity},
      {"no organisation", [](cloud::Vault& v) { v.organization.reset(); }, identity},
      {"another account", [](cloud::Vault& v) { v.principal["id"] = "0c9e6679-7425-40de-944b-e07fc1f90ae8"; },
       identity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud::Vault vault = *in_memory();
    c.change(vault);
    const auto permit = vault.permit->payload;
    const std::uint64_t epoch = account::session_epoch();
    doubles_->control({{"op", "clear"}});
    EXPECT_EQ(reconcile(vault), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(asked("/v1/sync/project-access"), 1U);
      EXPECT_EQ(asked("/v1/offline-permit"), 1U);
    } else {
      EXPECT_EQ(asked("/v1/sync/project-access"), 0U);
      EXPECT_EQ(asked("/v1/offline-permit"), 0U);
      EXPECT_NE(account::session_epoch(), epoch) << "the central session is locked";
      EXPECT_EQ(vault.permit->payload, permit);
      // Signed in again for the next case, as the user would.
      cloud::native::login(app());
      ASSERT_TRUE(cloud::select_organization(app(), pull_test::organization)["user"].is_object());
    }
  }
}

TEST_F(AuthorityReconciliation, APageWithoutTheAnnouncedRevisionStoresNothing) {
  const std::string before = grants();
  struct Case {
    const char* name;
    json revision;
    std::size_t requests;  // project access requests made before the refusal
  };
  const Case cases[] = {
      {"a revision the pages do not carry", 4, 1},
      {"an older revision", 2, 1},
      {"above the signed range", std::numeric_limits<std::uint64_t>::max(), 0},
      {"a fraction", 3.5, 0},
      {"a text", "3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud::Vault vault = *in_memory();
    vault.principal["revision"] = c.revision;
    const auto permit = vault.permit->payload;
    doubles_->control({{"op", "clear"}});
    EXPECT_EQ(reconcile(vault), pull_test::interrupted);
    EXPECT_EQ(asked("/v1/sync/project-access"), c.requests);
    EXPECT_EQ(asked("/v1/offline-permit"), 0U) << "no permit asked";
    EXPECT_EQ(vault.permit->payload, permit);
    EXPECT_EQ(grants(), before);
  }
}

}  // namespace authority_reconciliation_test
