// ns1_remote_check against the documentary double, signed in to the central
// double: the signed library's NS1 library set against the active local
// version, with the authenticity, rollback and freshness refusals; nothing
// stored changes.
#include "cloud/account.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "references/remote/documentary_key.hpp"
#include "references/remote/store.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/doubles_fixture.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <reference_protocol/builtin_keys.hpp>

#include <gtest/gtest.h>

namespace ns1_check_test {

using central_doubles_testing::DoublesWorkstation;
using namespace references_testing;
using reference_protocol::Catalog;
using json = nlohmann::json;

// Signs in and selects an organization before any test runs, so every check starts from a
// connected workstation. The rights are set on the double before the login.
class Ns1RemoteCheck : public DoublesWorkstation {
 protected:
  Ns1RemoteCheck() {
    doubles_->control({{"op", "set"},
                       {"principal",
                        {{"libraryRights", {{"procedures", true}, {"ns1", true}, {"references", true}, {"knowledge", true}}}}}});
    cloud::native::login(app());
    cloud::select_organization(app(), "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f");
    // The call takes no app, so the key is not tied to this fixture's application. The destructor
    // puts the built-in key back for tests that run later in the same process.
    references::remote::use_documentary_key(doubles_->procedure_key());
    registry_ = std::make_unique<shell::Registry>(app());
    commands::register_all(*registry_);
    doubles_->control({{"op", "clear"}});
  }
  ~Ns1RemoteCheck() override {
    // Without a payload, envelope or bootstrap flag the double is left serving no library, the
    // state in which the last test gets a 404.
    doubles_->control({{"op", "library"}});
    references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key));
  }

  /// "available update" for a success, else "code: message".
  std::string check() {
    auto outcome = shell::testing::call(*registry_, "ns1_remote_check", "{}");
    if (!outcome) return "no answer";
    if (outcome->answer.form == shell::Answer::Form::Failure) {
      const json error = json::parse(outcome->answer.json);
      return error["code"].get<std::string>() + ": " + error["message"].get<std::string>();
    }
    const json answer = json::parse(outcome->answer.json);
    // Both members must be present and boolean, or at() and get() throw. "true false" means that
    // the signed library names an active version and that it is already the one active here.
    return std::string(answer.at("available").get<bool>() ? "true " : "false ") +
           (answer.at("update").get<bool>() ? "true" : "false");
  }
  void serve(const Catalog& catalog) { doubles_->control({{"op", "library"}, {"payload_text", payload_of(catalog)}}); }
  // Runs work on the application's own connection, so a test prepares and inspects the same data
  // the command uses. The result is returned by value.
  template <class Work>
  auto with_store(Work work) {
    return app().states().find<shell::AppState>()->with_store("", [&](shell::Store& store) {
      return work(store.connection);
    });
  }
  // Dumps taken before and after the checks are compared as a whole, so a change in any dumped
  // table shows up.
  std::string stored_state() {
    return with_store([](sqlite::Connection& db) { return table_dump(db); });
  }

  std::unique_ptr<shell::Registry> registry_;
};

// The installation fixture without its edition metadata, which only the
// installation reads and the protocol's rules would refuse.
Catalog signable(std::uint64_t version) {
  Catalog catalog = installable(version);
  for (reference_protocol::Document& document : catalog.documents)
    for (reference_protocol::Edition& edition : document.editions) edition.metadata = nlohmann::json::object();
  return catalog;
}

// The list holds only n-1 whatever active says. A caller that names another version must add it,
// and nullopt gives a library with a version but none active.
Catalog with_ns1(std::uint64_t version, std::optional<std::string> active) {
  Catalog catalog = signable(version);
  catalog.ns1 = reference_protocol::Ns1Library{std::move(active), {ns1_version("n-1")}};
  return catalog;
}

TEST_F(Ns1RemoteCheck, AnswersWhetherTheSignedActiveVersionIsTheOneActiveHere) {
  // Taken before the first check and compared before the installation below, which does write.
  const std::string before = stored_state();
  doubles_->control({{"op", "library"}, {"bootstrap", true}});
  EXPECT_EQ(check(), "false false");
  serve(signable(3));
  EXPECT_EQ(check(), "false false");
  serve(with_ns1(3, std::nullopt));
  EXPECT_EQ(check(), "false false");
  serve(with_ns1(3, "n-1"));
  EXPECT_EQ(check(), "true true");
  EXPECT_EQ(stored_state(), before);  // the check writes nothing

  // The last request must carry a bearer token: the library is fetched with the session's
  // credentials.
  const json requests = doubles_->requests("/library.json");
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().dump().find("Bearer ") != std::string::npos) << requests.back().dump();

  const Catalog installed = with_ns1(3, "n-1");
  // The command writes nothing, so the test itself records the catalogue as authenticated and then
  // activates it, both with the same payload.
  with_store([&](sqlite::Connection& db) {
    references::remote::store::authenticated(db, installed, payload_of(installed));
    references::remote::store::activate_scoped(db, installed, payload_of(installed), false);
  });
  // Building with_ns1(3, "n-1") again could yield other dates, hence version 3 with different
  // content, which the next test shows being refused.
  serve(installed);  // the same bytes: its dates are read from the clock when it is made
  EXPECT_EQ(check(), "true false");
  // Version 4 is above the stored 3, so it is accepted, and its active n-2 differs from the local
  // n-1: an update.
  Catalog other_active = with_ns1(4, "n-2");
  other_active.ns1->versions.push_back(ns1_version("n-2", 2));
  serve(other_active);
  EXPECT_EQ(check(), "true true");
}

TEST_F(Ns1RemoteCheck, ForgedStaleOrAbsentLibrariesAreRefused) {
  const Catalog installed = with_ns1(5, "n-1");
  with_store([&](sqlite::Connection& db) {
    // Only authenticated, never activated: version 5 is enough to set the floor for the refusals
    // below, without being installed.
    references::remote::store::authenticated(db, installed, payload_of(installed));
  });
  const std::string before = stored_state();

  Catalog lower = with_ns1(4, "n-1");
  serve(lower);
  EXPECT_EQ(check(), "Validation: Retour arrière refusé");
  Catalog same_version = with_ns1(5, "n-1");
  // The version equals the stored 5, so only the changed title can cause the refusal.
  same_version.documents[0].title = "Autre";
  serve(same_version);
  EXPECT_EQ(check(), "Validation: Même version avec un contenu différent");
  // Version 6 passes the rollback test, which leaves the expiry one hour ago as the reason for
  // refusal.
  Catalog expired = with_ns1(6, "n-1");
  expired.expires_at = hours_from_now(-1);
  serve(expired);
  EXPECT_EQ(check(), "Validation: Métadonnées expirées");

  const json served = doubles_->control({{"op", "library"}, {"payload_text", payload_of(with_ns1(6, "n-1"))}});
  ASSERT_TRUE(served.contains("sha256"));
  // The 86 letters and two padding signs make 88 Base64 characters, or 64 bytes, and the expected
  // message is that of a failed verification.
  const std::string other_key_envelope =
      R"({"payloadBase64":"e30=","signatureBase64":")" + std::string(86, 'A') + R"(=="})";
  doubles_->control({{"op", "library"}, {"envelope", other_key_envelope}});
  EXPECT_EQ(check(), "Validation: Échec de vérification de la signature");
  doubles_->control({{"op", "library"}});
  // rfind from position 0 tests the prefix only, so the code is fixed here but the message is not.
  EXPECT_EQ(check().rfind("Validation: ", 0), 0u);  // the service's 404 refusal
  // Covers every refusal above at once: none of them may alter the stored version 5 or anything
  // else in the dump.
  EXPECT_EQ(stored_state(), before);
}

}  // namespace ns1_check_test
