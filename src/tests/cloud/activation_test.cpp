// Profile activation against the in-memory keychain: a crafted vault with a
// signed permit opens a keyed profile database bound to the identity and
// signs the account in; a second activation reuses the key; each refusal
// comes in its step's order and leaves the store and the guard as they were.
#include "cloud/activation.hpp"
#include "account/guard_state.hpp"
#include "account/guard.hpp"
#include "cloud/authority.hpp"
#include "tests/cloud/central_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

namespace activation_test {

namespace fs = std::filesystem;
using central_testing::CentralWorkstation;
using central_testing::error_of;
using domain::AppError;
using nlohmann::json;

// Expected answer of guard() while writes are refused, built from the account code's own constant
// so that a change of wording does not touch these tests.
const AppError locked = AppError::session(std::string(account::locked_message));

class Activation : public CentralWorkstation {
 public:
  // Mutable on purpose: tests edit the principal between activations, and activate() passes
  // whatever the vault then holds.
  cloud::Vault vault_ = central_testing::vault();
  const cloud::Config config_ = central_testing::config();
  // The name under which this vault sits in the keychain. It also follows "denied:" in the
  // revocation marker and is the value of the "active:" item.
  const std::string id_ = cloud::vault_id(central_testing::config(), "sub-1");
  // Works as an initialiser because folder_ comes from the base class, which is constructed first.
  const fs::path folder_of_profile_ =
      folder_.path() / "cloud-profiles" / cloud::profile_id(central_testing::config(), "sub-1", "org-1");

  // Reads the epoch at the moment of the call, so the helper can never present a stale one. A test
  // of a cancelled activation has to call cloud::activate itself.
  domain::User activate(bool online = true) { return cloud::activate(app_, config_, vault_, account::EPOCH.load(), online); }
  // Empty when the activation succeeds; the user it returned is dropped.
  std::optional<AppError> refusal(bool online = true) {
    return error_of([&] { activate(online); });
  }
  // Queries whichever database the store holds at that moment: the placeholder before an
  // activation, the profile after it.
  std::int64_t in_store(const std::string& sql) {
    return state().with_store("broken", [&](shell::Store& store) { return store.connection.query_int(sql); });
  }
  bool signed_in() {
    return state().with_store("broken", [](shell::Store& store) { return store.session.has_value(); });
  }
  // The placeholder store still in place: no users table rows, nobody signed in, writes refused.
  void expect_untouched(const char* what) {
    // The three checks look at separate state: the session in the store, the rows of the database,
    // and the write guard. An activation that stopped halfway could change one and leave the
    // others.
    EXPECT_FALSE(signed_in()) << what;
    EXPECT_EQ(in_store("SELECT COUNT(*) FROM users"), 0) << what;
    EXPECT_EQ(error_of([] { account::guard(); }), locked) << what;
  }
};

TEST_F(Activation, ACraftedVaultOpensAKeyedBoundProfile) {
  const domain::User user = activate();
  EXPECT_EQ(user.id, "acc-1");
  EXPECT_EQ(user.username, "acc-1");
  EXPECT_EQ(user.first_name, "Anne");
  EXPECT_EQ(user.role, domain::Role::technician);
  // Both the principal and the permit must grant a right.
  EXPECT_EQ(user.library_rights, (identity_protocol::DocumentaryRights{true, false, false, true}));

  struct stat status{};
  ASSERT_EQ(::stat(folder_of_profile_.c_str(), &status), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so equality with
  // 0700 also shows that none of those is set.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::exists(folder_of_profile_ / ".storage-v1"));
  std::ifstream database(folder_of_profile_ / "corvantile.sqlite", std::ios::binary);
  // A plain SQLite file starts with a fixed 16-byte header whose last byte is NUL. The explicit
  // length in the comparison below keeps that NUL in the expected string.
  std::string head(16, '\0');
  database.read(head.data(), 16);
  EXPECT_NE(head, std::string("SQLite format 3\0", 16)) << "the database is keyed";

  const auto key = item("profile-key:" + cloud::profile_id(config_, "sub-1", "org-1"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(item("active:" + config_.keychain_namespace()), id_);
  // Read back from the keychain: the time to check is the one in the stored vault, not in the
  // test's own vault_.
  EXPECT_EQ(cloud::read_vault(id_)->observed, central_testing::start_time) << "observed moved up to now";

  EXPECT_TRUE(signed_in());
  // All four columns are matched in one row, so a binding that mixes two identities would count as
  // 0.
  EXPECT_EQ(in_store("SELECT COUNT(*) FROM cloud_profile_binding WHERE environment='https://api.example.test' AND "
                     "subject='sub-1' AND account_id='acc-1' AND organization_id='org-1'"),
            1);
  EXPECT_EQ(in_store("SELECT COUNT(*) FROM users WHERE id='acc-1' AND password_hash='cloud-login-disabled' AND "
                     "role='technician'"),
            1);
  EXPECT_EQ(error_of([] { account::guard(); }), std::nullopt) << "writes are open";
  // The clock is set to the very second of expiry, start_time + 86400, and the guard already
  // refuses: the permit's end is exclusive.
  central_testing::wall = central_testing::start_time + 86400;
  EXPECT_EQ(error_of([] { account::guard(); }), locked) << "until the permit's expiresAt";
}

// The principal's rights are read from their object alone: any other form grants nothing.
TEST_F(Activation, ThePrincipalsRightsCountOnlyInTheirObjectForm) {
  // An array of four true values, a number, a string and null. Each pass activates again on the
  // same profile, so the rights returned must follow the new principal and not an earlier one.
  for (const json& given : {json::array({true, true, true, true}), json(15), json("references"), json(nullptr)}) {
    vault_.principal["libraryRights"] = given;
    EXPECT_EQ(activate().library_rights, identity_protocol::DocumentaryRights{}) << given.dump();
  }
  // With all four granted by the principal, the one still false is withheld by the permit. The
  // second right was false in the first test and is true here, so there it was the fixture's
  // principal that withheld it.
  vault_.principal["libraryRights"] = {{"knowledge", true}, {"ns1", true}, {"references", true}, {"procedures", true}};
  EXPECT_EQ(activate().library_rights, (identity_protocol::DocumentaryRights{true, true, false, true}))
      << "as the permit grants";
}

TEST_F(Activation, ASecondActivationReusesTheKeyAndTheBinding) {
  activate();
  const auto key = item("profile-key:" + cloud::profile_id(config_, "sub-1", "org-1"));
  state().with_store("broken", [](shell::Store& store) {
    // This row is the proof of reuse: a database created anew by the second activation would not
    // hold it.
    store.connection.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                             "VALUES('other','A','B','other','x','reader','2026-01-01T00:00:00Z')");
  });
  // Only the principal changes; the permit is the one already used, and it still covers the
  // account offline.
  vault_.principal["lastName"] = "Durand";
  vault_.principal["role"] = "PLATFORM_ADMIN";
  const domain::User user = activate(false);
  EXPECT_EQ(user.role, domain::Role::admin);
  EXPECT_EQ(item("profile-key:" + cloud::profile_id(config_, "sub-1", "org-1")), key);
  EXPECT_EQ(in_store("SELECT COUNT(*) FROM users WHERE id='other'"), 1) << "the same database, reopened";
  // The account's existing row takes the new name and role. A row left as first written would give
  // 0 here.
  EXPECT_EQ(in_store("SELECT COUNT(*) FROM users WHERE id='acc-1' AND last_name='Durand' AND role='admin'"), 1);
}

TEST_F(Activation, AWrongKeyOrATamperedDatabaseChangesNothing) {
  activate();
  // Activation opened the guard, and expect_untouched() wants it refusing, so it must be closed
  // before the failures are tried.
  account::lock();
  // A new process: the placeholder store again.
  state().with_store("broken", [](shell::Store& store) {
    // Without the swap, in_store() would go on reading the activated profile, whose users table
    // has the account's row, and the expected count of 0 would fail.
    store.connection = startup::open_database(":memory:");
    store.session.reset();
  });
  const std::string key_account = "profile-key:" + cloud::profile_id(config_, "sub-1", "org-1");
  // Kept so that it can be put back before the page is altered; otherwise the second refusal could
  // still be the wrong key's.
  const std::string key = *item(key_account);
  // Wrong in value but right in length, 32 bytes, so the refusal does not come from the length
  // check that the 31-byte key meets at the end.
  put(key_account, std::string(32, '\x5a'));
  EXPECT_TRUE(refusal().has_value()) << "a wrong key";
  expect_untouched("a wrong key");

  put(key_account, key);
  {
    // Opening for both reading and writing keeps the file's content; opening for writing alone
    // would truncate it.
    std::fstream file(folder_of_profile_ / "corvantile.sqlite", std::ios::in | std::ios::out | std::ios::binary);
    // One byte at offset 4196, beyond the first 4096, so the head of the file stays as written.
    file.seekp(4096 + 100);
    file.put('\x01');
  }
  EXPECT_TRUE(refusal().has_value()) << "a tampered page";
  expect_untouched("a tampered page");

  put(key_account, std::string(31, '\x5a'));
  EXPECT_EQ(refusal(), AppError::storage(std::string(account::io_error_message))) << "a key of the wrong length";
}

TEST_F(Activation, EachStepsRefusal) {
  const auto session = [](const char* message) { return AppError::session(message); };
  // prepare receives the vault for changes to the identity or permit, and the fixture for changes
  // to the keychain or the profile folder.
  struct Case {
    const char* what;
    std::function<void(cloud::Vault&, Activation&)> prepare;
    bool online;
    AppError expected;
  };
  // Changes the payload first and signs it afterwards, so the signature is good and only the
  // content can be refused. The change is captured by value because the returned function outlives
  // this call.
  const auto signed_payload = [](std::function<void(json&)> change) {
    return [change](cloud::Vault& v, Activation&) {
      json payload = central_testing::permit_payload();
      change(payload);
      v.permit = central_testing::signer().sign(payload.dump());
    };
  };
  const Case cases[] = {
      {"no organisation", [](cloud::Vault& v, Activation&) { v.organization.reset(); }, true,
       session("Choisissez une organisation")},
      {"no permit", [](cloud::Vault& v, Activation&) { v.permit.reset(); }, true,
       session("Première activation en ligne requise")},
      {"a forged permit",
       [](cloud::Vault& v, Activation&) {
         // The right signer's signature over a different payload: genuine in itself, but not for
         // this permit.
         v.permit->signature = central_testing::signer().sign(central_testing::permit_payload(0).dump()).signature;
       },
       true,
       session("Permit signature refused")},
      {"an expired permit", signed_payload([](json& p) { p["expiresAt"] = central_testing::start_time; }), true,
       session("Autorisation hors ligne expirée ou horloge incohérente. Données conservées.")},
      {"another organisation", [](cloud::Vault& v, Activation&) { v.organization = "org-2"; }, true,
       session("Autorisation hors ligne expirée ou horloge incohérente. Données conservées.")},
      {"a clock behind the vault's observed time",
       [](cloud::Vault& v, Activation&) { v.observed = central_testing::start_time + 61; }, true,
       session("Autorisation hors ligne expirée ou horloge incohérente. Données conservées.")},
      {"a known revocation, offline",
       [](cloud::Vault&, Activation& t) { t.put("denied:" + t.id_, "revoked"); }, false,
       session("Cet appareil est révoqué. Aucun retour hors ligne autorisé.")},
      {"a profile folder that is a link",
       [](cloud::Vault&, Activation& t) {
         // The target is a real folder, so the link is not dangling and the refusal is for being a
         // link.
         fs::create_directories(t.folder_of_profile_.parent_path() / "elsewhere");
         fs::create_directory_symlink(t.folder_of_profile_.parent_path() / "elsewhere", t.folder_of_profile_);
       },
       true, session("Profil symbolique refusé")},
      {"a revocation marker file, offline",
       [](cloud::Vault&, Activation& t) {
         fs::create_directories(t.folder_of_profile_);
         // The temporary stream closes at the end of the statement, so the marker is on disk
         // before the activation looks for it.
         std::ofstream(t.folder_of_profile_ / "access-revoked.lock") << "revoked";
       },
       false, session("Accès révoqué connu sur cet appareil. Données protégées conservées.")},
      {"sealed data without its key",
       [](cloud::Vault&, Activation& t) {
         // Nothing between cases removes a profile key from the keychain, so this case relies on
         // no earlier one having got far enough to make a key.
         fs::create_directories(t.folder_of_profile_);
         std::ofstream(t.folder_of_profile_ / ".storage-v1") << "complete";
       },
       true, session("Clé du profil absente. Récupération requise ; aucun remplacement automatique.")},
      // No permit covers an account it does not name: step 5 refuses before step 11.
      {"a principal without an id", [](cloud::Vault& v, Activation&) { v.principal.erase("id"); }, true,
       session("Autorisation hors ligne expirée ou horloge incohérente. Données conservées.")},
      {"an unknown central role", [](cloud::Vault& v, Activation&) { v.principal["role"] = "READER"; }, true,
       session("Rôle central non reconnu. Accès refusé.")},
      {"a session locked meanwhile", [](cloud::Vault&, Activation&) {}, true, session("Connexion annulée")},
  };
  for (const Case& c : cases) {
    // A new start on the same installation: the guard's first record, the placeholder store.
    account::GUARD.reset(account::Guard{});
    state().with_store("broken", [](shell::Store& store) {
      store.connection = startup::open_database(":memory:");
      store.session.reset();
    });
    // remove_all deletes a symbolic link without following it, which is why the link's target is
    // removed separately.
    fs::remove_all(folder_of_profile_);
    fs::remove_all(folder_of_profile_.parent_path() / "elsewhere");
    for (const char* account : {"denied:", "active:"}) keychain_->remove(service(), account + id_);
    cloud::Vault v = central_testing::vault();
    c.prepare(v, *this);
    // Taken before the lock below. For the last case account::lock() then moves the epoch on, and
    // the activation is called with the old value and refused as cancelled. The activate() helper
    // would read the new epoch and miss this.
    const std::uint64_t epoch = account::EPOCH.load();
    if (std::string_view(c.what) == "a session locked meanwhile") account::lock();
    EXPECT_EQ(error_of([&] { cloud::activate(app_, config_, v, epoch, c.online); }), c.expected) << c.what;
    expect_untouched(c.what);
  }
}

}  // namespace activation_test
