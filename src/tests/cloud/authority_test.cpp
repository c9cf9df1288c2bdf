// Revocation and authority: the markers of cloud::revoke_known and what is
// left when they cannot be written, the authority comparison with the
// permit, roles, names and permissions, the account view and the known
// account command.
#include "cloud/activation.hpp"
#include "account/rights.hpp"
#include "account/guard_state.hpp"
#include "account/guard.hpp"
#include "cloud/authority.hpp"
#include "commands/all.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/central_fixture.hpp"
#include "tests/file_contents.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "common/verifying_key.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace authority_test {

namespace fs = std::filesystem;
using central_testing::CentralWorkstation;
using central_testing::error_of;
using nlohmann::json;

const domain::AppError locked = domain::AppError::session(std::string(account::locked_message));

std::string content(const fs::path& path) { return test_files::contents<std::string>(path); }

// Fixture of a workstation that can be activated and then revoked. activate() always goes online
// and returns the profile folder, which the tests use to look at the marker file. vault_ stays in
// the test's hands, so it keeps its permit even when the stored copy loses it.
class Revocation : public CentralWorkstation {
 protected:
  cloud::Vault vault_ = central_testing::vault();
  const std::string id_ = cloud::vault_id(central_testing::config(), "sub-1");
  fs::path activate() {
    cloud::activate(app_, central_testing::config(), vault_, account::EPOCH.load(), true);
    // The path comes from the guard's own state and not from a second computation. The optional is
    // dereferenced unchecked, so this may run only after an activation has succeeded.
    return *account::GUARD.read([](const account::Guard& g) { return g.profile; });
  }
};

TEST_F(Revocation, TheMarkersAreWrittenAndNothingIsDeleted) {
  const fs::path profile = activate();
  // Shows the guard open first, so that the locked answer further down is the work of
  // revoke_known().
  ASSERT_EQ(error_of([] { account::guard(); }), std::nullopt);
  // The epoch must rise by exactly one, which also cancels an activation begun under the old
  // value.
  const auto before = account::EPOCH.load();
  cloud::revoke_known();
  EXPECT_EQ(content(profile / "access-revoked.lock"), "revoked");
  EXPECT_EQ(item("denied:" + id_), "revoked");
  EXPECT_TRUE(cloud::denied(id_));
  EXPECT_EQ(account::EPOCH.load(), before + 1);
  EXPECT_EQ(error_of([] { account::guard(); }), locked);
  // Revocation closes access and keeps the data: the database file is still there.
  EXPECT_TRUE(fs::exists(profile / "corvantile.sqlite"));
  EXPECT_TRUE(cloud::read_vault(id_)->permit) << "markers written: the stored permit stays";

  // An offline restoration is refused by the keychain marker, then by the file.
  EXPECT_EQ(error_of([&] { cloud::activate(app_, central_testing::config(), vault_, account::EPOCH.load(), false); }),
            domain::AppError::session("Cet appareil est révoqué. Aucun retour hors ligne autorisé."));
  // Both markers are present, and the keychain one answers first. Taking it away lets the second
  // check speak, and the sentence changes with it.
  keychain_->remove(service(), "denied:" + id_);
  EXPECT_EQ(error_of([&] { cloud::activate(app_, central_testing::config(), vault_, account::EPOCH.load(), false); }),
            domain::AppError::session("Accès révoqué connu sur cet appareil. Données protégées conservées."));
  // An online activation clears both.
  put("denied:" + id_, "revoked");
  // The same vault and permit that were refused offline pass here, because the online flag is what
  // allows the markers to be cleared.
  activate();
  EXPECT_FALSE(fs::exists(profile / "access-revoked.lock"));
  EXPECT_EQ(item("denied:" + id_), std::nullopt);
  EXPECT_EQ(error_of([] { account::guard(); }), std::nullopt);
}

TEST_F(Revocation, BeforeActivationOnlyTheFlagAndTheEpochChange) {
  const auto before = account::EPOCH.load();
  // Comparing the number of items catches a marker written under any name, not only under id_.
  const std::size_t items = keychain_->size();
  cloud::revoke_known();
  EXPECT_EQ(account::EPOCH.load(), before + 1);
  EXPECT_TRUE(account::GUARD.read([](const account::Guard& g) { return g.revocation_known; }));
  EXPECT_EQ(keychain_->size(), items);
}

TEST_F(Revocation, AMarkerThatCannotBeWrittenTakesThePermitOutOfTheStoredVault) {
  const fs::path profile = activate();
  // A folder already bearing the marker's name makes opening it as a file fail, even for a process
  // with full rights.
  fs::create_directory(profile / "access-revoked.lock");  // the marker file cannot be made
  cloud::revoke_known();
  EXPECT_EQ(item("denied:" + id_), "revoked");
  // The fallback when a marker fails: a stored vault without its permit cannot be activated
  // offline, whatever else is left.
  EXPECT_EQ(cloud::read_vault(id_)->permit, std::nullopt);
  // The next start, offline, with what the keychain holds and without the keychain marker.
  keychain_->remove(service(), "denied:" + id_);
  // It has to be the stored vault, since vault_ still has its permit. The answer is then the
  // missing permit's, although the folder still stands at the marker's path.
  cloud::Vault stored = *cloud::read_vault(id_);
  EXPECT_EQ(error_of([&] { cloud::activate(app_, central_testing::config(), stored, account::EPOCH.load(), false); }),
            domain::AppError::session("Première activation en ligne requise"));
}

TEST_F(Revocation, AKeychainThatRefusesLeavesTheFileMarker) {
  const fs::path profile = activate();
  // The keychain fails only during revoke_known(). It must work again before the activation, so
  // that the refusal is the file marker's and not a keychain error.
  keychain_->fail(true);
  cloud::revoke_known();
  keychain_->fail(false);
  EXPECT_EQ(content(profile / "access-revoked.lock"), "revoked");
  // The sentence is the file marker's: the keychain marker could not be written, and the file
  // alone is enough to refuse.
  EXPECT_EQ(error_of([&] { cloud::activate(app_, central_testing::config(), vault_, account::EPOCH.load(), false); }),
            domain::AppError::session("Accès révoqué connu sur cet appareil. Données protégées conservées."));
}

TEST(Authority, ThePrincipalAgainstThePermit) {
  const cloud::Config config = central_testing::config();
  struct Case {
    const char* what;
    std::function<void(cloud::Vault&)> change;
    bool changed;
  };
  // 3.0 equals 3 as a number, yet counts as a change, so the type of the revision matters as well
  // as its value. The last two cases answer false: without a permit that verifies there is nothing
  // to compare the principal with.
  const Case cases[] = {
      {"the same account and revision", [](cloud::Vault&) {}, false},
      {"another revision", [](cloud::Vault& v) { v.principal["revision"] = 4; }, true},
      {"a fractional revision", [](cloud::Vault& v) { v.principal["revision"] = 3.0; }, true},
      {"no revision", [](cloud::Vault& v) { v.principal.erase("revision"); }, true},
      {"another account", [](cloud::Vault& v) { v.principal["id"] = "acc-2"; }, true},
      {"a numeric id", [](cloud::Vault& v) { v.principal["id"] = 1; }, true},
      {"no permit", [](cloud::Vault& v) { v.permit.reset(); }, false},
      {"a permit that fails verification", [](cloud::Vault& v) { v.permit->signature[3] ^= 1; }, false},
  };
  for (const Case& c : cases) {
    // A fresh vault each time, so one case's change does not reach the next.
    cloud::Vault v = central_testing::vault();
    c.change(v);
    EXPECT_EQ(cloud::authority_changed(v, config), c.changed) << c.what;
  }
  const cloud::Vault v = central_testing::vault();
  // The checkpoint is the vault without its permit but with its tokens: it can no longer open a
  // profile offline, while the central session it holds is kept.
  const cloud::Vault checkpoint = cloud::authority_checkpoint(v);
  EXPECT_EQ(checkpoint.permit, std::nullopt);
  EXPECT_EQ(checkpoint.tokens, v.tokens);
}

// The permit kept from the last verification answers only for the same
// permit under the same key: each case follows a verification of the good
// permit and must answer as a verification from scratch.
TEST(Authority, AVerifiedPermitIsKeptOnlyForItsPermitAndKey) {
  const cloud::Config config = central_testing::config();
  const identity_protocol::SignedPermit good = *central_testing::vault().permit;
  const central_testing::Signer other_signer;
  cloud::Config other_key = config;
  // Only the key differs from config, so a kept result looked up by the permit alone would wrongly
  // answer for this configuration.
  other_key.permit_key = other_signer.public_pem();
  nlohmann::json payload = central_testing::permit_payload();
  payload["accountId"] = "acc-2";
  identity_protocol::SignedPermit altered = good;
  // Flips a single bit and leaves the length alone, so the permit still looks well formed and
  // differs only in its signature.
  altered.signature[3] ^= 1;
  struct Case {
    const char* what;
    identity_protocol::SignedPermit permit;
    cloud::Config config;
  };
  const Case cases[] = {
      {"the same permit again", good, config},
      {"an altered signature", altered, config},
      {"the same permit under another key", good, other_key},
      {"another permit of the same key", central_testing::signer().sign(payload.dump()), config},
      {"a permit of the other key under it", other_signer.sign(payload.dump()), other_key},
      {"that permit under the first key", other_signer.sign(payload.dump()), config},
  };
  // Folds both outcomes into one text, the account id or the refusal's message, so that they
  // compare directly. Any other exception is not caught and fails the test.
  const auto answer = [](auto verify) -> std::string {
    try {
      return verify().account_id;
    } catch (const identity_protocol::offline::Refusal& refusal) {
      return std::string(refusal.message());
    }
  };
  for (const Case& c : cases) {
    // Puts the good permit back as the last one verified. Without this, each case would follow the
    // previous case's permit and the test would no longer show what the kept result does.
    ASSERT_EQ(cloud::verify_permit(good, config).account_id, "acc-1");
    const std::string expected = answer([&] {
      // The reference answer goes straight to the protocol's verification and so bypasses whatever
      // cloud::verify_permit keeps.
      return identity_protocol::offline::verify(c.permit, c.config.permit_verifying_key());
    });
    EXPECT_EQ(answer([&] { return cloud::verify_permit(c.permit, c.config); }), expected) << c.what;
    // Asked again because the first call may itself have changed what is kept: a refusal must stay
    // a refusal, and a new permit must give its own account.
    EXPECT_EQ(answer([&] { return cloud::verify_permit(c.permit, c.config); }), expected) << c.what << ", twice";
  }
}

TEST(Authority, RolesNamesAndPermissions) {
  EXPECT_EQ(cloud::central_role({{"role", "TECHNICIAN"}}), domain::Role::technician);
  EXPECT_EQ(cloud::central_role({{"role", "PLATFORM_ADMIN"}}), domain::Role::admin);
  // Role names are matched exactly, so lower-case "technician" is refused. A number or a missing
  // role gives the same refusal and not a JSON type error.
  for (const json& principal : {json{{"role", "technician"}}, json{{"role", "READER"}}, json{{"role", 1}}, json::object()})
    EXPECT_EQ(error_of([&] { cloud::central_role(principal); }),
              domain::AppError::session("Rôle central non reconnu. Accès refusé."))
        << principal.dump();

  // Surrounding spaces and tabs are trimmed, and a name that is not text becomes empty instead of
  // failing.
  EXPECT_EQ(cloud::identity_names({{"firstName", "  Anne\t"}, {"lastName", 7}}), std::pair(std::string("Anne"), std::string()));
  // The 7 is skipped while the texts on either side of it are kept in their order.
  const json permissions = {"references.edit", 7, "organizations.manage"};
  EXPECT_EQ(cloud::editor_permissions({{"role", "PLATFORM_ADMIN"}, {"permissions", permissions}}),
            (std::vector<std::string>{"references.edit", "organizations.manage"}));
  // The role is decisive: the same list gives a technician nothing. A lone text in place of the
  // array gives nothing either, even to an administrator.
  EXPECT_TRUE(cloud::editor_permissions({{"role", "TECHNICIAN"}, {"permissions", permissions}}).empty());
  EXPECT_TRUE(cloud::editor_permissions({{"role", "PLATFORM_ADMIN"}, {"permissions", "references.edit"}}).empty());
}

TEST_F(Revocation, EditorPermissionsComeFromTheActivatedPrincipal) {
  // Role and permissions must be set before activate(), since the check works from the principal
  // that was activated.
  vault_.principal["role"] = "PLATFORM_ADMIN";
  vault_.principal["permissions"] = {"references.edit"};
  const auto forbidden = domain::AppError::forbidden(
      "Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé.");
  EXPECT_EQ(error_of([] { account::require_editor_permission("references.edit"); }), locked) << "the guard first";
  activate();
  EXPECT_EQ(error_of([] { account::require_editor_permission("references.edit"); }), std::nullopt);
  // Names must match exactly: one capital letter is enough to be refused.
  EXPECT_EQ(error_of([] { account::require_editor_permission("references.Edit"); }), forbidden);
  EXPECT_EQ(error_of([] { account::require_editor_permission("references.publish"); }), forbidden);
  // With central mode off the permission list is not consulted, so the permission refused just
  // above is now granted.
  cloud::set_up_guard(false);
  EXPECT_EQ(error_of([] { account::require_editor_permission("references.publish"); }), std::nullopt) << "local mode";
}

TEST_F(Revocation, TheAccountView) {
  const json view = cloud::view(vault_, central_testing::config(), true);
  // Comparing the whole text also catches an extra or missing member. At this instant exactly
  // 86,400 seconds are left and expiresSoon is false; one second later it turns true, so the limit
  // is strict.
  EXPECT_EQ(view.dump(),
            json({{"deviceId", vault_.device},
                  {"expiresAt", central_testing::start_time + 86400},
                  {"expiresSoon", false},
                  {"offline", true},
                  {"organization", "org-1"},
                  {"principal", vault_.principal},
                  {"reauthenticationRequired", false}})
                .dump());
  central_testing::wall = central_testing::start_time + 1;
  EXPECT_TRUE(cloud::view(vault_, central_testing::config(), false)["expiresSoon"]) << "86,399 s left";
  // Without a permit there is no expiry to report: expiresAt is null, and expiresSoon is false and
  // not true.
  vault_.permit.reset();
  const json without = cloud::view(vault_, central_testing::config(), false);
  EXPECT_TRUE(without["expiresAt"].is_null());
  EXPECT_FALSE(without["expiresSoon"]);
}

TEST_F(Revocation, TheKnownAccountCommand) {
  shell::Registry registry(app_);
  commands::register_all(registry);
  // Goes through the command registry and compares the raw JSON text, so the registered name and
  // the member names are tested too.
  const auto answer = [&] { return shell::testing::call(registry, "cloud_known_account", "{}")->answer.json; };
  EXPECT_EQ(answer(), "null");
  activate();
  EXPECT_EQ(answer(), R"({"displayName":"Anne Martin"})");
  const std::string active = "active:" + central_testing::config().keychain_namespace();
  // The id without its first character is one short, and the account is treated as unknown instead
  // of raising an error.
  put(active, id_.substr(1));
  EXPECT_EQ(answer(), "null") << "128 characters";
  // The first character is replaced and the length stays right, so this null cannot come from the
  // length check.
  put(active, "0" + id_.substr(1));
  EXPECT_EQ(answer(), "null") << "another namespace";
  // The good id is put back so that the marker is the only reason for the next null. The marker is
  // removed below for the same reason before the vault goes.
  put(active, id_);
  put("denied:" + id_, "revoked");
  EXPECT_EQ(answer(), "null") << "a known revocation";
  keychain_->remove(service(), "denied:" + id_);
  keychain_->remove(service(), id_);
  EXPECT_EQ(answer(), "null") << "no vault";
}

}  // namespace authority_test
